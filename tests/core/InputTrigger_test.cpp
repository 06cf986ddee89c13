/*
 * Pins the values that shortcut profiles are built from: the list of actions with their raw names
 * and titles, and the input trigger with its equality, hashing, modifier symbols and JSON form.
 * The action tests walk allActionIDs, so enum order, raw names and the reverse lookup have to
 * agree. The trigger tests treat kind, code and modifiers as identity and the display text as
 * decoration. The JSON tests write triggers and read them back, then feed the reader malformed
 * input that it must refuse with an error instead of converting.
 */
#include "shortcuts/ActionID.h"
#include "records/Errors.h"
#include "shortcuts/InputTrigger.h"
#include "records/SessionMark.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <unordered_set>

using namespace kestrane;

namespace {

// Builds a key trigger. The display text may be left out, since it plays no part in equality.
InputTrigger key(std::uint16_t code, std::uint64_t modifiers, const char* display = "")
{
    return {InputTrigger::Kind::key, code, modifiers, QString::fromUtf8(display)};
}

} // namespace

// Raw names and enum order are both fixed here, so renaming, inserting or reordering an action
// fails this test until the table is changed to match.
TEST(ActionID, HasItsTwentyEightCasesWithRawValuesAndTitles)
{
    // Rows must stand in the order of the enum, because the loop pairs them with allActionIDs by
    // position.
    const std::pair<const char*, const char*> expected[] = {
        {"next", "Foto siguiente"},
        {"previous", "Foto anterior"},
        {"openFolder", "Abrir carpeta"},
        {"reload", "Actualizar carpeta"},
        {"save", "Guardar XMP"},
        {"sheet", "Alternar hoja de contactos"},
        {"preview", "Abrir vista previa"},
        {"selectAll", "Seleccionar todas las fotos filtradas"},
        {"copy", "Copiar selecci\u00f3n\u2026"},
        {"move", "Mover selecci\u00f3n\u2026"},
        {"clearMarks", "Quitar estrellas y color"},
        {"rating0", "Quitar estrellas"},
        {"rating1", "1 estrella"},
        {"rating2", "2 estrellas"},
        {"rating3", "3 estrellas"},
        {"rating4", "4 estrellas"},
        {"rating5", "5 estrellas"},
        {"labelNone", "Quitar color"},
        {"labelRed", "Etiqueta roja"},
        {"labelYellow", "Etiqueta amarilla"},
        {"labelGreen", "Etiqueta verde"},
        {"labelBlue", "Etiqueta azul"},
        {"labelPurple", "Etiqueta morada"},
        {"focus", "Activar / desactivar el resaltado"},
        {"fit", "Ajustar a la ventana"},
        {"actual", "Zoom al 100%"},
        {"zoomIn", "Acercar"},
        {"zoomOut", "Alejar"},
    };
    // Has to stop the test on a mismatch, since the loop uses one index for both lists and could
    // otherwise run past the shorter one.
    ASSERT_EQ(allActionIDs.size(), std::size(expected));
    for (std::size_t i = 0; i < allActionIDs.size(); ++i) {
        const ActionID action = allActionIDs[i];
        // Enum values must run from 0 without gaps, so that an action's number is also its
        // position in the list.
        EXPECT_EQ(static_cast<std::size_t>(action), i);
        EXPECT_EQ(rawValue(action), QLatin1String(expected[i].first));
        EXPECT_EQ(title(action), QString::fromUtf8(expected[i].second));
        EXPECT_EQ(actionIDFromRawValue(QLatin1String(expected[i].first)), action);
    }
    // The lookup is exact: a different case, a trailing space or a null string gives no action.
    EXPECT_EQ(actionIDFromRawValue(QStringLiteral("Rating3")), std::nullopt);
    EXPECT_EQ(actionIDFromRawValue(QStringLiteral("rating3 ")), std::nullopt);
    EXPECT_EQ(actionIDFromRawValue(QString()), std::nullopt);
}

