// Geometry of the photo views: the contact sheet's adaptive columns, the filmstrips' cell sizes,
// the large preview's fit scale, drawing scale, document size, re-centring, pan clamps and pinch
// result, and the tab strip's scrolling. Pure functions of their arguments, plus `ViewGeometry`, the QML singleton that exposes
// them to the views (QML only binds; every formula lives here).
//
// Every function accepts any double, NaN and infinities included, and returns finite values:
// a ratio that cannot be compared or a size that is not a number falls back as each function says.
// Thread-safe (no state).
#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {

// Columns of the contact sheet: at least 170 and at most 230 points wide, 12 apart, inside a
// margin of 16. `cellWidth` is the width a cell gets; the row of cells is centred.
struct GridLayout {
    int columns = 1;
    double cellWidth = 170;
    bool operator==(const GridLayout&) const = default;
};
GridLayout contactSheetGrid(double viewWidth);

inline constexpr double sheetMargin = 16;
inline constexpr double sheetColumnSpacing = 12;
inline constexpr double sheetMinimumColumn = 170;
inline constexpr double sheetMaximumColumn = 230;

// The horizontal filmstrip's thumbnail frame for a strip `stripHeight` high: h = max(H - 48, 48),
// 1.5 h wide. A height that is not a number gives the minimum.
QSizeF filmstripThumbnail(double stripHeight);
// The vertical filmstrip's extra top and bottom margin: max(H * 0.5 - 75, 0).
double verticalFilmstripInset(double stripHeight);

// The scale (points per image pixel) that fits an image of `image` pixels into `viewport` points
// with 12 points left on every side. When the two ratios cannot be compared the width ratio is
// taken; the result may be negative (a viewport under 24 points) or not finite (an empty image).
double fitScale(QSizeF viewport, QSizeF image);
// Points per image pixel: at zoom 0 the fit scale, raised to 0.01 (NaN gives 0.01); otherwise
// zoom / displayScale (a display scale that is not positive counts as 1).
double drawingScale(QSizeF viewport, QSizeF image, double zoom, double displayScale);
// The scrollable document: at least the viewport, at least the drawn image.
QSizeF documentSize(QSizeF viewport, QSizeF image, double scale);
// The scroll origin that centres the document in the visible content area; a negative or
// non-finite coordinate becomes 0.
QPointF recentredOrigin(QSizeF document, QSizeF content);
// The scroll origin after the hand moved by `handDelta` (y grows downwards): the picture follows
// the hand and stops at the document's edges.
QPointF pannedOrigin(QPointF origin, QPointF handDelta, QSizeF document, QSizeF content);
// The scroll origin that keeps the point of the photo under the centre of the view in place when
// an image of `newImage` pixels replaces one of `oldImage` pixels of the same photo at the same
// zoom (a larger preview arriving): the point is taken as a fraction of the drawn image, so the
// two images need not have the same pixel size. Clamped to the new document; an empty old image
// keeps the origin (clamped).
QPointF keptCentreOrigin(QPointF origin, QSizeF viewport, QSizeF oldImage, QSizeF newImage, double zoom,
                         double displayScale);
// How far a wheel turn or a two-finger scroll moves the hand (the picture follows it, as in
// `pannedOrigin`): the pixel delta when the device gives one, else `linesPerNotch` lines of 20
// points per notch (120 units) of the angle delta. With `horizontal` (Shift held) a purely
// vertical wheel moves the picture sideways.
QPointF wheelHandDelta(QPointF angleDelta, QPointF pixelDelta, bool horizontal, int linesPerNotch);
// The contact sheet's least scroll that shows the whole cell at `row` of `count` cells laid out
// in `columns` columns of rows `pitch` apart, each `cellHeight` high, in a view `viewHeight` high
// scrolled to `contentY` with the given top and bottom margins (the first row starts at 0, the
// view can scroll from -topMargin). A row that does not exist keeps `contentY`.
double sheetScrollY(int row, int columns, int count, double pitch, double cellHeight, double contentY,
                    double viewHeight, double topMargin, double bottomMargin);
