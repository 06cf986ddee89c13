// The shortcut store: loading, the recording state machine, removal, reset,
// import and export, driven by plain triggers and a fake file picker.
#include "AppTestSupport.h"
#include "ShortcutTestSupport.h"

#include "shortcuts/ShortcutStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

using namespace kestrane;
using kestrane::testing::keyTrigger;
using kestrane::testing::mouseTrigger;
using kestrane::testing::ShortcutFakePicker;
using kestrane::testing::answer;

namespace {

// The same key the store itself uses, so the tests can plant and inspect the stored profile
// without going through the store.
const QString settingsKey = QString::fromLatin1(ShortcutStore::settingsKey);
constexpr std::uint64_t shift = shiftModifier;
constexpr std::uint64_t command = commandModifier;

// The expected lists below name additional bindings by key code alone, so Q, W, E and T show up
// there as 12, 13, 14 and 17. Shift+5 is the one trigger here that a default binding uses, for
// rating5.
const InputTrigger escape = keyTrigger(53, 0, QStringLiteral("Esc"));
const InputTrigger keyQ = keyTrigger(12, 0, QStringLiteral("Q"));
const InputTrigger keyW = keyTrigger(13, 0, QStringLiteral("W"));
const InputTrigger keyE = keyTrigger(14, 0, QStringLiteral("E"));
const InputTrigger keyT = keyTrigger(17, 0, QStringLiteral("T"));
const InputTrigger shift5 = keyTrigger(23, shift, QStringLiteral("⇧5"));

QVariant storedValue()
{
    return QSettings().value(settingsKey);
}

// Has to run before makeStore(), because a store reads its stored profile when it is constructed.
void storeValue(const QVariant& value)
{
    QSettings settings;
    settings.setValue(settingsKey, value);
    settings.sync();
}

// The additional bindings of a profile, in order.
std::vector<std::pair<ActionID, std::uint16_t>> additional(const ShortcutProfile& profile)
{
    // Modifiers and display text are dropped, so two additional triggers that differ only in their
    // modifiers look the same here. A test that depends on modifiers has to compare whole
    // triggers.
    std::vector<std::pair<ActionID, std::uint16_t>> result;
    for (const ShortcutBinding& binding : profile.bindings) {
        if (!ShortcutProfile::isBasic(binding.trigger))
            result.emplace_back(binding.action, binding.trigger.code);
    }
    return result;
}

// True when the profile starts with the default bindings, in their order and with their actions.
// Whatever follows them is not looked at; additional() covers that part.
bool basicBindingsFirst(const ShortcutProfile& profile)
{
    const auto& defaults = ShortcutProfile::defaults().bindings;
    // Guards the index loop below, which reads as many entries from the profile as there are
    // defaults.
    if (profile.bindings.size() < defaults.size())
        return false;
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        if (!(profile.bindings[i].trigger == defaults[i].trigger) || profile.bindings[i].action != defaults[i].action)
            return false;
    }
    return true;
}

// Defaults first, extras behind them: the order the store itself keeps, so the JSON of such a
// profile can be compared byte for byte with what a store holds after loading it. Nothing is
// merged or checked, so an extra on a basic trigger would stay in as a duplicate.
ShortcutProfile withAdditional(std::vector<ShortcutBinding> extra)
{
    ShortcutProfile profile = ShortcutProfile::defaults();
    profile.bindings.insert(profile.bindings.end(), extra.begin(), extra.end());
    return profile;
}

// `count` additional bindings of `copy` on triggers no default uses (control + key code).
std::vector<ShortcutBinding> manyBindings(std::size_t count, std::uint16_t firstCode = 0)
{
    std::vector<ShortcutBinding> bindings;
    // Codes count up from firstCode, so manyBindings(175) covers 0 to 174. Code 12 is among them
    // but carries control, which keeps it distinct from the plain Q that the full-profile cases
    // record.
    for (std::size_t i = 0; i < count; ++i)
        bindings.push_back({ActionID::copy, keyTrigger(std::uint16_t(firstCode + i), controlModifier)});
    return bindings;
}