// Raw names are more than labels here: the star count and the colour have to be recoverable from
// their endings.
TEST(ActionID, RawValuesCarryTheStarsAndLabelsTheLibraryDerives)
{
    for (ActionID action : allActionIDs) {
        const QString raw = rawValue(action);
        if (raw.startsWith(QLatin1String("rating"))) {
            bool isNumber = false;
            // Skips the six letters of "rating", so "rating5" leaves "5". The flag is needed
            // because toInt returns 0 on failure, which would otherwise pass as a valid count of
            // no stars.
            const int stars = raw.mid(6).toInt(&isNumber);
            EXPECT_TRUE(isNumber && stars >= 0 && stars <= 5) << raw.toStdString();
        } else if (raw.startsWith(QLatin1String("label"))) {
            // Skips the five letters of "label" and lowers the rest, so "labelPurple" is looked up
            // as "purple". "labelNone" goes the same way, so "none" has to be a known label too.
            EXPECT_TRUE(sessionLabelFromRawValue(raw.mid(5).toLower()).has_value()) << raw.toStdString();
        }
    }
}

// Two triggers that are equal must also hash alike, or hashed containers would store the same
// shortcut twice.
TEST(InputTrigger, EqualityAndHashIgnoreTheDisplayText)
{
    const InputTrigger shown = key(31, commandModifier, "⌘O");
    const InputTrigger blank = key(31, commandModifier);
    EXPECT_EQ(shown, blank);
    EXPECT_EQ(qHash(shown), qHash(blank));
    // A seeded hash must leave out the display text as well, because QSet hashes with a seed of
    // its own.
    EXPECT_EQ(qHash(shown, 17), qHash(blank, 17));
    EXPECT_EQ(std::hash<InputTrigger>{}(shown), std::hash<InputTrigger>{}(blank));

    // Each of these differs from the first trigger in kind, code or modifiers but keeps the same
    // text, so equal text must not make them equal.
    const InputTrigger others[] = {
        {InputTrigger::Kind::mouse, 31, commandModifier, QStringLiteral("⌘O")},
        key(32, commandModifier, "⌘O"),
        key(31, commandModifier | shiftModifier, "⌘O"),
        key(31, 0, "⌘O"),
    };
    for (const auto& other : others)
        EXPECT_FALSE(other == shown) << other.code << " " << other.modifiers;

    // The first two collapse into one entry and the mouse trigger stays apart, which leaves 2.
    QSet<InputTrigger> set{shown, blank, others[0]};
    EXPECT_EQ(set.size(), 2);
    std::unordered_set<InputTrigger> standard{shown, blank};
    EXPECT_EQ(standard.size(), 1u);
}

// The order of the symbols is fixed and does not follow the numeric order of the bits: shift is
// the lowest of the four, yet it is shown third.
TEST(InputTrigger, ModifierSymbolsAlwaysReadControlOptionShiftCommand)
{
    struct Case {
        std::uint64_t modifiers;
        const char* symbols;
    } cases[] = {{0, ""},
                 {commandModifier | shiftModifier | optionModifier | controlModifier, "⌃⌥⇧⌘"},
                 {commandModifier | controlModifier, "⌃⌘"},
                 {shiftModifier | optionModifier, "⌥⇧"},
                 {shiftModifier | 0x10000 | 0x800000, "⇧"}}; // caps lock and function bits show nothing
    for (const auto& c : cases)
        EXPECT_EQ(modifierSymbols(c.modifiers), QString::fromUtf8(c.symbols)) << c.modifiers;
}

// Checks the written form with Qt's own parser and then the round trip through
// inputTriggerFromJson, so a mistake shared by writer and reader would still show.
TEST(InputTriggerJson, WritesTheFourMembers)
{
    // The last trigger holds the largest code and the largest modifier word, to catch narrowing or
    // a signed conversion on the way through.
    const InputTrigger triggers[] = {key(23, shiftModifier, "⇧5"),
                                     {InputTrigger::Kind::mouse, 3, commandModifier, QStringLiteral("⌘Ratón 4")},
                                     key(65535, UINT64_MAX, "")};
    for (const auto& trigger : triggers) {
        const QJsonObject object = QJsonDocument::fromJson(toJson(trigger)).object();
        EXPECT_EQ(object.size(), 4);
        EXPECT_EQ(object.value(QLatin1String("kind")).toString(), rawValue(trigger.kind));
        EXPECT_EQ(object.value(QLatin1String("code")).toInteger(), trigger.code);
        EXPECT_EQ(object.value(QLatin1String("display")).toString(), trigger.display);

        auto back = inputTriggerFromJson(toJson(trigger));
        // The error text is added to the failure message, and the test stops because the lines
        // below read the parsed value.
        ASSERT_TRUE(back.ok()) << describe(back.error()).toStdString();
        EXPECT_EQ(back->kind, trigger.kind);
        EXPECT_EQ(back->code, trigger.code);
        // This compares all 64 bits, which works because the value comes from the project's reader
        // and not from a QJsonDocument number.
        EXPECT_EQ(back->modifiers, trigger.modifiers);
        EXPECT_EQ(back->display, trigger.display);
    }
    // QJsonDocument keeps numbers as doubles: check the large word on the text itself.
    EXPECT_TRUE(toJson(key(1, UINT64_MAX)).contains("\"modifiers\":18446744073709551615"));
    // Shift is 0x20000, or 131072, small enough for a double to hold exactly, so the Qt parser can
    // check this one.
    EXPECT_EQ(QJsonDocument::fromJson(toJson(key(23, shiftModifier))).object().value("modifiers").toInteger(),
              131072);
}

