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

TEST(Geometry, ALargerPreviewKeepsThePointUnderTheCentre)
{
    // Zoom 1, display scale 1, a 1000 x 700 view: the 2560 x 1600 preview of a photo replaced by
    // its 6000 x 3750 full size. Each case: the old origin and where the new one must be.
    const QSizeF viewport(1000, 700), small(2560, 1600), full(6000, 3750);
    struct Case {
        QPointF origin;
        QSizeF oldImage, newImage;
        double displayScale;
        QPointF expected;
    };
    const Case cases[] = {
        {{780, 450}, small, full, 1, {2500, 1525}},          // centred stays centred
        {{140, 850}, small, full, 1, {1000, 2462.5}},        // a quarter across, three down
        {{0, 0}, small, full, 1, {671.875, 470.3125}},       // the top left corner's view
        {{1560, 900}, small, full, 1, {4328.125, 2579.6875}}, // the bottom right corner's view
        {{0, 0}, {800, 500}, full, 1, {2500, 1525}},         // a smaller-than-view image sits centred
        {{1560, 900}, small, {1000, 625}, 1, {0, 0}},        // a smaller image: clamped to its document
        {{140, 50}, small, full, 2, {1000, 587.5}},          // display scale 2 halves the points
        {{300, 200}, {0, 0}, full, 1, {300, 200}},           // nothing known of the old image
        {{nan_, 200}, {nan_, 0}, full, 1, {0, 200}},
    };
    for (const Case& c : cases) {
        const QPointF kept = keptCentreOrigin(c.origin, viewport, c.oldImage, c.newImage, 1, c.displayScale);
        EXPECT_DOUBLE_EQ(kept.x(), c.expected.x()) << c.origin.x() << "," << c.origin.y();
        EXPECT_DOUBLE_EQ(kept.y(), c.expected.y()) << c.origin.x() << "," << c.origin.y();
    }
}

TEST(Geometry, WheelMovesTheHandByPixelsOrLines)
{
    struct Case {
        QPointF angle, pixel;
        bool horizontal;
        int lines;
        QPointF expected;
    };
    const Case cases[] = {
        {{0, 120}, {}, false, 3, {0, 60}},     // one notch up: three lines of 20 points
        {{0, -240}, {}, false, 3, {0, -120}},  // two notches down
        {{0, 120}, {}, false, 1, {0, 20}},
        {{0, 120}, {}, true, 3, {60, 0}},      // Shift: sideways
        {{-120, 0}, {}, true, 3, {-60, 0}},    // a horizontal wheel stays horizontal
        {{0, 120}, {7, -13}, false, 3, {7, -13}}, // two-finger scrolling gives pixels
        {{0, 15}, {}, false, 3, {0, 7.5}},     // a fine-grained wheel
        {{nan_, 120}, {}, false, 0, {0, 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wheelHandDelta(c.angle, c.pixel, c.horizontal, c.lines), c.expected)
            << c.angle.x() << "," << c.angle.y() << " " << c.pixel.x() << "," << c.pixel.y();
    // Wheel up shows the upper part: the origin moves up.
    EXPECT_EQ(pannedOrigin({500, 400}, wheelHandDelta({0, 120}, {}, false, 3), {2000, 1500}, {1000, 700}),
              QPointF(500, 340));
}

TEST(Geometry, SheetScrollsTheLeastToShowACell)
{
    // 5 columns, rows 200 apart, cells 186 high, a view 500 high, margins 16 and 2, 100 cells
    // (20 rows: the grid scrolls from -16 to 3502).
    struct Case {
        int row;
        double contentY, expected;
    };
    const Case cases[] = {
        {12, 0, 86},       // row 2 (400...586) is cut: its bottom comes to the bottom
        {7, 0, 0},         // row 1 (200...386) is in view: nothing moves
        {0, 300, -16},     // the first row shows its margin
        {37, 0, 1086},     // row 7 (1400...1586)
        {99, 0, 3486},     // the last row
        {55, 3000, 2200},  // above the view: its top at the top
        {-1, 120, 120},    // no current photo
        {100, 120, 120},   // not in the list
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(sheetScrollY(c.row, 5, 100, 200, 186, c.contentY, 500, 16, 2), c.expected) << c.row;
    // Fewer cells than fill the view keep it at its top.
    EXPECT_EQ(sheetScrollY(3, 5, 4, 200, 186, 0, 500, 16, 2), -16);
    EXPECT_EQ(sheetScrollY(3, 0, 4, 200, 186, 40, 500, 16, 2), 40);
    EXPECT_EQ(sheetScrollY(3, 5, 4, nan_, 186, 40, 500, 16, 2), 40);
}