// GoogleTest builds a new fixture for each test, so the folder and the picker state are fresh
// every time. The settings are shared by the whole program and have to be cleared by hand in
// SetUp().
class ShortcutStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings settings;
        settings.remove(settingsKey);
        settings.sync();
        ASSERT_TRUE(folder.isValid());
    }

    // The picker state is shared with the fixture, so a test can read the requests and answer them
    // even after the store and its picker are destroyed. With persist off the store leaves the
    // settings alone.
    std::unique_ptr<ShortcutStore> makeStore(bool persist = true)
    {
        return std::make_unique<ShortcutStore>(persist, std::make_unique<ShortcutFakePicker>(picker));
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. The file is flushed and closed when `file` goes out of scope, before the
        // caller uses the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir folder;
    std::shared_ptr<ShortcutFakePicker::State> picker = std::make_shared<ShortcutFakePicker::State>();
};

// --- Loading -------------------------------------------------------------------------------------

TEST_F(ShortcutStoreTest, RefusedStoredValuesKeepTheDefaultsSilentlyAndStayStored)
{
    QByteArray version2 = ShortcutProfile::defaults().toJson();
    version2.replace("\"version\":1", "\"version\":2");
    ShortcutProfile tooMany;
    // One binding more than the 200 a stored profile may have.
    tooMany.bindings = manyBindings(201);
    // Valid as stored (200 bindings), but 225 once the basic bindings are restored.
    ShortcutProfile growsPastTheLimit;
    growsPastTheLimit.bindings = manyBindings(200);
    QByteArray oversized = withAdditional({{ActionID::copy, keyQ}}).toJson();
    // The padding goes in just before the closing brace, as one more member, so the text stays
    // valid JSON and only its size of a little over 2 MiB is at fault. The Q binding would make 26
    // bindings if the document were accepted.
    oversized.insert(oversized.size() - 1, ",\"padding\":\"" + QByteArray(2 << 20, 'x') + "\"");

    const struct {
        const char* name;
        QVariant stored;
    } cases[] = {
        {"not JSON", QByteArray("{\"version\":1,")},
        {"version 2", version2},
        {"201 bindings", tooMany.toJson()},
        {"225 after restoring the basic bindings", growsPastTheLimit.toJson()},
        {"over 1 MiB", oversized},
        {"a hand-edited string", QString::fromUtf8(withAdditional({{ActionID::copy, keyQ}}).toJson())},
    };
    // Each round stores a value first and constructs a new store over it. A refused value must
    // give exactly the 25 defaults and no message, and must still be in the settings unchanged,
    // type included: the last case is a string, not a byte array.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeValue(c.stored);
        auto store = makeStore();
        EXPECT_TRUE(basicBindingsFirst(store->profile()));
        EXPECT_EQ(store->profile().bindings.size(), 25u);
        EXPECT_FALSE(store->error());
        EXPECT_EQ(storedValue(), c.stored);
    }
}

TEST_F(ShortcutStoreTest, StoredProfileLoadsWithTheBasicBindingsRestoredFirst)
{
    // Left arrow taken away from `previous`, Q added to copy, ⇧5 given to labelRed.
    ShortcutProfile stored;
    // Two of the three bindings sit on basic triggers, which go back to their default actions on
    // loading. Only Q is left as an additional binding, so the profile ends up with 25 + 1
    // entries.
    stored.bindings = {{ActionID::next, keyTrigger(123, 0, QStringLiteral("←"))},
                       {ActionID::copy, keyQ},
                       {ActionID::labelRed, shift5}};
    storeValue(stored.toJson());
    auto store = makeStore();
    EXPECT_TRUE(basicBindingsFirst(store->profile()));
    EXPECT_EQ(additional(store->profile()), (std::vector<std::pair<ActionID, std::uint16_t>>{{ActionID::copy, 12}}));
    // Construction writes nothing.
    EXPECT_EQ(storedValue().toByteArray(), stored.toJson());
}