// The reader must refuse a value it cannot represent exactly, never round, wrap or convert it.
TEST(InputTriggerJson, ReadsStrictly)
{
    // Members may come in any order and unknown ones are ignored, but each of the four is required
    // with its exact type. Codes run from 0 to 65535 and modifiers from 0 to 2^64 - 1, so
    // 18446744073709551616 is one too many. A number with a decimal point is refused even when it
    // is whole, as in 23.0, and text after the closing brace spoils the document.
    struct Case {
        const char* json;
        bool readable;
    } cases[] = {
        {R"({"kind":"key","code":23,"modifiers":131072,"display":"⇧5"})", true},
        {R"({"display":"x","modifiers":0,"code":0,"kind":"mouse","extra":[1,{"a":null}]})", true},
        {R"({"kind":"key","code":65535,"modifiers":18446744073709551615,"display":""})", true},
        {R"({"kind":"key","code":70000,"modifiers":0,"display":""})", false},  // would narrow to 4464
        {R"({"kind":"key","code":65536,"modifiers":0,"display":""})", false},
        {R"({"kind":"key","code":-1,"modifiers":0,"display":""})", false},
        {R"({"kind":"key","code":1,"modifiers":-1,"display":""})", false},   // would become 2^64 - 1
        {R"({"kind":"key","code":1,"modifiers":18446744073709551616,"display":""})", false},
        {R"({"kind":"key","code":23.0,"modifiers":0,"display":""})", false},
        {R"({"kind":"key","code":23.5,"modifiers":0,"display":""})", false},
        {R"({"kind":"key","code":"23","modifiers":0,"display":""})", false},
        {R"({"kind":"key","code":true,"modifiers":0,"display":""})", false},
        {R"({"kind":"key","code":1,"modifiers":0,"display":null})", false},
        {R"({"kind":"Key","code":1,"modifiers":0,"display":""})", false},
        {R"({"kind":"button","code":1,"modifiers":0,"display":""})", false},
        {R"({"kind":1,"code":1,"modifiers":0,"display":""})", false},
        {R"({"code":1,"modifiers":0,"display":""})", false},
        {R"({"kind":"key","modifiers":0,"display":""})", false},
        {R"({"kind":"key","code":1,"display":""})", false},
        {R"({"kind":"key","code":1,"modifiers":0})", false},
        {R"([{"kind":"key","code":1,"modifiers":0,"display":""}])", false},
        {R"({"kind":"key","code":1,"modifiers":0,"display":""} trailing)", false},
        {"", false},
        {"{\"kind\":\"key\",\"code\":1,\"modifiers\":0,\"display\":\"\xff\"}", false}, // not UTF-8
    };
    for (const auto& c : cases) {
        auto result = inputTriggerFromJson(QByteArray(c.json));
        EXPECT_EQ(result.ok(), c.readable) << c.json;
        // The error may be read only when parsing failed, so rows that parse skip these checks.
        if (!result.ok()) {
            EXPECT_TRUE(std::holds_alternative<SystemError>(result.error())) << c.json;
            // Only the start of the message is compared; what follows the colon is free to differ
            // from one cause to another.
            EXPECT_TRUE(describe(result.error()).startsWith(QStringLiteral("No se pudo leer el perfil de atajos: ")));
        }
    }
}