// The tab strip's least scroll that shows the whole tab spanning `itemX`...`itemX + itemWidth` of a
// row `contentWidth` wide in a view `viewWidth` wide scrolled to `contentX`, with `edge` points to
// spare on each side where the row has them (the strip fades its cut ends under that edge). A tab
// wider than the view shows its start. Clamped to 0...contentWidth - viewWidth; values that are
// not numbers keep the clamped `contentX`.
double stripRevealX(double itemX, double itemWidth, double contentX, double viewWidth, double contentWidth,
                    double edge);
// The tab strip after a wheel turn or a two-finger scroll that moved the hand by `handX`
// (`wheelHandDelta` turned sideways): the row follows the hand and stops at its ends.
double stripScrolledX(double contentX, double handX, double viewWidth, double contentWidth);
// The zoom a pinch ends with: base (zoom, or displayScale x fit scale at zoom 0) x magnification,
// clamped to [0.1, 4.0]; a product that is not a number gives 0.1.
double pinchZoom(double zoom, double displayScale, double fitScale, double magnification);

class ViewGeometry final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE int sheetColumns(double viewWidth) const { return contactSheetGrid(viewWidth).columns; }
    Q_INVOKABLE double sheetCellWidth(double viewWidth) const { return contactSheetGrid(viewWidth).cellWidth; }
    Q_INVOKABLE QSizeF filmstripThumbnail(double stripHeight) const { return app::filmstripThumbnail(stripHeight); }
    Q_INVOKABLE double verticalFilmstripInset(double stripHeight) const
    {
        return app::verticalFilmstripInset(stripHeight);
    }
    Q_INVOKABLE double fitScale(QSizeF viewport, QSizeF image) const { return app::fitScale(viewport, image); }
    Q_INVOKABLE double drawingScale(QSizeF viewport, QSizeF image, double zoom, double displayScale) const
    {
        return app::drawingScale(viewport, image, zoom, displayScale);
    }
    Q_INVOKABLE QSizeF documentSize(QSizeF viewport, QSizeF image, double scale) const
    {
        return app::documentSize(viewport, image, scale);
    }
    Q_INVOKABLE QPointF recentredOrigin(QSizeF document, QSizeF content) const
    {
        return app::recentredOrigin(document, content);
    }
    Q_INVOKABLE QPointF pannedOrigin(QPointF origin, QPointF handDelta, QSizeF document, QSizeF content) const
    {
        return app::pannedOrigin(origin, handDelta, document, content);
    }
    Q_INVOKABLE QPointF keptCentreOrigin(QPointF origin, QSizeF viewport, QSizeF oldImage, QSizeF newImage,
                                         double zoom, double displayScale) const
    {
        return app::keptCentreOrigin(origin, viewport, oldImage, newImage, zoom, displayScale);
    }
    Q_INVOKABLE QPointF wheelHandDelta(QPointF angleDelta, QPointF pixelDelta, bool horizontal,
                                       int linesPerNotch) const
    {
        return app::wheelHandDelta(angleDelta, pixelDelta, horizontal, linesPerNotch);
    }
    Q_INVOKABLE double sheetScrollY(int row, int columns, int count, double pitch, double cellHeight,
                                    double contentY, double viewHeight, double topMargin, double bottomMargin) const
    {
        return app::sheetScrollY(row, columns, count, pitch, cellHeight, contentY, viewHeight, topMargin,
                                 bottomMargin);
    }
    Q_INVOKABLE double stripRevealX(double itemX, double itemWidth, double contentX, double viewWidth,
                                    double contentWidth, double edge) const
    {
        return app::stripRevealX(itemX, itemWidth, contentX, viewWidth, contentWidth, edge);
    }
    Q_INVOKABLE double stripScrolledX(double contentX, double handX, double viewWidth, double contentWidth) const
    {
        return app::stripScrolledX(contentX, handX, viewWidth, contentWidth);
    }
    Q_INVOKABLE double pinchZoom(double zoom, double displayScale, double fitScale, double magnification) const
    {
        return app::pinchZoom(zoom, displayScale, fitScale, magnification);
    }
};

} // namespace kestrane::app
