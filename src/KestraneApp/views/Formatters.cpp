#include "views/Formatters.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace kestrane::app {

namespace {

// One decimal with a comma, as Spanish writes it; no grouping (plain decimal digits).
QString oneDecimal(double value)
{
    const double rounded = std::round(value * 10.0) / 10.0;
    if (rounded == std::floor(rounded))
        return QString::number(qint64(rounded));
    return QString::number(rounded, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

int truncatedPercent(double zoom)
{
    if (!std::isfinite(zoom))
        return 0;
    // A tiny epsilon keeps 0.29 * 100 = 28.999... at 29 without rounding 2/3 up to 67.
    return int(std::trunc(zoom * 100.0 + 1e-9));
}

} // namespace

QString formatFileSize(std::int64_t bytes)
{
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    while (value >= 999.95 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    const QString number = unit == 0 ? QString::number(qint64(std::round(value))) : oneDecimal(value);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString formatUtcDate(double secondsSince1970)
{
    if (!std::isfinite(secondsSince1970))
        return QString();
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(secondsSince1970)) * 1000, QTimeZone::utc());
    return date.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString formatZoomReadout(double zoom)
{
    if (zoom == 0.0)
        return QStringLiteral("Ajustar a la ventana");
    return QString::number(truncatedPercent(zoom)) + QStringLiteral("% de los píxeles de la vista previa");
}

QString formatZoomPercent(double zoom)
{
    if (zoom == 0.0)
        return QStringLiteral("Ajustar");
    return QString::number(truncatedPercent(zoom)) + QStringLiteral(" %");
}

} // namespace kestrane::app
