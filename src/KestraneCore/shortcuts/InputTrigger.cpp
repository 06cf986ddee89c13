/*
 * Turns triggers and their parts into display symbols, a hash value and compact JSON, and reads
 * JSON back into triggers. The strings for the two kinds serve both the stored form and the hash.
 * JSON work goes to the json_detail helpers, whose DecodeFailure is caught here, so callers get a
 * Result instead of an exception.
 */
#include "shortcuts/InputTrigger.h"
#include "shortcuts/InputTriggerJson.h"

namespace kestrane {

QString rawValue(InputTrigger::Kind kind)
{
    return kind == InputTrigger::Kind::mouse ? QStringLiteral("mouse") : QStringLiteral("key");
}

std::optional<InputTrigger::Kind> inputTriggerKindFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("key"))
        return InputTrigger::Kind::key;
    if (raw == QLatin1String("mouse"))
        return InputTrigger::Kind::mouse;
    return std::nullopt;
}

QString modifierSymbols(std::uint64_t modifiers)
{
    QString symbols;
    if (modifiers & controlModifier)
        symbols += QChar(0x2303);
    if (modifiers & optionModifier)
        symbols += QChar(0x2325);
    if (modifiers & shiftModifier)
        symbols += QChar(0x21E7);
    if (modifiers & commandModifier)
        symbols += QChar(0x2318);
    return symbols;
}

std::size_t qHash(const InputTrigger& trigger, std::size_t seed) noexcept
{
    // The display text stays out, as in operator==: two triggers that compare equal but show
    // different texts must hash alike, or QSet would miss duplicates.
    return qHashMulti(seed, rawValue(trigger.kind), trigger.code, quint64(trigger.modifiers));
}

QByteArray toJson(const InputTrigger& trigger)
{
    return QByteArray::fromStdString(
        json_detail::encodeTrigger(trigger).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Result<InputTrigger> inputTriggerFromJson(const QByteArray& json)
{
    try {
        return json_detail::decodeTrigger(json_detail::parseDocument(json), "trigger");
    } catch (const json_detail::DecodeFailure& failure) {
        return json_detail::decodeError(failure.what());
    }
}

} // namespace kestrane
