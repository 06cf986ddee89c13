/*
 * Pins down how a ShortcutProfile, an ordered list of bindings from a trigger to an action,
 * behaves from its built-in defaults to its stored JSON. Small builders make triggers, profiles
 * and JSON text, and failureOf turns a result into its message, so that accepted and refused cases
 * can share one table. Order in the list matters throughout: expectSameBindings compares position
 * by position, lookup takes the first match, bind appends at the end and preservingDefaults puts
 * the basic bindings first. Validation, binding and reading are tried separately because each
 * refuses different things, and a refused bind must leave the profile as it was.
 */
#include "records/Errors.h"
#include "shortcuts/ShortcutProfile.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

using namespace kestrane;

namespace {

// One message covers both an unsupported version and too many bindings, so a case expecting it
// does not show by itself which of the two rules refused. Comparisons use the full text, so
// rewording a message in the profile breaks these tests until the constants follow.
const char* const incompatible = "Perfil de atajos no compatible";
const char* const reserved = "Este atajo está reservado para las ventanas y aplicaciones de macOS";
const char* const primaryButton = "Usa el botón central o un botón adicional del ratón";

// The display text takes no part in trigger equality, which is why lookups below can leave it
// empty: key(12) still matches a binding shown as "q". Literals go through fromUtf8 because
// several hold symbols such as ⇧ or ←.
InputTrigger key(std::uint16_t code, std::uint64_t modifiers = 0, const char* display = "")
{
    return {InputTrigger::Kind::key, code, modifiers, QString::fromUtf8(display)};
}

// Button numbers count from 0 while the text counts from 1, so button(2) is shown as "Ratón 3".
InputTrigger button(std::uint16_t number, std::uint64_t modifiers = 0)
{
    return {InputTrigger::Kind::mouse, number, modifiers, QStringLiteral("Ratón ") + QString::number(number + 1)};
}

// Nothing is validated here, which lets the tests build profiles that break the rules on purpose,
// such as version 2 or two bindings with one trigger.
ShortcutProfile profileOf(std::vector<ShortcutBinding> bindings, std::int64_t version = 1)
{
    ShortcutProfile profile;
    profile.version = version;
    profile.bindings = std::move(bindings);
    return profile;
}

// `count` distinct additional bindings: mouse buttons 2, 3, ... none basic or refused.
std::vector<ShortcutBinding> additionalBindings(int count, ActionID action = ActionID::copy)
{
    std::vector<ShortcutBinding> bindings;
    // Numbering starts at 2 because validation refuses mouse buttons 0 and 1. A count of 200 gives
    // buttons 2 to 201, each used once, so a refusal can come from the count but not from a
    // duplicate.
    for (int i = 0; i < count; ++i)
        bindings.push_back({action, button(std::uint16_t(2 + i))});
    return bindings;
}

// Bindings compared field by field, display included.
void expectSameBindings(const ShortcutProfile& actual, const ShortcutProfile& expected)
{
    EXPECT_EQ(actual.version, expected.version);
    // The assertion leaves this helper when the sizes differ, before the loop could index past the
    // shorter list. It ends only the helper; the calling test goes on.
    ASSERT_EQ(actual.bindings.size(), expected.bindings.size());
    for (std::size_t i = 0; i < actual.bindings.size(); ++i) {
        const auto& a = actual.bindings[i];
        const auto& e = expected.bindings[i];
        EXPECT_EQ(a.action, e.action) << i;
        EXPECT_TRUE(a.trigger == e.trigger) << i;
        // Checked apart from the trigger because its equality ignores the text: a binding whose
        // display was lost or changed would otherwise pass as the same.
        EXPECT_EQ(a.trigger.display, e.trigger.display) << i;
    }
}

// Success becomes an empty string, so one EXPECT_EQ against the expected message checks both that
// a call was refused and why. A null QString equals an empty one, so table rows can write "" for
// success.
QString failureOf(const VoidResult& result)
{
    return result.ok() ? QString() : describe(result.error());
}

// Same convention for calls that return a profile; the profile itself is dropped, so callers check
// its content separately.
QString failureOf(const Result<ShortcutProfile>& result)
{
    return result.ok() ? QString() : describe(result.error());
}

// Code and modifiers are wider than the trigger's own fields so that documents can carry values
// that do not fit, such as code 70000 or modifiers -1. Text is pasted in without escaping: a quote
// or backslash in an argument would break the JSON.
std::string documentBinding(const char* action, const char* kind, long long code, long long modifiers,
                            const char* display = "x")
{
    return std::string("{\"action\":\"") + action + "\",\"trigger\":{\"kind\":\"" + kind
        + "\",\"code\":" + std::to_string(code) + ",\"modifiers\":" + std::to_string(modifiers)
        + ",\"display\":\"" + display + "\"}}";
}

// A stored document of `additional` mouse-button bindings, optionally after `basics` basic ones.
QByteArray storedDocument(int additional, int basics = 0)
{
    std::string bindings;
    // The comma goes in front of each binding except the first, so an empty list and a list of one
    // both stay valid JSON.
    const auto append = [&](const std::string& binding) { bindings += (bindings.empty() ? "" : ",") + binding; };
    const auto& defaults = ShortcutProfile::defaults().bindings;
    // Takes the first `basics` defaults, so the count must not pass 25 or the index runs off the
    // list. Their display is left as "x", which shows later that restoring brings back the proper
    // text and not the stored one. The temporary UTF-8 bytes live until documentBinding has copied
    // them into its string.
    for (int i = 0; i < basics; ++i)
        append(documentBinding(rawValue(defaults[std::size_t(i)].action).toUtf8().constData(), "key",
                               defaults[std::size_t(i)].trigger.code, (long long)defaults[std::size_t(i)].trigger.modifiers));
    // Distinct button numbers from 2 upwards keep these clear of the duplicate and primary button
    // rules, leaving the count as the only thing under test.
    for (int i = 0; i < additional; ++i)
        append(documentBinding("move", "mouse", 2 + i, 0));
    return QByteArray::fromStdString("{\"version\":1,\"bindings\":[" + bindings + "]}");
}

} // namespace

