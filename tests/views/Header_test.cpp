/*
 * Checks the header's sizing rules twice: first as plain functions fed from tables, then through
 * real windows that receive mouse events. In the window tests a drag or double click on the handle
 * must change the one HeaderLayout of the application's engine, and the bands of the main and the
 * preview window must then take on its height. That height is also written to QSettings, so the
 * stored value is state that outlives a window and has to be cleared before a test that expects
 * the default. The remaining tests compare visible items, texts and widths with the same
 * thresholds the tables fix.
 */
#include "AppTestSupport.h"
// The header band: the height rules as tables, the resize drag measured in the window, the double
// click, persistence, both windows following one value, the banner's layout by width and the
// folder block's texts.
#include "ContentViewHarness.h"

#include "views/HeaderLayout.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSettings>
#include <QStyleHints>

#include <cmath>
#include <limits>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// NaN compares unequal even to itself, so the tables use it as input and not as an expected
// height.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Heights stay within 60 to 150 and default to 68. A drag adds its translation to the start: 68 +
// 200 = 268 is cut to 150, and 68 - 50 = 18 is raised to 60. A missing or NaN start counts as 68,
// so a translation of 4 gives 72, while a NaN translation leaves the start of 100 as it was.
TEST(HeaderRules, DragAccessibilityAndStoredValues)
{
    struct Drag {
        std::optional<double> start;
        double translation;
        double height;
    };
    for (const Drag& d : std::vector<Drag>{{68, 30, 98}, {68, 200, 150}, {68, -50, 60}, {std::nullopt, 10, 78},
                                           {nan, 4, 72}, {100, nan, 100}, {149, 0.5, 149.5}})
        EXPECT_EQ(headerHeightForDrag(d.start, d.translation), d.height) << d.translation;

    // One step is 8 and stops at the limits: 148 + 8 = 156 becomes 150, and 64 - 8 = 56 becomes
    // 60.
    EXPECT_EQ(headerHeightIncremented(148), 150);
    EXPECT_EQ(headerHeightIncremented(100), 108);
    EXPECT_EQ(headerHeightDecremented(64), 60);
    EXPECT_EQ(headerHeightDecremented(100), 92);

    struct Stored {
        QVariant value;
        double height;
    };
    // A stored value out of range is dropped for the default instead of being clamped: 59.9 gives
    // 68, not 60. Both limits themselves are accepted, and so is numeric text such as "97.5".
    for (const Stored& s : std::vector<Stored>{{QVariant(), 68}, {QVariant("abc"), 68}, {QVariant(nan), 68},
                                               {QVariant(infinity), 68}, {QVariant(59.9), 68}, {QVariant(150.1), 68},
                                               {QVariant(60), 60}, {QVariant(150), 150}, {QVariant("97.5"), 97.5}})
        EXPECT_EQ(storedHeaderHeight(s.value), s.height) << s.value.toString().toStdString();
}

TEST(HeaderRules, BannerLayoutByWidth)
{
    struct Case {
        double width;
        bool headline;
        int headlineSize;
        bool capsule;
    };
    // Widths come in pairs around each threshold because the comparisons are strict: 340 still
    // hides the headline and 341 shows it, 541 brings the capsule, and 601 the larger headline.
    for (const Case& c : std::vector<Case>{{200, false, 11, false}, {340, false, 11, false}, {341, true, 11, false},
                                           {540, true, 11, false}, {541, true, 11, true}, {600, true, 11, true},
                                           {601, true, 14, true}}) {
        EXPECT_EQ(bannerShowsHeadline(c.width), c.headline) << c.width;
        EXPECT_EQ(bannerHeadlineSize(c.width), c.headlineSize) << c.width;
        EXPECT_EQ(bannerShowsCallToActionCapsule(c.width), c.capsule) << c.width;
    }
}

HeaderLayout* headerLayoutOf(KestraneCullingApp& app)
{
    // The lookup goes by module name, version and type name. If they don't match a registered
    // singleton the result is null, which the caller has to check.
    return app.engine().singletonInstance<HeaderLayout*>(qmlTypeId("Kestrane", 1, 0, "HeaderLayout"));
}

