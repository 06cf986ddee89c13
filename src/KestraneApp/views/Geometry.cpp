#include "views/Geometry.h"

#include <algorithm>
#include <cmath>

namespace kestrane::app {

namespace {

// max/min that never hand back NaN: a value that is not finite loses to the other one.
double finiteMax(double value, double floor) { return std::isfinite(value) ? std::max(value, floor) : floor; }
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

double clampedCoordinate(double value, double maximum)
{
    const double upper = finiteMax(maximum, 0);
    return std::clamp(finiteOr(value, 0), 0.0, upper);
}

} // namespace

GridLayout contactSheetGrid(double viewWidth)
{
    const double available = finiteOr(viewWidth, 0) - 2 * sheetMargin;
    if (available < sheetMinimumColumn)
        return {1, sheetMinimumColumn};
    const int columns = std::max(1, int((available + sheetColumnSpacing) / (sheetMinimumColumn + sheetColumnSpacing)));
    const double width = (available - (columns - 1) * sheetColumnSpacing) / columns;
    return {columns, std::min(width, sheetMaximumColumn)};
}

QSizeF filmstripThumbnail(double stripHeight)
{
    const double h = finiteMax(stripHeight - 48, 48);
    return {1.5 * h, h};
}

double verticalFilmstripInset(double stripHeight) { return finiteMax(stripHeight * 0.5 - 75, 0); }

double fitScale(QSizeF viewport, QSizeF image)
{
    const double widthRatio = (viewport.width() - 24) / image.width();
    const double heightRatio = (viewport.height() - 24) / image.height();
    if (std::isnan(widthRatio) || std::isnan(heightRatio))
        return widthRatio;
    return std::min(widthRatio, heightRatio);
}

double drawingScale(QSizeF viewport, QSizeF image, double zoom, double displayScale)
{
    if (zoom == 0 || !std::isfinite(zoom))
        return finiteMax(fitScale(viewport, image), 0.01);
    const double scale = std::isfinite(displayScale) && displayScale > 0 ? displayScale : 1;
    return zoom / scale;
}

QSizeF documentSize(QSizeF viewport, QSizeF image, double scale)
{
    const double width = finiteMax(viewport.width(), 0);
    const double height = finiteMax(viewport.height(), 0);
    return {finiteMax(image.width() * scale, width), finiteMax(image.height() * scale, height)};
}

QPointF recentredOrigin(QSizeF document, QSizeF content)
{
    const double x = (document.width() - content.width()) * 0.5;
    const double y = (document.height() - content.height()) * 0.5;
    return {finiteMax(x, 0), finiteMax(y, 0)};
}

QPointF pannedOrigin(QPointF origin, QPointF handDelta, QSizeF document, QSizeF content)
{
    return {clampedCoordinate(origin.x() - finiteOr(handDelta.x(), 0), document.width() - content.width()),
            clampedCoordinate(origin.y() - finiteOr(handDelta.y(), 0), document.height() - content.height())};
}

double pinchZoom(double zoom, double displayScale, double fitScale, double magnification)
{
    const double base = zoom != 0 ? zoom : displayScale * fitScale;
    const double product = base * magnification;
    if (std::isnan(product))
        return 0.1;
    return std::clamp(product, 0.1, 4.0);
}

} // namespace kestrane::app