// Positions are part of the contract, not just the contents: later tests expect rating5 in front
// and the zoom-out binding at index 20.
TEST(ShortcutProfileDefaults, AreTheTwentyFiveBasicBindingsInOrder)
{
    // Codes 23 and 29 appear twice and differ only by modifiers: 23 with 0x20000 is five stars, 23
    // alone is the red label. A comparison that dropped the modifiers would mix them up.
    struct Row {
        ActionID action;
        int code;
        std::uint64_t modifiers;
        const char* display;
    } rows[] = {
        {ActionID::rating5, 23, 0x20000, "⇧5"},    {ActionID::rating0, 29, 0x20000, "⇧0"},
        {ActionID::previous, 123, 0, "←"},         {ActionID::next, 124, 0, "→"},
        {ActionID::sheet, 5, 0, "G"},              {ActionID::preview, 36, 0, "Intro"},
        {ActionID::clearMarks, 29, 0, "0"},        {ActionID::rating1, 18, 0, "1"},
        {ActionID::rating2, 19, 0, "2"},           {ActionID::rating3, 20, 0, "3"},
        {ActionID::rating4, 21, 0, "4"},           {ActionID::labelRed, 23, 0, "5"},
        {ActionID::labelYellow, 22, 0, "6"},       {ActionID::labelGreen, 26, 0, "7"},
        {ActionID::labelBlue, 28, 0, "8"},         {ActionID::labelPurple, 25, 0, "9"},
        {ActionID::focus, 35, 0, "P"},             {ActionID::fit, 3, 0, "F"},
        {ActionID::actual, 6, 0, "Z"},             {ActionID::zoomIn, 24, 0, "+"},
        {ActionID::zoomOut, 27, 0, "\u2212"},      {ActionID::openFolder, 31, 0x100000, "⌘O"},
        {ActionID::reload, 15, 0x100000, "⌘R"},    {ActionID::save, 1, 0x100000, "⌘S"},
        {ActionID::selectAll, 0, 0x100000, "⌘A"},
    };
    const auto& defaults = ShortcutProfile::defaults();
    EXPECT_EQ(defaults.version, 1);
    ASSERT_EQ(defaults.bindings.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& binding = defaults.bindings[i];
        EXPECT_EQ(binding.action, rows[i].action) << i;
        EXPECT_EQ(binding.trigger.kind, InputTrigger::Kind::key) << i;
        EXPECT_EQ(binding.trigger.code, rows[i].code) << i;
        EXPECT_EQ(binding.trigger.modifiers, rows[i].modifiers) << i;
        EXPECT_EQ(binding.trigger.display, QString::fromUtf8(rows[i].display)) << i;
        EXPECT_TRUE(ShortcutProfile::isBasic(binding.trigger)) << i;
    }
    EXPECT_TRUE(defaults.validated().ok());
    // Restoring the defaults over themselves must change nothing; if stored basic triggers were
    // not dropped first, the list would grow from 25 to 50.
    expectSameBindings(defaults.preservingDefaults(), defaults);
    // Code 29 is basic alone and with shift, but not with command, so isBasic has to look at the
    // whole trigger and not only the key code.
    EXPECT_FALSE(ShortcutProfile::isBasic(key(29, commandModifier)));
    EXPECT_FALSE(ShortcutProfile::isBasic(button(2)));
    // A fresh profile starts at version 1 with no bindings, and is valid.
    EXPECT_TRUE(ShortcutProfile{}.validated().ok());
}

