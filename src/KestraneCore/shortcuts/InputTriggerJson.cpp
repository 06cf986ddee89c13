/*
 * Checks and converts JSON for the trigger and profile decoders. Bytes pass through
 * parseDocument() first, which bounds size and nesting before the parser runs; the member
 * functions then fetch one value each and check its type and range. Every refusal goes through
 * fail(), which throws DecodeFailure with a text that names the path of the value, and
 * decodeError() wraps such a text for the caller.
 */
#include "shortcuts/InputTriggerJson.h"

#include <algorithm>
#include <cerrno>

namespace kestrane::json_detail {

namespace {

// Far above what a profile of 200 bindings needs; keeps a hostile import small.
constexpr qsizetype maximumDocumentBytes = 1 << 20;
// A profile nests four deep; unknown members may add a little.
constexpr int maximumNesting = 64;

// Being noreturn, it lets parseDocument() end its catch branches without a return value.
[[noreturn]] void fail(const std::string& text)
{
    throw DecodeFailure(text);
}

// Rejects deep nesting before the parser builds it: the parser's tree and
// its destruction would otherwise grow with it.
void checkNesting(const QByteArray& bytes)
{
    // Only depth is counted, not whether bracket kinds match. A stray closer can take the count
    // below zero, but the parser stops at that same closer, so nothing deeper is built.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : bytes) {
        if (inString) {
            // Brackets inside strings do not nest. In "a\"[" the escaped quote leaves the string
            // open, so the bracket after it is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 64th open bracket still passes and the 65th fails.
            if (++depth > maximumNesting)
                fail("el documento está anidado demasiado hondo");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// Where a byte offset lies, as a person counts in an editor: line and column from 1.
std::string placeOf(const QByteArray& bytes, std::size_t offset)
{
    const std::size_t end = std::min<std::size_t>(offset, static_cast<std::size_t>(bytes.size()));
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (bytes[static_cast<qsizetype>(i)] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "línea " + std::to_string(line) + ", columna " + std::to_string(end - lineStart + 1);
}

} // namespace

// An empty parent stands for the document itself, so its members get no leading dot.
std::string memberPath(const std::string& parent, const std::string& member)
{
    return parent.empty() ? member : parent + "." + member;
}

nlohmann::json parseDocument(const QByteArray& bytes)
{
    // Size is checked first, so the nesting scan and the parser both work on at most 1048576
    // bytes.
    if (bytes.size() > maximumDocumentBytes)
        fail("el documento es demasiado grande");
    checkNesting(bytes);
    // The parser's own texts are English; ours say where the text stops being JSON.
    if (bytes.trimmed().isEmpty())
        fail("el documento está vacío");
    // The parse_error handler must come before the one for its base class, which would otherwise
    // catch it and lose the position.
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::parse_error& error) {
        // `byte` counts from 1 and names the character at which parsing failed.
        fail("el texto no es JSON válido (" + placeOf(bytes, error.byte > 0 ? error.byte - 1 : 0) + ")");
    } catch (const nlohmann::json::exception&) {
        fail("el texto no es JSON válido");
    }
}

void requireObject(const nlohmann::json& value, const std::string& path)
{
    if (!value.is_object())
        fail((path.empty() ? std::string("el documento") : path) + " no es un objeto");
}

// The reference points into object, so the document must outlive it; objectMember() and
// arrayMember() pass the same reference on.
const nlohmann::json& member(const nlohmann::json& object, const char* name, const std::string& path)
{
    const auto found = object.find(name);
    if (found == object.end())
        fail("falta " + memberPath(path, name));
    return *found;
}

const nlohmann::json& objectMember(const nlohmann::json& object, const char* name, const std::string& path)
{
    const auto& value = member(object, name, path);
    requireObject(value, memberPath(path, name));
    return value;
}

const nlohmann::json& arrayMember(const nlohmann::json& object, const char* name, const std::string& path)
{
    const auto& value = member(object, name, path);
    if (!value.is_array())
        fail(memberPath(path, name) + " no es una lista");
    return value;
}

QString stringMember(const nlohmann::json& object, const char* name, const std::string& path)
{
    const auto& value = member(object, name, path);
    if (!value.is_string())
        fail(memberPath(path, name) + " no es un texto");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::int64_t signedMember(const nlohmann::json& object, const char* name, const std::string& path)
{
    const auto& value = member(object, name, path);
    // The parser stores non-negative integers as unsigned, so they need their own upper check:
    // 9223372036854775808 is refused here instead of turning negative in the cast. Negative
    // integers fall through to the last return.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(INT64_MAX))
            fail(memberPath(path, name) + " está fuera de rango");
        return static_cast<std::int64_t>(number);
    }
    if (!value.is_number_integer())
        fail(memberPath(path, name) + " no es un número entero");
    return value.get<std::int64_t>();
}

std::uint64_t unsignedMember(const nlohmann::json& object, const char* name, const std::string& path,
                             std::uint64_t maximum)
{
    // With a maximum of 65535, 23.7 is refused as not an integer, while -1 and 65536 are refused
    // as out of range.
    const auto& value = member(object, name, path);
    if (!value.is_number_integer())
        fail(memberPath(path, name) + " no es un número entero");
    // Negative integers are number_integer, never number_unsigned.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > maximum)
        fail(memberPath(path, name) + " está fuera de rango");
    return value.get<std::uint64_t>();
}

InputTrigger decodeTrigger(const nlohmann::json& object, const std::string& path)
{
    requireObject(object, path);
    InputTrigger trigger;
    const auto kind = inputTriggerKindFromRawValue(stringMember(object, "kind", path));
    if (!kind)
        fail(memberPath(path, "kind") + " no es \"key\" ni \"mouse\"");
    trigger.kind = *kind;
    // The maximum passed here is what makes the narrowing cast lossless. Modifiers take the full
    // 64 bits: bits outside triggerModifierMask are kept and count in comparisons.
    trigger.code = static_cast<std::uint16_t>(unsignedMember(object, "code", path, UINT16_MAX));
    trigger.modifiers = unsignedMember(object, "modifiers", path, UINT64_MAX);
    trigger.display = stringMember(object, "display", path);
    return trigger;
}

nlohmann::ordered_json encodeTrigger(const InputTrigger& trigger)
{
    // ordered_json keeps insertion order, so these assignments fix the order of the members in the
    // output.
    nlohmann::ordered_json object;
    object["kind"] = rawValue(trigger.kind).toStdString();
    object["code"] = trigger.code;
    object["modifiers"] = trigger.modifiers;
    object["display"] = trigger.display.toStdString();
    return object;
}

EngineError decodeError(const std::string& text, const QString& source)
{
    const QString subject = source.isEmpty() ? QStringLiteral("el perfil de atajos")
                                             : QStringLiteral("el perfil de atajos de ") + source;
    // The refusal texts hold accented Spanish and are UTF-8 bytes, hence fromUtf8.
    return SystemError::withMessage(EINVAL, QStringLiteral("No se pudo leer ") + subject + QStringLiteral(": ")
                                                + QString::fromUtf8(text.data(), qsizetype(text.size())));
}

} // namespace kestrane::json_detail