void drag(QQuickWindow* window, QQuickItem* handle, double dy)
{
    // Taken once, before the press, so that all later points are offsets from a fixed place even
    // though the handle itself moves. For dy = 30 the steps land at 8, 15, 23 and 30.
    const QPoint start = centreOf(handle);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // Several steps: the handle moves under the pointer while the header grows.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window, start + QPoint(0, int(std::lround(dy * step / 4))));
    // The release repeats the point of the last step, so the final height comes from the full dy.
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(0, int(std::lround(dy))));
}

TEST(HeaderBand, DragDoubleClickPersistenceAndBothWindowsFollow)
{
    // Must come before the world is built, or a height stored by an earlier run would replace the
    // expected 68.
    QSettings().remove(HeaderLayout::settingsKey);
    WindowWorld world;
    QQuickWindow* main = world.main();
    QQuickWindow* preview = world.openPreview();
    HeaderLayout* layout = headerLayoutOf(*world.application);
    ASSERT_NE(layout, nullptr);
    auto* mainBand = findIn(main, "headerBand");
    auto* previewBand = findIn(preview, "headerBand");
    auto* handle = findIn(main, "headerResizeHandle");
    EXPECT_EQ(layout->headerHeight(), 68);
    EXPECT_EQ(mainBand->height(), 68);

    drag(main, handle, 30);
    EXPECT_EQ(layout->headerHeight(), 98);
    // The model has its new height as soon as the drag returns, but the band is given time to
    // follow, hence the wait here and the plain comparison above.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mainBand->height() == 98; }, 2000)) << mainBand->height();
    // The other window follows at its next frame.
    EXPECT_TRUE(QTest::qWaitFor([&] { return previewBand->height() == 98; }, 2000)) << previewBand->height();
    EXPECT_EQ(QSettings().value(HeaderLayout::settingsKey).toDouble(), 98);
    // A second object, built beside the engine's own, also has to start at 98, the value just
    // found in the settings.
    EXPECT_EQ(HeaderLayout().headerHeight(), 98) << "read back as after a restart";
    grabAndSave(main, "main-tall-header");

    // Each drag starts from the height the header had when it began.
    drag(main, handle, -20);
    // The drags build on each other: 98 - 20 = 78, then 78 + 200 is cut to 150, then 150 - 300 is
    // raised to 60. Changing one of them shifts the expected heights after it.
    EXPECT_EQ(layout->headerHeight(), 78);
    drag(main, handle, 200);
    EXPECT_EQ(layout->headerHeight(), 150);
    drag(main, handle, -300);
    EXPECT_EQ(layout->headerHeight(), 60);
    // Under the threshold of 3 nothing moves.
    drag(main, handle, 2);
    EXPECT_EQ(layout->headerHeight(), 60);

    // Far enough (in the events' own clock) from the last release that the double click is one
    // of its own.
    QTest::mouseDClick(main, Qt::LeftButton, {}, centreOf(handle), QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    // The double click returns to the default height, not to the one before the last drag.
    EXPECT_EQ(layout->headerHeight(), 68);
    EXPECT_TRUE(QTest::qWaitFor([&] { return previewBand->height() == 68; }, 2000)) << previewBand->height();

    // Set close to the limit so that one step of 8 would overshoot it, as in the rule table.
    layout->setHeaderHeight(148);
    layout->increment();
    EXPECT_EQ(layout->headerHeight(), 150);
    EXPECT_EQ(layout->accessibleValue(), "150");
    layout->setHeaderHeight(64);
    layout->decrement();
    EXPECT_EQ(layout->headerHeight(), 60);
}

TEST(HeaderBand, FolderBlockAndViewSwitch)
{
    WindowWorld world(12);
    QQuickWindow* main = world.main();
    const std::filesystem::path longName = world.folder.path() / "Una carpeta con un nombre larguísimo de verdad para la cabecera";
    writePhotos(longName, 2);
    world.openAndWait(longName);
    auto* name = findIn(main, "folderName");
    // The long name has to stay on one line inside a block of at most 220, however wide the text
    // would be.
    EXPECT_EQ(name->property("lineCount").toInt(), 1);
    EXPECT_LE(findIn(main, "folderBlock")->width(), 220);
    EXPECT_EQ(findIn(main, "folderCounts")->property("text").toString(), "2 de 2 fotos");

    world.openAndWait(world.photos());
    world.library().setSearch(QStringLiteral("IMG_0001"));
    // The count is awaited because the search may take effect later. The expected text is then
    // built from the count itself, so it does not depend on how many names match; the total stays
    // 12.
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.library().visibleCount() < 12; }, 5000));
    EXPECT_EQ(findIn(main, "folderCounts")->property("text").toString(),
              QStringLiteral("%1 de 12 fotos").arg(world.library().visibleCount()));

    // The main window's switch writes showSheet; the preview window shows a button instead.
    EXPECT_TRUE(findIn(main, "viewSwitch")->isVisible());
    EXPECT_FALSE(findIn(main, "backToSheetButton")->isVisible());
    QTest::mouseClick(main, Qt::LeftButton, {}, centreOf(findIn(main, "viewSwitchPreview")));
    EXPECT_FALSE(world.library().showSheet());
    QTest::mouseClick(main, Qt::LeftButton, {}, centreOf(findIn(main, "viewSwitchSheet")));
    EXPECT_TRUE(world.library().showSheet());
    // Both items exist in the header of either window; what differs is which of them is visible.
    QQuickWindow* preview = world.openPreview();
    EXPECT_FALSE(findIn(preview, "viewSwitch")->isVisible());
    EXPECT_TRUE(findIn(preview, "backToSheetButton")->isVisible());

    // "Atajos" opens the settings window.
    QTest::mouseClick(main, Qt::LeftButton, {}, centreOf(findIn(main, "shortcutsButton")));
    ASSERT_NE(world.application->settingsWindow(), nullptr);
    grabAndSave(world.application->settingsWindow(), "settings");
}

