// Geometry of the photo views: the contact sheet's adaptive columns, the filmstrips' cell sizes and
// the large preview's fit scale, drawing scale, document size, re-centring, pan clamps and pinch
// result. Pure functions of their arguments, plus `ViewGeometry`, the QML singleton that exposes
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
    Q_INVOKABLE double pinchZoom(double zoom, double displayScale, double fitScale, double magnification) const
    {
        return app::pinchZoom(zoom, displayScale, fitScale, magnification);
    }
};

} // namespace kestrane::app