// Version and count are judged before the single bindings, and among broken bindings the earlier
// one in the list decides the message. Pairs of cases with the same faults in both orders hold
// that in place.
TEST(ShortcutProfileValidation, AppliesTheRulesInOrder)
{
    // One key with varying modifiers: command refuses it even with shift added, while control
    // alone leaves it free.
    const auto q = [](std::uint64_t modifiers) { return ShortcutBinding{ActionID::copy, key(12, modifiers, "Q")}; };
    struct Case {
        const char* what;
        ShortcutProfile profile;
        const char* failure; // empty: valid
    } cases[] = {
        {"200 bindings", profileOf(additionalBindings(200)), ""},
        {"201 bindings", profileOf(additionalBindings(201)), incompatible},
        {"version 2", profileOf({}, 2), incompatible},
        {"version 0", profileOf({}, 0), incompatible},
        {"version before bindings", profileOf({q(commandModifier), q(commandModifier)}, 2), incompatible},
        {"count before bindings", [] {
             // 200 bindings plus one make 201, and the extra one is a primary button at the very
             // front. The count message must still win, which shows that the count is checked
             // before the first binding is looked at.
             auto bindings = additionalBindings(200);
             bindings.insert(bindings.begin(), {ActionID::copy, button(0)});
             return profileOf(bindings);
         }(), incompatible},
        {"duplicates quote the later display",
         profileOf({{ActionID::copy, key(7, 0, "X")}, {ActionID::move, key(7, 0, "otra X")}}), "Atajo duplicado: otra X"},
        {"command-shift-Q", profileOf({q(0x120000)}), reserved},
        {"control-Q", profileOf({q(controlModifier)}), ""},
        {"command-W", profileOf({{ActionID::copy, key(13, commandModifier)}}), reserved},
        {"command-H", profileOf({{ActionID::copy, key(4, commandModifier)}}), reserved},
        {"command-M", profileOf({{ActionID::copy, key(46, commandModifier)}}), reserved},
        {"command-comma", profileOf({{ActionID::copy, key(43, commandModifier)}}), reserved},
        {"command-Tab", profileOf({{ActionID::copy, key(48, commandModifier | optionModifier)}}), reserved},
        {"command-E", profileOf({{ActionID::copy, key(14, commandModifier)}}), ""},
        {"mouse 12 with command is no key", profileOf({{ActionID::copy, button(12, commandModifier)}}), ""},
        {"command with mouse 4", profileOf({{ActionID::copy, button(4, commandModifier)}}), ""},
        {"mouse 0", profileOf({{ActionID::copy, button(0)}}), primaryButton},
        {"mouse 1 with shift", profileOf({{ActionID::copy, button(1, shiftModifier)}}), primaryButton},
        {"mouse 2", profileOf({{ActionID::copy, button(2)}}), ""},
        {"first broken binding wins", profileOf({{ActionID::copy, button(1)}, q(commandModifier)}), primaryButton},
        {"first broken binding wins, reversed", profileOf({q(commandModifier), {ActionID::copy, button(1)}}), reserved},
        {"one action, several triggers",
         profileOf({{ActionID::copy, key(7)}, {ActionID::copy, key(8)}, {ActionID::copy, button(3)}}), ""},
    };
    for (const auto& c : cases) {
        // On success the result carries a profile, so accepted cases also check that validation
        // did not reorder, drop or rewrite a binding.
        const auto result = c.profile.validated();
        EXPECT_EQ(failureOf(result), QString::fromUtf8(c.failure)) << c.what;
        if (!result.ok())
            EXPECT_TRUE(isWorkflowError(result.error(), WorkflowError::Kind::invalid)) << c.what;
        else
            expectSameBindings(*result, c.profile);
    }
}