TEST_F(ShortcutStoreTest, WithoutPersistSettingsAreNeitherReadNorWritten)
{
    const QByteArray stored = withAdditional({{ActionID::copy, keyQ}}).toJson();
    storeValue(stored);
    auto store = makeStore(false);
    EXPECT_EQ(store->profile().bindings.size(), 25u);

    // A recording and a reset are both changes that a persisting store would save. Here they
    // change the profile in memory only, and the stored bytes stay as they were planted.
    store->setRecording(ActionID::move);
    EXPECT_TRUE(store->capture(keyW));
    EXPECT_EQ(additional(store->profile()), (std::vector<std::pair<ActionID, std::uint16_t>>{{ActionID::move, 13}}));
    store->resetToDefaults();
    EXPECT_EQ(storedValue().toByteArray(), stored);
}

// --- Recording -----------------------------------------------------------------------------------

struct CaptureStep {
    // One input event and what capture() must return for it: true when the store takes the event,
    // false when it is passed on.
    InputTrigger trigger;
    bool consumed;
};

// One row of the recording table: the state before, the events fed in, and the full state expected
// afterwards. A row without a recording checks that the store leaves events alone.
struct CaptureCase {
    const char* name;
    std::vector<ShortcutBinding> extra;          // additional bindings before the recording
    std::optional<ActionID> recording;           // none: not recording
    std::optional<InputTrigger> editing;         // the trigger being changed
    std::vector<CaptureStep> steps;
    // Expected afterwards:
    std::optional<ActionID> recordingAfter;
    std::optional<QString> errorAfter;
    std::optional<InputTrigger> conflictAfter;
    std::vector<std::pair<ActionID, std::uint16_t>> additionalAfter;
    // True when the new profile must be in the settings afterwards, false when the stored bytes
    // must still be the initial ones.
    bool saved;
};

class ShortcutStoreCaptureTest : public ShortcutStoreTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(ShortcutStoreCaptureTest, RecordsAsTheStateMachineSays)
{
    const CaptureCase& c = GetParam();
    const QByteArray initial = withAdditional(c.extra).toJson();
    storeValue(initial);
    auto store = makeStore();
    // Holds only if every extra is on a trigger of its own that no default uses, since a basic
    // trigger would be given back to its action on loading. It makes sure a row starts from the
    // profile it describes.
    ASSERT_EQ(store->profile().bindings.size(), 25 + c.extra.size());
    store->setRecording(c.recording);
    store->setEditingTrigger(c.editing);

    // All steps go to the same store, so a later event meets the state an earlier one left, such
    // as a pending conflict.
    for (const CaptureStep& step : c.steps)
        EXPECT_EQ(store->capture(step.trigger), step.consumed);

    EXPECT_EQ(store->recording(), c.recordingAfter);
    EXPECT_EQ(store->error(), c.errorAfter);
    EXPECT_EQ(store->conflict(), c.conflictAfter);
    EXPECT_EQ(additional(store->profile()), c.additionalAfter);
    EXPECT_TRUE(basicBindingsFirst(store->profile()));
    if (c.saved)
        EXPECT_EQ(storedValue().toByteArray(), store->profile().toJson());
    else
        EXPECT_EQ(storedValue().toByteArray(), initial);
    // A recording that ended with a saved change must also forget which trigger was being changed.
    // A row that ends without saving, like Escape, is not checked for this.
    if (!c.recordingAfter && c.saved) {
        EXPECT_FALSE(store->editingTrigger());
    }
}

using P = std::pair<ActionID, std::uint16_t>;
// The same message serves a recording that would exceed the limit and an import that would.
const QString tooManyBindings = QStringLiteral("Perfil de atajos no compatible");