TEST(HeaderBand, BannerShrinksButNotBelowItsMinimum)
{
    WindowWorld world;
    QQuickWindow* main = world.main();
    auto* banner = findIn(main, "galleryBanner");
    main->resize(1800, 880);
    // Gives the layout time to settle after the resize before widths are read.
    QTest::qWait(20);
    EXPECT_GT(banner->width(), 600);
    EXPECT_TRUE(findIn(main, "bannerCallToActionCapsule")->isVisible());
    EXPECT_FALSE(findIn(main, "bannerCallToActionLine")->isVisible());
    EXPECT_EQ(findIn(main, "bannerHeadline")->property("font").value<QFont>().pixelSize(), 14);
    grabAndSave(main, "main-wide-header");
    main->resize(1040, 680);
    QTest::qWait(20);
    EXPECT_GE(banner->width(), 200);
    const QImage image = grabAndSave(main, "main-narrow-header");
    // Compared with the width the banner really got, since that depends on its neighbours. The
    // limits are those of the BannerLayoutByWidth table.
    EXPECT_EQ(findIn(main, "bannerHeadline")->isVisible(), banner->width() > 340);
    EXPECT_EQ(findIn(main, "bannerCallToActionCapsule")->isVisible(), banner->width() > 540);
    // The logo is drawn: its amber square at the logo's centre.
    auto* logo = findIn(main, "brandLogo");
    EXPECT_EQ(logo->width(), 56);
    EXPECT_EQ(logo->property("status").toInt(), 1 /* Image.Ready */);
    // Scene coordinates index the image directly, which fits as long as one scene unit is one
    // image pixel.
    const QRgb centre = image.pixel(logo->mapToScene(QPointF(10, 28)).toPoint());
    EXPECT_GT(qRed(centre), 150) << std::hex << centre;
}

} // namespace

int main(int argc, char** argv) { return kestrane::testing::runWindowTests(argc, argv); }