// Shift with code 23 belongs to five stars by default. Another action cannot take it, and the
// refusal names the owner.
TEST(ShortcutProfileBind, ProtectsBasicTriggers)
{
    ShortcutProfile profile = ShortcutProfile::defaults();
    const VoidResult refused = profile.bind(key(23, shiftModifier, "⇧%"), ActionID::labelRed, false);
    EXPECT_EQ(failureOf(refused), QStringLiteral("Este atajo básico se conserva para 5 estrellas"));
    EXPECT_TRUE(isWorkflowError(refused.error(), WorkflowError::Kind::invalid));
    // The last argument allows replacing an existing holder, but that permission does not reach
    // basic triggers: true gives the same refusal as false.
    EXPECT_EQ(failureOf(profile.bind(key(23, shiftModifier), ActionID::labelRed, true)),
              QStringLiteral("Este atajo básico se conserva para 5 estrellas"));
    expectSameBindings(profile, ShortcutProfile::defaults());

    // Its own action may take it again: the binding moves to the end with the new text.
    ASSERT_TRUE(profile.bind(key(23, shiftModifier, "⇧%"), ActionID::rating5, false).ok());
    // Still 25, because the old entry is removed before the new one is appended; rating0, formerly
    // second, is now in front.
    ASSERT_EQ(profile.bindings.size(), 25u);
    EXPECT_EQ(profile.bindings.front().action, ActionID::rating0);
    EXPECT_EQ(profile.bindings.back().action, ActionID::rating5);
    EXPECT_EQ(profile.bindings.back().trigger.display, QStringLiteral("⇧%"));
    // Restoring undoes both effects of the rebind: rating5 returns to the front and its text goes
    // from "⇧%" back to "⇧5".
    expectSameBindings(profile.preservingDefaults(), ShortcutProfile::defaults());
}

// An additional trigger held by another action is refused as a conflict, a different error kind
// from an invalid profile, so a caller can tell a replaceable binding from a forbidden one.
TEST(ShortcutProfileBind, RefusesConflictsUnlessReplacing)
{
    ShortcutProfile profile = ShortcutProfile::defaults();
    ASSERT_TRUE(profile.bind(key(12, 0, "Q"), ActionID::move, false).ok());
    ASSERT_TRUE(profile.bind(button(3), ActionID::labelNone, false).ok());
    // Kept for comparison: at this point index 25 is the move binding and index 26 the labelNone
    // one.
    const ShortcutProfile before = profile;

    // Only the display differs from the stored "Q", so this still counts as the same trigger and
    // conflicts.
    const VoidResult conflict = profile.bind(key(12, 0, "q"), ActionID::copy, false);
    EXPECT_EQ(failureOf(conflict), QStringLiteral("Ya está asignado a Mover selección…"));
    EXPECT_TRUE(isWorkflowError(conflict.error(), WorkflowError::Kind::conflict));
    expectSameBindings(profile, before);

    // Replacing removes the old holder and appends the new one, so the size stays 27 while
    // labelNone slides from index 26 to 25 and copy takes the last place.
    ASSERT_TRUE(profile.bind(key(12, 0, "q"), ActionID::copy, true).ok());
    ASSERT_EQ(profile.bindings.size(), before.bindings.size());
    int holders = 0;
    // Counts holders over the whole list, since a lookup returns just the first match and would
    // not reveal a leftover second one.
    for (const auto& binding : profile.bindings)
        holders += binding.trigger == key(12) ? 1 : 0;
    EXPECT_EQ(holders, 1);
    EXPECT_EQ(profile.bindings.back().action, ActionID::copy);
    EXPECT_EQ(profile.bindings.back().trigger.display, QStringLiteral("q"));
    EXPECT_EQ(profile.action(key(12)), ActionID::copy);
    EXPECT_EQ(profile.bindings[profile.bindings.size() - 2].action, ActionID::labelNone);
}