// A success ends the recording and saves; a refusal or a conflict keeps it running and saves
// nothing. Changing Q to T when copy has Q and E drops Q and appends T, giving 14, 17. The full
// profile is 25 basic + 175 additional = 200 bindings: a free trigger is refused there even when
// it would take the place of another and leave the count at 200.
INSTANTIATE_TEST_SUITE_P(
    States, ShortcutStoreCaptureTest,
    ::testing::Values(
        CaptureCase{"idle passes every event on", {}, std::nullopt, std::nullopt,
                    {{keyQ, false}, {escape, false}}, std::nullopt, std::nullopt, std::nullopt, {}, false},
        CaptureCase{"adding a free trigger", {}, ActionID::copy, std::nullopt, {{keyQ, true}},
                    std::nullopt, std::nullopt, std::nullopt, {P{ActionID::copy, 12}}, true},
        CaptureCase{"escape with modifiers ends the recording unrecorded", {}, ActionID::copy, std::nullopt,
                    {{keyTrigger(53, shift | command), true}}, std::nullopt, std::nullopt, std::nullopt, {}, false},
        CaptureCase{"a trigger of another action is a pending conflict", {{ActionID::move, keyQ}}, ActionID::copy,
                    std::nullopt, {{keyQ, true}}, ActionID::copy,
                    QStringLiteral("Ya está asignado a Mover selección…"), keyQ, {P{ActionID::move, 12}}, false},
        CaptureCase{"a basic trigger of another action is refused without conflict", {}, ActionID::copy,
                    std::nullopt, {{shift5, true}}, ActionID::copy,
                    QStringLiteral("Este atajo básico se conserva para 5 estrellas"), std::nullopt, {}, false},
        CaptureCase{"the next event drops a pending conflict first", {{ActionID::move, keyQ}}, ActionID::copy,
                    std::nullopt, {{keyQ, true}, {shift5, true}}, ActionID::copy,
                    QStringLiteral("Este atajo básico se conserva para 5 estrellas"), std::nullopt,
                    {P{ActionID::move, 12}}, false},
        CaptureCase{"a second event after a conflict can succeed", {{ActionID::move, keyQ}}, ActionID::copy,
                    std::nullopt, {{keyQ, true}, {keyW, true}}, std::nullopt, std::nullopt, std::nullopt,
                    {P{ActionID::move, 12}, P{ActionID::copy, 13}}, true},
        CaptureCase{"changing a trigger puts the new one behind the others", {{ActionID::copy, keyQ}, {ActionID::copy, keyE}},
                    ActionID::copy, keyQ, {{keyT, true}}, std::nullopt, std::nullopt, std::nullopt,
                    {P{ActionID::copy, 14}, P{ActionID::copy, 17}}, true},
        CaptureCase{"recording a trigger the action holds moves it to the end",
                    {{ActionID::copy, keyQ}, {ActionID::copy, keyE}}, ActionID::copy, std::nullopt, {{keyQ, true}},
                    std::nullopt, std::nullopt, std::nullopt, {P{ActionID::copy, 14}, P{ActionID::copy, 12}}, true},
        CaptureCase{"the action's own basic trigger stays in place and the changed one goes",
                    {{ActionID::rating5, keyQ}}, ActionID::rating5, keyQ, {{shift5, true}}, std::nullopt,
                    std::nullopt, std::nullopt, {}, true},
        CaptureCase{"a primary mouse button is refused and consumed", {}, ActionID::copy, std::nullopt,
                    {{mouseTrigger(0), true}}, ActionID::copy,
                    QStringLiteral("Usa el botón central o un botón adicional del ratón"), std::nullopt, {}, false},
        CaptureCase{"a full profile refuses a free trigger", manyBindings(175), ActionID::move, std::nullopt,
                    {{keyQ, true}}, ActionID::move, tooManyBindings, std::nullopt,
                    additional(withAdditional(manyBindings(175))), false},
        CaptureCase{"a full profile refuses also while changing", manyBindings(175), ActionID::copy,
                    keyTrigger(0, controlModifier), {{keyQ, true}}, ActionID::copy, tooManyBindings, std::nullopt,
                    additional(withAdditional(manyBindings(175))), false}),
    [](const auto& info) {
        // GoogleTest accepts only ASCII letters, digits and underscores in these names, and they
        // must be unique within the suite. "the action's own" becomes "the_action_s_own", so two
        // rows must differ in more than punctuation.
        std::string name = info.param.name;
        // The cast matters because isalnum is undefined for a negative char.
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(ShortcutStoreTest, EscapeKeepsAMessageAndAPendingConflictThatReplaceThenIgnores)
{
    storeValue(withAdditional({{ActionID::move, keyQ}}).toJson());
    auto store = makeStore();
    store->setRecording(ActionID::copy);
    // Q belongs to move, so this leaves a conflict and its message pending with the recording
    // still running.
    store->capture(keyQ);
    ASSERT_TRUE(store->conflict());
    EXPECT_TRUE(store->capture(escape));
    EXPECT_FALSE(store->recording());
    EXPECT_EQ(store->conflict(), keyQ);
    EXPECT_TRUE(store->error());
    // The conflict is still there, but no action is recording any more that could receive the
    // trigger, so Q stays with move.
    store->replaceConflict();
    EXPECT_EQ(store->profile().action(keyQ), ActionID::move);
}

TEST_F(ShortcutStoreTest, ReplaceConflictMovesTheTriggerClearsTheStateAndSaves)
{
    // Copy is changing E while the wanted Q belongs to move. Replacing has to do three things at
    // once: take Q from move, give it to copy, and drop E. One additional binding remains, copy on
    // 12.
    storeValue(withAdditional({{ActionID::move, keyQ}, {ActionID::copy, keyE}}).toJson());
    auto store = makeStore();
    store->setRecording(ActionID::copy);
    store->setEditingTrigger(keyE);
    store->capture(keyQ);
    ASSERT_EQ(store->conflict(), keyQ);

    int errorChanges = 0;
    // Connected after the capture, so the message set by the conflict is not counted. The
    // replacement must announce the cleared message exactly once.
    QObject::connect(store.get(), &ShortcutStore::errorChanged, [&] { ++errorChanges; });
    store->replaceConflict();
    EXPECT_EQ(additional(store->profile()), (std::vector<P>{{ActionID::copy, 12}}));
    EXPECT_FALSE(store->recording());
    EXPECT_FALSE(store->editingTrigger());
    EXPECT_FALSE(store->error());
    EXPECT_FALSE(store->conflict());
    EXPECT_EQ(errorChanges, 1);
    EXPECT_EQ(storedValue().toByteArray(), store->profile().toJson());
}

TEST_F(ShortcutStoreTest, RemoveTakesOnlyAdditionalTriggersAndResetKeepsARecordingRunning)
{
    storeValue(withAdditional({{ActionID::move, keyQ}, {ActionID::copy, keyE}}).toJson());
    auto store = makeStore();
    // Shift+5 is a basic trigger, so the removal is ignored and the count stays at 25 + 2 = 27.
    store->remove(shift5);
    EXPECT_EQ(store->profile().bindings.size(), 27u);

    // The display text differs from that of the stored Q and the binding goes all the same: the
    // text plays no part in finding the trigger.
    store->remove(keyTrigger(12, 0, QStringLiteral("otro texto")));
    EXPECT_EQ(additional(store->profile()), (std::vector<P>{{ActionID::copy, 14}}));
    EXPECT_EQ(storedValue().toByteArray(), store->profile().toJson());

    // A reset replaces the bindings and saves them but does not touch the editor state, so the
    // recording goes on over the default profile.
    store->setRecording(ActionID::copy);
    store->resetToDefaults();
    EXPECT_EQ(store->profile().toJson(), ShortcutProfile::defaults().toJson());
    EXPECT_EQ(store->recording(), ActionID::copy);
    EXPECT_EQ(storedValue().toByteArray(), ShortcutProfile::defaults().toJson());
}

TEST_F(ShortcutStoreTest, QmlReadsAndWritesTheEditorStateThroughItsProperties)
{
    storeValue(withAdditional({{ActionID::copy, keyQ}}).toJson());
    auto store = makeStore();
    QJSEngine engine;
    // Without this the engine would own the object, as it has no parent, and its garbage collector
    // could delete what the unique_ptr also deletes. The engine is declared after the store and so
    // is destroyed before it.
    QJSEngine::setObjectOwnership(store.get(), QJSEngine::CppOwnership);
    engine.globalObject().setProperty(QStringLiteral("store"), engine.newQObject(store.get()));

    // The 25 basic rows have the indexes 0 to 24, so 25 is the first additional one.
    const QJSValue row = engine.evaluate(QStringLiteral("store.profile[25]"));
    EXPECT_EQ(row.property(QStringLiteral("action")).toString(), QStringLiteral("copy"));
    EXPECT_EQ(row.property(QStringLiteral("title")).toString(), QStringLiteral("Copiar selección…"));
    EXPECT_FALSE(row.property(QStringLiteral("basic")).toBool());
    EXPECT_TRUE(engine.evaluate(QStringLiteral("store.profile[0].basic")).toBool());

    // Writes go through the same properties QML uses: an action by its name, a trigger as the
    // object a profile row hands out. The code 70000 does not fit the 16 bits of a key code, whose
    // largest value is 65535.
    engine.evaluate(QStringLiteral("store.recording = 'move'; store.editingTrigger = store.profile[25].trigger;"
                                   "store.error = 'x'; store.conflict = {kind: 'key', code: 70000, modifiers: 0}"));
    EXPECT_EQ(store->recording(), ActionID::move);
    EXPECT_EQ(store->editingTrigger(), keyQ);
    EXPECT_EQ(store->error(), QStringLiteral("x"));
    EXPECT_FALSE(store->conflict()); // code out of range: no trigger
    // Three ways to clear a state: a name that matches no action (the case of the letters counts),
    // an empty message, and null for a trigger.
    engine.evaluate(QStringLiteral("store.recording = 'Move'; store.error = ''; store.editingTrigger = null"));
    EXPECT_FALSE(store->recording());
    EXPECT_FALSE(store->error());
    EXPECT_FALSE(store->editingTrigger());

    // The additional row goes first, then a basic one is tried and stays, which leaves the 25
    // defaults both in memory and in the settings.
    engine.evaluate(QStringLiteral("store.remove(store.profile[25].trigger); store.remove(store.profile[0].trigger)"));
    EXPECT_EQ(store->profile().bindings.size(), 25u);
    EXPECT_EQ(storedValue().toByteArray(), ShortcutProfile::defaults().toJson());
}

TEST_F(ShortcutStoreTest, EveryModifierBitSurvivesTheQmlForm)
{
    // Caps lock, numeric pad, function, and a bit no double holds exactly.
    for (std::uint64_t bits : {std::uint64_t(0x10000), std::uint64_t(0x200000) | commandModifier,
                               std::uint64_t(0x800000), (std::uint64_t(1) << 63) | 1}) {
        SCOPED_TRACE(bits);
        const InputTrigger trigger{InputTrigger::Kind::key, 40, bits, QStringLiteral("K")};
        // A double holds whole numbers exactly only up to 53 bits, so a JavaScript number would
        // lose the lowest bit of the last value. The round trip has to give back all 64.
        EXPECT_EQ(triggerFromVariant(triggerToVariant(trigger)), trigger);
    }
    // Starts from a well-formed map and spoils a single member, so only modifierBits can be the
    // cause of the refusal. The first text is negative; the second is above 18446744073709551615,
    // the largest 64-bit value.
    QVariantMap malformed = triggerToVariant(keyQ);
    malformed[QStringLiteral("modifierBits")] = QStringLiteral("-1");
    EXPECT_FALSE(triggerFromVariant(malformed));
    malformed[QStringLiteral("modifierBits")] = QStringLiteral("99999999999999999999");
    EXPECT_FALSE(triggerFromVariant(malformed));
}

// --- Import --------------------------------------------------------------------------------------

TEST_F(ShortcutStoreTest, ImportPublishesAndSavesAValidProfile)
{
    auto store = makeStore();
    // An import only asks the picker for a path; reading, publishing and saving happen when the
    // answer arrives.
    store->importProfile();
    ASSERT_EQ(picker->importRequests, 1);
    // Nothing happens until the picker answers; a cancelled picker changes nothing.
    ASSERT_TRUE(kestrane::testing::answer(*picker, QString()));
    EXPECT_FALSE(storedValue().isValid());

    ShortcutProfile imported;
    // The left arrow is a basic trigger of another action, so the import restores it like a load
    // does, and Q is all that is added.
    imported.bindings = {{ActionID::copy, keyQ}, {ActionID::next, keyTrigger(123)}};
    const QString path = writeFile(QStringLiteral("perfil.json"), imported.toJson(true));
    // A successful import leaves an earlier message standing, which is checked below.
    store->setError(QStringLiteral("mensaje anterior"));
    store->importProfile();
    ASSERT_TRUE(kestrane::testing::answer(*picker, path));
    EXPECT_TRUE(basicBindingsFirst(store->profile()));
    EXPECT_EQ(additional(store->profile()), (std::vector<P>{{ActionID::copy, 12}}));
    EXPECT_EQ(store->error(), QStringLiteral("mensaje anterior"));
    EXPECT_EQ(storedValue().toByteArray(), store->profile().toJson());
}

TEST_F(ShortcutStoreTest, ImportRefusalsSetTheMessageAndKeepTheProfile)
{
    ShortcutProfile primaryButton;
    primaryButton.bindings = {{ActionID::copy, mouseTrigger(0)}};
    ShortcutProfile growsPastTheLimit;
    growsPastTheLimit.bindings = manyBindings(200);
    // Opening a FIFO to read normally blocks until something opens it to write, and nothing does
    // here. The import has to recognise it without waiting, or the test would hang.
    const QString fifo = folder.filePath(QStringLiteral("tuberia.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link leads to a valid profile, so it can only be refused for being a link, not for its
    // content.
    const QString target = writeFile(QStringLiteral("destino.json"), ShortcutProfile::defaults().toJson());
    const QString link = folder.filePath(QStringLiteral("enlace.json"));
    ASSERT_TRUE(QFile::link(target, link));

    const struct {
        const char* name;
        QString path;
        QString message;
    } cases[] = {
        {"a primary mouse button", writeFile(QStringLiteral("raton.json"), primaryButton.toJson()),
         QStringLiteral("Usa el botón central o un botón adicional del ratón")},
        {"225 bindings once restored", writeFile(QStringLiteral("largo.json"), growsPastTheLimit.toJson()),
         tooManyBindings},
        {"a FIFO, refused at once", fifo, QStringLiteral("No se pudo leer tuberia.json: no es un archivo normal")},
        {"a 2 MiB file", writeFile(QStringLiteral("enorme.json"), QByteArray(2 << 20, ' ')),
         QStringLiteral("No se pudo leer el perfil de atajos de enorme.json: el documento es demasiado grande")},
        {"a symbolic link", link, QStringLiteral("No se pudo leer enlace.json: es un enlace simbólico")},
        {"a missing file", folder.filePath(QStringLiteral("falta.json")),
         QStringLiteral("No se pudo leer falta.json: el archivo o la carpeta no existe")},
        {"not a profile", writeFile(QStringLiteral("texto.json"), "[1, 2]"),
         QStringLiteral("No se pudo leer el perfil de atajos de texto.json: el documento no es un objeto")},
        {"not JSON: the parser's place, in our words", writeFile(QStringLiteral("roto.json"), "{\"version\": 1,\n  x}"),
         QStringLiteral("No se pudo leer el perfil de atajos de roto.json: el texto no es JSON válido (línea 2, "
                        "columna 3)")},
    };
    // The starting profile differs from the defaults by Q, so a refusal that fell back to the
    // defaults would be noticed as well as one that published half an import.
    storeValue(withAdditional({{ActionID::copy, keyQ}}).toJson());
    auto store = makeStore();
    const QByteArray before = store->profile().toJson();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round, so the message found below comes from this case and not from the one
        // before.
        store->setError(std::nullopt);
        store->importProfile();
        ASSERT_TRUE(kestrane::testing::answer(*picker, c.path));
        ASSERT_TRUE(store->error());
        EXPECT_EQ(*store->error(), c.message);
        EXPECT_EQ(store->profile().toJson(), before);
        EXPECT_EQ(storedValue().toByteArray(), before);
    }
}

TEST_F(ShortcutStoreTest, ImportAnsweredAfterTheStoreIsGoneDoesNothing)
{
    auto store = makeStore();
    store->importProfile();
    // The request is still open in the picker state, which the fixture keeps alive. The answer is
    // a valid profile, so an import that still ran would leave a stored value behind.
    store.reset();
    EXPECT_TRUE(kestrane::testing::answer(*picker, writeFile(QStringLiteral("p.json"), ShortcutProfile::defaults().toJson())));
    EXPECT_FALSE(storedValue().isValid());
}

// --- Export --------------------------------------------------------------------------------------

TEST_F(ShortcutStoreTest, ExportAfterResetWritesTheCompactDefaults)
{
    storeValue(withAdditional({{ActionID::copy, keyQ}}).toJson());
    auto store = makeStore();
    store->resetToDefaults();
    // The target exists already with other content, which a successful export replaces completely.
    const QString path = writeFile(QStringLiteral("Kestrane-shortcuts.json"), "antiguo");
    store->exportProfile();
    EXPECT_EQ(picker->suggestedName, QStringLiteral("Kestrane-shortcuts.json"));
    ASSERT_TRUE(kestrane::testing::answer(*picker, path));
    EXPECT_FALSE(store->error());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The first default binding, shift+5 for rating5: 131072 is the shift bit, and the three
    // escaped bytes are the UTF-8 form of ⇧. The literal is split after them because the 5 would
    // otherwise be read as part of the hex escape.
    EXPECT_TRUE(written.startsWith(
        "{\"version\":1,\"bindings\":[{\"action\":\"rating5\",\"trigger\":{\"kind\":\"key\",\"code\":23,"
        "\"modifiers\":131072,\"display\":\"\xE2\x87\xA7" "5\"}}"));
    EXPECT_FALSE(written.contains('\n'));
    EXPECT_FALSE(written.contains(": "));
    EXPECT_EQ(written.count("\"action\""), 25);
    // The exported text must be readable as a stored profile and give the same bytes when written
    // again.
    const auto reread = ShortcutProfile::fromStoredJson(written);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(reread->toJson(), ShortcutProfile::defaults().toJson());
}

TEST_F(ShortcutStoreTest, FailedExportReportsTheReasonAndLeavesTheOldFileIntact)
{
    auto store = makeStore();
    store->exportProfile();
    // The folder in this path does not exist, so the export cannot create its file. The message
    // gives only the file name.
    ASSERT_TRUE(kestrane::testing::answer(*picker, folder.filePath(QStringLiteral("no-existe/perfil.json"))));
    EXPECT_EQ(store->error(), QStringLiteral("No se pudo exportar a perfil.json: el archivo o la carpeta no existe"));

    // Never replaced by a plain file: a FIFO (or a device) at the chosen path.
    const QString fifo = folder.filePath(QStringLiteral("tuberia.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    store->setError(std::nullopt);
    store->exportProfile();
    ASSERT_TRUE(answer(*picker, fifo));
    EXPECT_EQ(store->error(), QStringLiteral("No se pudo exportar a tuberia.json: no es un archivo normal"));
    // The FIFO must still be there and still be no regular file; an export that renamed a finished
    // file over the path would fail this.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    ASSERT_EQ(::unlink(QFile::encodeName(fifo).constData()), 0);

    // A write that the file system refuses half-way (the file-size limit stands
    // in for a full disk; it binds root as well).
    const QString path = writeFile(QStringLiteral("perfil.json"), "antiguo");
    store->setError(std::nullopt);
    // The request is made before the limit is lowered; the file is written only when the picker is
    // answered further down.
    store->exportProfile();
    // Exceeding the file-size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error the store can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges. The exported profile is far longer than 64 bytes.
    rlimit small = previous;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is not asserted, because returning here would leave the limit in force for the
    // rest of the program, and it applies to every file the process writes, redirected test output
    // included.
    kestrane::testing::answer(*picker, path);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(store->error(), QStringLiteral("No se pudo exportar a perfil.json: el archivo es demasiado grande"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("antiguo"));
    // Hidden files are counted too, so a temporary file left behind by the failed export would
    // make this 2.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Has to come before the tests run, because SetUp() removes the stored profile and many tests
    // write their own.
    kestrane::testing::isolateSettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
