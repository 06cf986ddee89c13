#include "views/HeaderLayout.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace kestrane::app {

namespace {

double clampHeight(double height)
{
    if (!std::isfinite(height))
        return defaultHeaderHeight;
    return std::clamp(height, minimumHeaderHeight, maximumHeaderHeight);
}

} // namespace

double headerHeightForDrag(std::optional<double> startHeight, double translation)
{
    const double start = startHeight && std::isfinite(*startHeight) ? *startHeight : defaultHeaderHeight;
    if (!std::isfinite(translation))
        return clampHeight(start);
    return clampHeight(start + translation);
}

double headerHeightIncremented(double height)
{
    return std::isfinite(height) ? std::min(height + headerAccessibilityStep, maximumHeaderHeight) : defaultHeaderHeight;
}

double headerHeightDecremented(double height)
{
    return std::isfinite(height) ? std::max(height - headerAccessibilityStep, minimumHeaderHeight) : defaultHeaderHeight;
}

double storedHeaderHeight(const QVariant& stored)
{
    if (!stored.isValid())
        return defaultHeaderHeight;
    bool ok = false;
    const double value = stored.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < minimumHeaderHeight || value > maximumHeaderHeight)
        return defaultHeaderHeight;
    return value;
}

bool bannerShowsHeadline(double width) { return width > 340; }
int bannerHeadlineSize(double width) { return width > 600 ? 14 : 11; }
bool bannerShowsCallToActionCapsule(double width) { return width > 540; }

HeaderLayout::HeaderLayout(QObject* parent) : QObject(parent)
{
    m_headerHeight = storedHeaderHeight(QSettings().value(settingsKey));
}

void HeaderLayout::setHeaderHeight(double value)
{
    if (value != m_headerHeight) {
        m_headerHeight = value;
        QSettings settings;
        settings.setValue(settingsKey, value);
        settings.sync();
    }
    emit headerHeightChanged();
}

double HeaderLayout::dragChanged(double startHeight, double translation)
{
    const double start = std::isfinite(startHeight) ? startHeight : m_headerHeight;
    setHeaderHeight(headerHeightForDrag(start, translation));
    return start;
}

QString HeaderLayout::accessibleValue() const
{
    return std::isfinite(m_headerHeight) ? QString::number(qint64(std::trunc(m_headerHeight))) : QString();
}

} // namespace kestrane::app