TEST(ShortcutProfileBind, RebindingTheSameActionMovesItToTheEnd)
{
    ShortcutProfile profile = ShortcutProfile::defaults();
    ASSERT_TRUE(profile.bind(button(2), ActionID::copy, false).ok());
    ASSERT_TRUE(profile.bind(button(3), ActionID::move, false).ok());
    // Equal to the trigger already bound to copy apart from its text. As the action is also the
    // same, there is no conflict to refuse and `false` is enough.
    InputTrigger renamed = button(2);
    renamed.display = QStringLiteral("Rueda");
    ASSERT_TRUE(profile.bind(renamed, ActionID::copy, false).ok());
    // 25 defaults and two additions; the rename adds no entry. The copy binding leaves index 25,
    // move takes its place, and copy returns at 26 with the new text.
    ASSERT_EQ(profile.bindings.size(), 27u);
    EXPECT_EQ(profile.bindings[25].action, ActionID::move);
    EXPECT_EQ(profile.bindings[26].action, ActionID::copy);
    EXPECT_EQ(profile.bindings[26].trigger.display, QStringLiteral("Rueda"));
}

// The rules apply to the profile as it would be after the change, not just to the new trigger.
// That is why a harmless key is refused when the profile already has version 2.
TEST(ShortcutProfileBind, LeavesTheProfileUnchangedWhenTheResultIsInvalid)
{
    struct Case {
        const char* what;
        ShortcutProfile profile;
        InputTrigger trigger;
        const char* failure;
    } cases[] = {
        {"command-W", ShortcutProfile::defaults(), key(13, commandModifier, "⌘W"), reserved},
        {"primary button", ShortcutProfile::defaults(), button(0), primaryButton},
        {"a 201st binding", [] {
             // 25 defaults and 175 additions make exactly 200, still allowed; the key bound next
             // would be number 201.
             auto profile = ShortcutProfile::defaults();
             for (const auto& binding : additionalBindings(175))
                 profile.bindings.push_back(binding);
             return profile;
         }(), key(7, optionModifier), incompatible},
        {"version 2", profileOf({}, 2), key(7), incompatible},
    };
    for (const auto& c : cases) {
        // Works on a copy so that the case keeps the state from before the call. Replacing is
        // allowed here, which rules out a conflict as the reason for the refusal.
        ShortcutProfile profile = c.profile;
        EXPECT_EQ(failureOf(profile.bind(c.trigger, ActionID::copy, true)), QString::fromUtf8(c.failure)) << c.what;
        expectSameBindings(profile, c.profile);
    }
}

TEST(ShortcutProfileRestore, PutsTheBasicBindingsBackFirst)
{
    // Two of the four bindings sit on basic triggers: code 123 held by the wrong action and five
    // stars with changed text. Both give way to the defaults, while the other two are kept in
    // their order behind them, so 25 + 2 = 27.
    ShortcutProfile mixed = profileOf({{ActionID::next, key(123, 0, "←")},
                                       {ActionID::copy, key(12, 0, "Q")},
                                       {ActionID::rating5, key(23, shiftModifier, "⇧%")},
                                       {ActionID::move, button(3)}},
                                      2);
    const ShortcutProfile restored = mixed.preservingDefaults();
    // Restoring keeps the version as it finds it, even one that validation would refuse; it
    // repairs bindings and judges nothing.
    EXPECT_EQ(restored.version, 2);
    ASSERT_EQ(restored.bindings.size(), 27u);
    // Cut to the first 25 and given version 1, the copy can be compared whole with the defaults,
    // text included.
    ShortcutProfile basics = restored;
    basics.bindings.resize(25);
    basics.version = 1;
    expectSameBindings(basics, ShortcutProfile::defaults());
    EXPECT_EQ(restored.bindings[25].action, ActionID::copy);
    EXPECT_EQ(restored.bindings[26].action, ActionID::move);
    EXPECT_EQ(restored.action(key(123)), ActionID::previous);
}

