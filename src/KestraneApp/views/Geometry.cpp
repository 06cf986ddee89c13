/*
 * Turns view sizes, scroll positions and input deltas into grid cells, drawing scales and scroll
 * origins. For the large preview, fitScale feeds drawingScale, whose scale feeds documentSize, and
 * the origin functions then clamp against that document. keptCentreOrigin runs this chain twice,
 * for the old and the new image. The two strip functions and sheetScrollY do the same kind of
 * clamping along one axis. Nothing is stored, so a caller must pass the current origin and sizes
 * on each call.
 */
#include "views/Geometry.h"

#include <algorithm>
#include <cmath>

namespace kestrane::app {

namespace {

// max/min that never hand back NaN: a value that is not finite loses to the other one.
double finiteMax(double value, double floor) { return std::isfinite(value) ? std::max(value, floor) : floor; }
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// Limits a scroll coordinate to 0...maximum. A maximum below 0, as when the content area is larger
// than the document, becomes 0, because std::clamp needs its bounds in order.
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
    // n columns need n * 170 + (n - 1) * 12 points, hence the added spacing on both sides of the
    // division. A view 800 wide leaves 768: 780 / 182 gives 4 columns, each (768 - 36) / 4 = 183
    // wide.
    const int columns = std::max(1, int((available + sheetColumnSpacing) / (sheetMinimumColumn + sheetColumnSpacing)));
    const double width = (available - (columns - 1) * sheetColumnSpacing) / columns;
    // The cap matters when one more column does not fit yet: 300 available points give one column,
    // held to 230.
    return {columns, std::min(width, sheetMaximumColumn)};
}

QSizeF filmstripThumbnail(double stripHeight)
{
    // A strip 120 high gives 72, so a frame of 108 x 72; below 96 the frame stays at 72 x 48.
    const double h = finiteMax(stripHeight - 48, 48);
    return {1.5 * h, h};
}

double verticalFilmstripInset(double stripHeight) { return finiteMax(stripHeight * 0.5 - 75, 0); }

double fitScale(QSizeF viewport, QSizeF image)
{
    const double widthRatio = (viewport.width() - 24) / image.width();
    const double heightRatio = (viewport.height() - 24) / image.height();
    // NaN comes from 0 / 0: a viewport side of exactly 24 with an image side of 0. The width ratio
    // returned here may itself be NaN, so callers must be ready for that, as drawingScale is.
    if (std::isnan(widthRatio) || std::isnan(heightRatio))
        return widthRatio;
    return std::min(widthRatio, heightRatio);
}

double drawingScale(QSizeF viewport, QSizeF image, double zoom, double displayScale)
{
    // Zoom 0 means "fit". A viewport of 1224 x 624 with an image of 6000 x 4000 has ratios 0.2 and
    // 0.15, so 0.15 is used and the whole image shows.
    if (zoom == 0 || !std::isfinite(zoom))
        return finiteMax(fitScale(viewport, image), 0.01);
    // Zoom counts device pixels per image pixel: zoom 1 on a display scale of 2 gives 0.5 points.
    const double scale = std::isfinite(displayScale) && displayScale > 0 ? displayScale : 1;
    return zoom / scale;
}

QSizeF documentSize(QSizeF viewport, QSizeF image, double scale)
{
    // The viewport is made finite first because it then serves as the fallback for the image size.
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
    // The origin moves against the hand: from 100, a hand moved 30 to the right gives 70. An
    // origin that is not finite ends at 0.
    return {clampedCoordinate(origin.x() - finiteOr(handDelta.x(), 0), document.width() - content.width()),
            clampedCoordinate(origin.y() - finiteOr(handDelta.y(), 0), document.height() - content.height())};
}

QPointF keptCentreOrigin(QPointF origin, QSizeF viewport, QSizeF oldImage, QSizeF newImage, double zoom,
                         double displayScale)
{
    const double newScale = drawingScale(viewport, newImage, zoom, displayScale);
    const QSizeF newDocument = documentSize(viewport, newImage, newScale);
    // The fallback for an old image without a usable drawn size: the same origin, only clamped to
    // the new document.
    const QPointF unmoved = pannedOrigin(origin, {0, 0}, newDocument, viewport);
    const double oldScale = drawingScale(viewport, oldImage, zoom, displayScale);
    const QSizeF oldDrawn = oldImage * oldScale;
    // The negated comparisons also catch NaN, which a plain "<= 0" would let through to the
    // division by the drawn size.
    if (!(oldDrawn.width() > 0) || !(oldDrawn.height() > 0) || !std::isfinite(oldDrawn.width())
        || !std::isfinite(oldDrawn.height()))
        return unmoved;
    const QSizeF oldDocument = documentSize(viewport, oldImage, oldScale);
    const QSizeF newDrawn = newImage * newScale;
    // The drawn image sits centred in its document (see the canvas).
    auto along = [](double originAt, double view, double oldDoc, double oldImg, double newDoc, double newImg) {
        // With a view of 800, an origin of 200 and a drawn width growing from 1000 to 2000, the
        // centre is at 600, the fraction 0.6, and the new origin 1200 - 400 = 800. Subtracting
        // half of document minus image removes the empty margin around an image smaller than the
        // view.
        const double centre = originAt + view * 0.5;
        const double fraction = (centre - (oldDoc - oldImg) * 0.5) / oldImg;
        return (newDoc - newImg) * 0.5 + fraction * newImg - view * 0.5;
    };
    const QPointF kept(along(finiteOr(origin.x(), 0), viewport.width(), oldDocument.width(), oldDrawn.width(),
                             newDocument.width(), newDrawn.width()),
                       along(finiteOr(origin.y(), 0), viewport.height(), oldDocument.height(), oldDrawn.height(),
                             newDocument.height(), newDrawn.height()));
    // A zero hand movement makes pannedOrigin a plain clamp.
    return pannedOrigin(kept, {0, 0}, newDocument, viewport);
}

QPointF wheelHandDelta(QPointF angleDelta, QPointF pixelDelta, bool horizontal, int linesPerNotch)
{
    QPointF delta;
    if (!pixelDelta.isNull() && std::isfinite(pixelDelta.x()) && std::isfinite(pixelDelta.y())) {
        delta = pixelDelta;
    } else {
        // 3 lines per notch give 0.5 points per unit, so a notch of 120 moves 60 points. The clamp
        // keeps a line count of 0 or less from stopping or reversing the scroll.
        const double pointsPerUnit = std::clamp(linesPerNotch, 1, 100) * 20.0 / 120.0;
        delta = {finiteOr(angleDelta.x(), 0) * pointsPerUnit, finiteOr(angleDelta.y(), 0) * pointsPerUnit};
    }
    // A delta that already has a sideways part is left as it is.
    if (horizontal && delta.x() == 0)
        delta = {delta.y(), 0};
    return delta;
}

double sheetScrollY(int row, int columns, int count, double pitch, double cellHeight, double contentY,
                    double viewHeight, double topMargin, double bottomMargin)
{
    const double current = finiteOr(contentY, 0);
    if (row < 0 || row >= count || columns < 1 || !std::isfinite(pitch) || !std::isfinite(cellHeight)
        || !std::isfinite(viewHeight))
        return current;
    // The division is between integers on purpose: photo 9 in 4 columns is in row 2, so with a
    // pitch of 200 its top is at 400.
    const double top = (row / columns) * pitch;
    const double bottom = top + cellHeight;
    const double lowest = -finiteOr(topMargin, 0);
    double y = current;
    // Going up to the first row scrolls on to the lowest position, so that the top margin shows
    // too.
    if (top < current)
        y = row < columns ? lowest : top;
    else if (bottom > current + viewHeight)
        y = bottom - viewHeight;
    // Rounds up, so a partly filled last row counts as a whole one.
    const int rows = (count + columns - 1) / columns;
    const double highest = rows * pitch + finiteOr(bottomMargin, 0) - viewHeight;
    // The outer max must come last: when the rows are shorter than the view, highest falls below
    // lowest and the sheet has to rest at its top.
    return std::max(lowest, std::min(y, highest));
}

double stripRevealX(double itemX, double itemWidth, double contentX, double viewWidth, double contentWidth,
                    double edge)
{
    const double view = finiteMax(viewWidth, 0);
    const double highest = finiteMax(finiteOr(contentWidth, 0) - view, 0);
    const double current = clampedCoordinate(contentX, highest);
    if (!std::isfinite(itemX) || !std::isfinite(itemWidth))
        return current;
    // The spare edge shrinks on a view too narrow to hold it beside the tab.
    const double spare = std::clamp(finiteOr(edge, 0), 0.0, std::max(0.0, (view - itemWidth) / 2));
    // A tab at 400, 100 wide, with an edge of 20 spans 380...520; a view of 300 scrolled to 0
    // moves to 220.
    const double start = itemX - spare;
    const double end = itemX + itemWidth + spare;
    double x = current;
    if (end - start > view || start < current)
        x = start;
    else if (end > current + view)
        x = end - view;
    // The first and last tabs have no spare edge outside the row, so the result is cut back here.
    return std::clamp(x, 0.0, highest);
}

double stripScrolledX(double contentX, double handX, double viewWidth, double contentWidth)
{
    const double highest = finiteMax(finiteOr(contentWidth, 0) - finiteMax(viewWidth, 0), 0);
    return clampedCoordinate(finiteOr(contentX, 0) - finiteOr(handX, 0), highest);
}

double pinchZoom(double zoom, double displayScale, double fitScale, double magnification)
{
    // The fit scale is in points, so it is multiplied by the display scale to become a zoom, the
    // reverse of drawingScale: 0.2 at scale 2 starts the pinch at 0.4.
    const double base = zoom != 0 ? zoom : displayScale * fitScale;
    const double product = base * magnification;
    // std::clamp would pass NaN through. The result is at least 0.1, so a pinch never lands on 0,
    // which would mean "fit".
    if (std::isnan(product))
        return 0.1;
    return std::clamp(product, 0.1, 4.0);
}

} // namespace kestrane::app
