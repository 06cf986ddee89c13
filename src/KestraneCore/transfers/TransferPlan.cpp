/*
 * Turns a transfer kind into its stored word and back, and a plan's id into the text that names
 * its folders.
 */
#include "transfers/TransferPlan.h"

namespace kestrane {

QString rawValue(TransferKind kind)
{
    return kind == TransferKind::copy ? QStringLiteral("copy") : QStringLiteral("move");
}

std::optional<TransferKind> transferKindFromRawValue(const QString& text)
{
    // Exact match: "Copy" gives nothing.
    if (text == QLatin1String("copy"))
        return TransferKind::copy;
    if (text == QLatin1String("move"))
        return TransferKind::move;
    return std::nullopt;
}

QString TransferPlan::idText() const
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace kestrane