// A profile can be valid as stored and too large once restored: none of the 200 triggers is basic,
// so all stay and 25 more join them, giving 225. preservingDefaults reports no error for this, so
// the excess surfaces at the next bind.
TEST(ShortcutProfileRestore, TwoHundredAdditionalBindingsGrowPastTheLimit)
{
    const ShortcutProfile stored = profileOf(additionalBindings(200));
    ASSERT_TRUE(stored.validated().ok());
    ShortcutProfile restored = stored.preservingDefaults();
    EXPECT_EQ(restored.bindings.size(), 225u);
    EXPECT_EQ(failureOf(restored.bind(key(7, optionModifier), ActionID::copy, false)), QString::fromUtf8(incompatible));
    EXPECT_EQ(restored.bindings.size(), 225u);
}

TEST(ShortcutProfileLookup, TakesTheFirstMatchingBinding)
{
    const auto& defaults = ShortcutProfile::defaults();
    // Same key code three times: shift finds rating0, no modifier finds clearMarks, and command
    // finds nothing. Modifiers must match exactly, with no fallback to the plain key.
    EXPECT_EQ(defaults.action(key(29, shiftModifier)), ActionID::rating0);
    EXPECT_EQ(defaults.action(key(29)), ActionID::clearMarks);
    EXPECT_EQ(defaults.action(key(29, commandModifier)), std::nullopt);
    // A mouse button numbered 29 is not key 29: the kind takes part in the match as well as the
    // number.
    EXPECT_EQ(defaults.action(InputTrigger{InputTrigger::Kind::mouse, 29, 0, {}}), std::nullopt);
    EXPECT_EQ(defaults.action(InputTrigger{InputTrigger::Kind::mouse, 23, shiftModifier, {}}), std::nullopt);
    // Validation would refuse this duplicate, but lookup does not depend on a valid profile; list
    // order settles it and copy, the earlier one, wins.
    const ShortcutProfile twice = profileOf({{ActionID::copy, key(7, 0, "X")}, {ActionID::move, key(7, 0, "Y")}});
    EXPECT_EQ(twice.action(key(7, 0, "other")), ActionID::copy);
}

TEST(ShortcutProfileJson, WritesEveryMemberInTheDocumentForm)
{
    // Indentation may change only the layout, so both forms are parsed again and must yield the
    // same members.
    for (bool indented : {false, true}) {
        const QJsonObject document = QJsonDocument::fromJson(ShortcutProfile::defaults().toJson(indented)).object();
        EXPECT_EQ(document.value("version").toInteger(), 1);
        const QJsonArray bindings = document.value("bindings").toArray();
        ASSERT_EQ(bindings.size(), 25);
        const QJsonObject first = bindings.at(0).toObject();
        EXPECT_EQ(first.value("action").toString(), QStringLiteral("rating5"));
        const QJsonObject trigger = first.value("trigger").toObject();
        EXPECT_EQ(trigger.value("kind").toString(), QStringLiteral("key"));
        EXPECT_EQ(trigger.value("code").toInteger(), 23);
        // 131072 is 0x20000, the shift value from the defaults, written as a JSON number and not
        // as text.
        EXPECT_EQ(trigger.value("modifiers").toInteger(), 131072);
        EXPECT_EQ(trigger.value("display").toString(), QStringLiteral("⇧5"));
        EXPECT_EQ(bindings.at(20).toObject().value("trigger").toObject().value("display").toString(), QStringLiteral("\u2212"));
    }

    ShortcutProfile custom = ShortcutProfile::defaults();
    custom.bindings.push_back({ActionID::labelNone, button(7, commandModifier | controlModifier)});
    // Values chosen to strain the round trip: UINT64_MAX fits neither a signed 64-bit integer nor
    // a double exactly, the code lies above the signed 16-bit range, and the text needs escapes
    // for its quote and backslash.
    custom.bindings.push_back({ActionID::move, key(0x8000 + 107, UINT64_MAX, "Tecla 107 \"\\ é")});
    auto back = ShortcutProfile::fromJson(custom.toJson());
    // The error is read only when the assertion fails, since the streamed message is not evaluated
    // otherwise; on success there is no error to describe.
    ASSERT_TRUE(back.ok()) << describe(back.error()).toStdString();
    expectSameBindings(*back, custom);
}

