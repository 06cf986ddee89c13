// The geometry of the photo views as tables: worked figures of the sheet, the strips and the
// large preview, and the NaN and zero rules of each function.
#include "views/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrane::app;

namespace {
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
} // namespace

TEST(Geometry, ContactSheetColumnsStayBetween170And230)
{
    struct Case {
        double width;
        GridLayout expected;
    };
    const Case cases[] = {
        {0, {1, 170}},      {nan_, {1, 170}},   {100, {1, 170}},
        {202, {1, 170}},    // exactly one minimal column inside the margins
        {250, {1, 218}},    // one column, wider than the minimum
        {400, {2, 178}},    // (368 - 12) / 2
        {1024, {5, 188}},   // (992 - 48) / 5 = 188.8, capped later only at 230
        {inf, {1, 170}},
    };
    for (const Case& c : cases) {
        const GridLayout layout = contactSheetGrid(c.width);
        EXPECT_EQ(layout.columns, c.expected.columns) << c.width;
        EXPECT_NEAR(layout.cellWidth, c.expected.cellWidth, 1) << c.width;
        EXPECT_GE(layout.cellWidth, 170) << c.width;
        EXPECT_LE(layout.cellWidth, 230) << c.width;
        if (std::isfinite(c.width) && c.width > 202) {
            EXPECT_LE(layout.columns * layout.cellWidth + (layout.columns - 1) * 12, c.width - 32) << c.width;
        }
    }
    // Between 230 and 170 + 12 + 170 the single column is capped at 230 and centred.
    EXPECT_EQ(contactSheetGrid(300), (GridLayout{1, 230}));
}

TEST(Geometry, FilmstripThumbnailFollowsTheStripHeight)
{
    EXPECT_EQ(filmstripThumbnail(150), QSizeF(153, 102));
    EXPECT_EQ(filmstripThumbnail(60), QSizeF(72, 48));
    EXPECT_EQ(filmstripThumbnail(0), QSizeF(72, 48));
    EXPECT_EQ(filmstripThumbnail(nan_), QSizeF(72, 48));
    EXPECT_EQ(verticalFilmstripInset(600), 225);
    EXPECT_EQ(verticalFilmstripInset(100), 0);
    EXPECT_EQ(verticalFilmstripInset(nan_), 0);
}

TEST(Geometry, FitZoomAndDocumentOfTheWorkedFigures)
{
    const QSizeF photo(4000, 3000);
    // Fit in 1024 x 768: 0.248, a 992 x 744 image, a document equal to the viewport.
    const double fit = fitScale({1024, 768}, photo);
    EXPECT_DOUBLE_EQ(fit, 0.248);
    const double scale = drawingScale({1024, 768}, photo, 0, 2);
    EXPECT_DOUBLE_EQ(scale, 0.248);
    EXPECT_DOUBLE_EQ(photo.width() * scale, 992);
    EXPECT_DOUBLE_EQ(photo.height() * scale, 744);
    EXPECT_EQ(documentSize({1024, 768}, photo, scale), QSizeF(1024, 768));
    EXPECT_EQ(recentredOrigin({1024, 768}, {1024, 768}), QPointF(0, 0));

    // Zoom 1 at display scale 2: 2000 x 1500 points, opened centred in 1000 x 700.
    const double actual = drawingScale({1000, 700}, photo, 1, 2);
    EXPECT_DOUBLE_EQ(actual, 0.5);
    const QSizeF document = documentSize({1000, 700}, photo, actual);
    EXPECT_EQ(document, QSizeF(2000, 1500));
    EXPECT_EQ(recentredOrigin(document, {1000, 700}), QPointF(500, 400));

    // A small image at zoom 1 sits in the viewport as its document; nothing scrolls.
    EXPECT_EQ(documentSize({1000, 700}, {300, 200}, 0.5), QSizeF(1000, 700));
}

TEST(Geometry, DrawingScaleGuardsTinyViewportsAndBadNumbers)
{
    // Under 24 points the fit scale is negative; the drawing scale is then 0.01.
    EXPECT_LT(fitScale({20, 20}, {4000, 3000}), 0);
    EXPECT_EQ(drawingScale({20, 20}, {4000, 3000}, 0, 1), 0.01);
    // Ratios that cannot be compared: the width ratio is taken.
    EXPECT_EQ(fitScale({1024, 768}, {4000, nan_}), 1000.0 / 4000);
    EXPECT_TRUE(std::isnan(fitScale({nan_, 768}, {4000, 3000})));
    EXPECT_EQ(drawingScale({nan_, 768}, {4000, 3000}, 0, 1), 0.01);
    // An empty preview.
    EXPECT_EQ(drawingScale({1024, 768}, {0, 0}, 0, 1), 0.01);
    EXPECT_EQ(documentSize({1024, 768}, {0, 0}, 0.01), QSizeF(1024, 768));
    // A display scale that is not positive counts as 1.
    EXPECT_EQ(drawingScale({1024, 768}, {4000, 3000}, 2, 0), 2);
    EXPECT_EQ(drawingScale({1024, 768}, {4000, 3000}, 2, nan_), 2);
    EXPECT_EQ(documentSize({nan_, nan_}, {4000, 3000}, nan_), QSizeF(0, 0));
    EXPECT_EQ(recentredOrigin({nan_, 100}, {50, 200}), QPointF(0, 0));
}

TEST(Geometry, PanningFollowsTheHandAndStopsAtTheEdges)
{
    const QSizeF document(2000, 1500), content(1000, 700);
    // The hand moves right and down: the picture follows, so the origin moves left and up.
    EXPECT_EQ(pannedOrigin({500, 400}, {30, 20}, document, content), QPointF(470, 380));
    EXPECT_EQ(pannedOrigin({500, 400}, {-30, -20}, document, content), QPointF(530, 420));
    EXPECT_EQ(pannedOrigin({10, 10}, {30, 20}, document, content), QPointF(0, 0));
    EXPECT_EQ(pannedOrigin({990, 790}, {-30, -20}, document, content), QPointF(1000, 800));
    // A document no larger than the view does not move.
    EXPECT_EQ(pannedOrigin({0, 0}, {-30, 40}, content, content), QPointF(0, 0));
    EXPECT_EQ(pannedOrigin({nan_, 5}, {nan_, 1}, document, content), QPointF(0, 4));
}

TEST(Geometry, PinchEndsInsideTheZoomBounds)
{
    struct Case {
        double zoom, displayScale, fit, magnification, expected;
    };
    const Case cases[] = {
        {0, 2, 0.25, 2, 1.0}, {1, 2, 0.25, 10, 4.0}, {1, 2, 0.25, 0.01, 0.1}, {0.5, 1, 0.3, 1.5, 0.75},
        {0, 2, nan_, 2, 0.1},  {1, 2, 0.25, nan_, 0.1}, {0, 1, inf, 2, 4.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(pinchZoom(c.zoom, c.displayScale, c.fit, c.magnification), c.expected)
            << c.zoom << " x " << c.magnification;
}
