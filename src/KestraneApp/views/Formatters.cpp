#include "views/Formatters.h"

#include <QDateTime>
#include <QTimeZone>

#include <array>
#include <cmath>

namespace kestrane::app {

namespace {

struct SizeUnit {
    const char* name;
    int fractionDigits; // file browsers show whole KB, tenths of MB and hundredths above
};

// Index k divides by 1000^k.
constexpr std::array<SizeUnit, 7> sizeUnits = {{
    {"bytes", 0}, {"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2},
}};

__int128 power10(int exponent)
{
    __int128 value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// magnitude / 1000^unit in units of 10^-digits, rounded half away from zero, in exact integers.
__int128 scaledRounded(__int128 magnitude, int unit, int digits)
{
    const __int128 divisor = power10(3 * unit);
    const __int128 numerator = magnitude * power10(digits);
    return (numerator + divisor / 2) / divisor;
}

QString decimalText(__int128 scaled, int digits)
{
    const __int128 unit = power10(digits);
    QString text = QString::number(qint64(scaled / unit));
    qint64 fraction = qint64(scaled % unit);
    int shown = digits;
    while (shown > 0 && fraction % 10 == 0) { // trailing zeros are not written
        fraction /= 10;
        --shown;
    }
    if (shown > 0)
        text += QLatin1Char(',') + QString::number(fraction).rightJustified(shown, QLatin1Char('0'));
    return text;
}

int truncatedPercent(double zoom)
{
    if (!std::isfinite(zoom) || std::fabs(zoom) > 1e6)
        return 0;
    // A tiny nudge keeps 0.29 * 100 = 28.999... at 29 without rounding 2/3 up to 67.
    const double percent = zoom * 100.0;
    return int(std::trunc(percent + std::copysign(1e-9, percent)));
}

} // namespace

QString formatFileSize(std::int64_t bytes)
{
    if (bytes == 0)
        return QStringLiteral("Cero KB");
    const bool negative = bytes < 0;
    const __int128 magnitude = negative ? -__int128(bytes) : __int128(bytes);
    QString text;
    if (magnitude < 1000) {
        text = QString::number(qint64(magnitude)) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    } else {
        std::size_t unit = 1;
        while (unit + 1 < sizeUnits.size() && magnitude >= power10(3 * int(unit + 1)))
            ++unit;
        __int128 scaled = scaledRounded(magnitude, int(unit), sizeUnits[unit].fractionDigits);
        // Rounding up to 1000 of a unit is written as 1 of the next one (999,999 bytes: "1 MB").
        if (scaled >= 1000 * power10(sizeUnits[unit].fractionDigits) && unit + 1 < sizeUnits.size()) {
            ++unit;
            scaled = scaledRounded(magnitude, int(unit), sizeUnits[unit].fractionDigits);
        }
        text = decimalText(scaled, sizeUnits[unit].fractionDigits) + QLatin1Char(' ') +
               QLatin1String(sizeUnits[unit].name);
    }
    return negative ? QLatin1Char('-') + text : text;
}

QString formatUtcDate(double secondsSince1970)
{
    // Beyond ±3 million years QDateTime has no date, and the millisecond count would overflow.
    if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 1e14)
        return QString();
    const QDateTime date =
        QDateTime::fromMSecsSinceEpoch(qint64(std::floor(secondsSince1970)) * 1000, QTimeZone::utc());
    return date.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString formatZoomReadout(double zoom)
{
    if (zoom == 0.0)
        return QStringLiteral("Ajustar a la ventana");
    return QString::number(truncatedPercent(zoom)) + QStringLiteral("% de los píxeles de la vista previa");
}

} // namespace kestrane::app