// Reading checks member presence, types and ranges, and leaves the profile rules to validated().
// Version 7 with a primary button therefore reads, while a version written as "1" does not.
TEST(ShortcutProfileJson, ReadsStrictlyWithoutValidating)
{
    // Placed ahead of a bad binding in one case, to show that a single unreadable binding refuses
    // the whole document instead of being skipped.
    const std::string good = documentBinding("copy", "mouse", 3, 0);
    // The numeric cases sit just outside what the fields can hold: 70000 is past the 16-bit
    // maximum of 65535, -1 cannot be unsigned, and 9223372036854775808 is one more than a signed
    // 64-bit integer takes. The nested and oversized documents are well-formed JSON and must still
    // end in an ordinary error.
    struct Case {
        const char* what;
        std::string json;
        bool readable;
    } cases[] = {
        {"minimal", R"({"version":1,"bindings":[]})", true},
        {"unknown members are ignored", R"({"version":1,"note":{"a":[1,2]},"bindings":[{"action":"copy","extra":0,"trigger":{"kind":"mouse","code":3,"modifiers":0,"display":"x","more":true}}]})", true},
        {"an invalid profile still reads", R"({"version":7,"bindings":[)" + documentBinding("copy", "mouse", 0, 0) + "]}", true},
        {"negative version reads", R"({"version":-1,"bindings":[]})", true},
        {"missing version", R"({"bindings":[]})", false},
        {"missing bindings", R"({"version":1})", false},
        {"version as text", R"({"version":"1","bindings":[]})", false},
        {"version as fraction", R"({"version":1.5,"bindings":[]})", false},
        {"version past 64 bits", R"({"version":9223372036854775808,"bindings":[]})", false},
        {"bindings as object", R"({"version":1,"bindings":{}})", false},
        {"binding as array", R"({"version":1,"bindings":[[]]})", false},
        {"unknown action", "{\"version\":1,\"bindings\":[" + documentBinding("Copy", "mouse", 3, 0) + "]}", false},
        {"action as number", R"({"version":1,"bindings":[{"action":8,"trigger":{"kind":"mouse","code":3,"modifiers":0,"display":""}}]})", false},
        {"missing trigger", R"({"version":1,"bindings":[{"action":"copy"}]})", false},
        {"trigger as string", R"({"version":1,"bindings":[{"action":"copy","trigger":"mouse 3"}]})", false},
        {"code 70000", "{\"version\":1,\"bindings\":[" + good + "," + documentBinding("move", "key", 70000, 0) + "]}", false},
        {"modifiers -1", "{\"version\":1,\"bindings\":[" + documentBinding("move", "key", 7, -1) + "]}", false},
        {"not an object", "[1]", false},
        {"not JSON", "version=1", false},
        {"deep nesting", "{\"version\":1,\"bindings\":[],\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
        {"oversized", "{\"version\":1,\"bindings\":[],\"x\":\"" + std::string(2 << 20, 'a') + "\"}", false},
    };
    for (const auto& c : cases) {
        const auto result = ShortcutProfile::fromJson(QByteArray::fromStdString(c.json));
        EXPECT_EQ(result.ok(), c.readable) << c.what << ": " << failureOf(result).toStdString();
        if (!result.ok()) {
            // Unreadable documents give a SystemError, whereas a broken profile rule gives a
            // WorkflowError; callers can rely on the type to tell the two apart.
            EXPECT_TRUE(std::holds_alternative<SystemError>(result.error())) << c.what;
            EXPECT_TRUE(failureOf(result).startsWith(QStringLiteral("No se pudo leer el perfil de atajos: "))) << c.what;
        }
    }
}

// The parser's own text is English; the refusal says in Spanish where the text stops being
// JSON, as line and column, and names the file when it came from one.
TEST(ShortcutProfileJson, TextThatIsNotJsonIsPlacedInOurOwnWords)
{
    // Lines and columns count from 1. In the three-line case two spaces, "bindings", a colon, a
    // space and the bracket fill columns 1 to 15, so the comma is at 16. Text cut short is placed
    // one past its end: 13 characters give column 14. For the bad byte at column 25 the reported
    // column is the next one, 26. A document of mere whitespace gets its own message without a
    // place.
    const struct {
        const char* what;
        std::string json;
        const char* failure;
    } cases[] = {
        {"a word", "version=1", "el texto no es JSON válido (línea 1, columna 1)"},
        {"a stray comma on the third line", "{\n  \"version\": 1,\n  \"bindings\": [,]\n}",
         "el texto no es JSON válido (línea 3, columna 16)"},
        {"cut short", "{\"version\": 1", "el texto no es JSON válido (línea 1, columna 14)"},
        {"bytes that are not UTF-8 in a text", "{\"version\": 1, \"x\": \"caf\xe9\"}",
         "el texto no es JSON válido (línea 1, columna 26)"},
        {"nothing but spaces", " \n ", "el documento está vacío"},
    };
    for (const auto& c : cases) {
        const auto bare = ShortcutProfile::fromJson(QByteArray::fromStdString(c.json));
        EXPECT_EQ(failureOf(bare), QStringLiteral("No se pudo leer el perfil de atajos: ") + QString::fromUtf8(c.failure))
            << c.what;
        // Passing a name changes only the opening of the message, which then says which file it
        // was; the reason after the colon stays the same.
        const auto named = ShortcutProfile::fromStoredJson(QByteArray::fromStdString(c.json), QStringLiteral("a.json"));
        EXPECT_EQ(failureOf(named),
                  QStringLiteral("No se pudo leer el perfil de atajos de a.json: ") + QString::fromUtf8(c.failure))
            << c.what;
    }
}

// fromStoredJson reads, validates and restores the basic bindings, and the limit of 200 applies to
// the restored list. At most 175 additional bindings therefore fit, although 200 of them would be
// valid as stored.
TEST(ShortcutProfileJson, AStoredDocumentIsRefusedWhenRestoringWouldPassTheLimit)
{
    // Basic triggers in the document are absorbed by the restored ones: 25 + 175 stored stays 200.
    // With 3 basics and 180 additional only 183 are stored, but restoring gives 25 + 180 = 205,
    // which is refused.
    struct Case {
        const char* what;
        QByteArray json;
        const char* failure; // empty: accepted
        // Read only for accepted documents; the 0 in refused rows is never compared.
        std::size_t bindings;
    } cases[] = {
        {"175 additional bindings fill the profile", storedDocument(175), "", 200},
        {"176 additional bindings", storedDocument(176), incompatible, 0},
        {"200 additional bindings", storedDocument(200), incompatible, 0},
        {"basic bindings stored with them do not count twice", storedDocument(175, 25), "", 200},
        {"a few basics and 180 additional", storedDocument(180, 3), incompatible, 0},
        {"an invalid stored profile", QByteArray("{\"version\":2,\"bindings\":[]}"), incompatible, 0},
        {"a stored duplicate", QByteArray::fromStdString("{\"version\":1,\"bindings\":[" + documentBinding("copy", "mouse", 3, 0)
                                                         + "," + documentBinding("move", "mouse", 3, 0, "dup") + "]}"),
         "Atajo duplicado: dup", 0},
    };
    for (const auto& c : cases) {
        const auto result = ShortcutProfile::fromStoredJson(c.json);
        EXPECT_EQ(failureOf(result), QString::fromUtf8(c.failure)) << c.what;
        if (result.ok()) {
            EXPECT_EQ(result->bindings.size(), c.bindings) << c.what;
            ShortcutProfile basics = *result;
            // The first 25 must equal the defaults even where the document stored them with "x" as
            // their text.
            basics.bindings.resize(25);
            expectSameBindings(basics, ShortcutProfile::defaults());
        } else {
            EXPECT_TRUE(isWorkflowError(result.error(), WorkflowError::Kind::invalid)) << c.what;
        }
    }

    // A basic trigger stored for another action goes back to its own action.
    const auto stolen = ShortcutProfile::fromStoredJson(
        QByteArray::fromStdString("{\"version\":1,\"bindings\":[" + documentBinding("copy", "key", 123, 0) + "]}"));
    ASSERT_TRUE(stolen.ok());
    // 25 and not 26: the stored copy binding is dropped, not kept behind the restored one.
    EXPECT_EQ(stolen->bindings.size(), 25u);
    EXPECT_EQ(stolen->action(key(123)), ActionID::previous);
    // Unreadable documents keep the decoder's error.
    const auto unreadable = ShortcutProfile::fromStoredJson("{");
    ASSERT_FALSE(unreadable.ok());
    EXPECT_TRUE(std::holds_alternative<SystemError>(unreadable.error()));
}
