// The user's place in the real windows: the preview bar under the large preview in both windows,
// the current photo kept in view by the sheet and the strips whatever rebuilds them (opening the
// preview window, a reload, a filter that keeps the photo, the way back from the single preview, a
// resize), the point under the centre of a zoomed preview across the arrival of its full size, and
// the wheel panning it. Grabs of each state go to /tmp/kestrane-place.
#include "AppTestSupport.h"
#include "SessionHarness.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"
#include "views/Geometry.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

void grab(QQuickWindow* window, const QString& name)
{
    if (!window)
        return;
    QDir().mkpath(QStringLiteral("/tmp/kestrane-place"));
    window->grabWindow().save(QStringLiteral("/tmp/kestrane-place/%1.png").arg(name));
}

QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// The delegate the view shows for `row`, or nullptr when it has none (out of view).
QQuickItem* cellAt(QQuickItem* view, int row)
{
    QQuickItem* cell = nullptr;
    if (view)
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, cell), Q_ARG(int, row));
    return cell;
}

QRectF rectIn(QQuickItem* view, QQuickItem* cell)
{
    return cell->mapRectToItem(view, QRectF(0, 0, cell->width(), cell->height()));
}

// The current photo's cell lies wholly inside the view.
::testing::AssertionResult currentInView(Session& session, QQuickItem* view)
{
    const int row = session.library().selectedPosition().value_or(-1);
    QQuickItem* cell = cellAt(view, row);
    if (!cell)
        return ::testing::AssertionFailure() << "no cell for row " << row;
    const QRectF rect = rectIn(view, cell);
    const QRectF bounds = QRectF(0, 0, view->width(), view->height()).adjusted(-0.5, -0.5, 0.5, 0.5);
    if (!cell->property("focused").toBool() || !bounds.contains(rect))
        return ::testing::AssertionFailure() << "row " << row << " at " << rect.x() << "," << rect.y() << " "
                                             << rect.width() << "x" << rect.height() << " in " << view->width()
                                             << "x" << view->height();
    return ::testing::AssertionSuccess();
}

// How far the current cell's centre lies from the strip's centre, along the strip.
double offCentre(Session& session, QQuickItem* strip, bool vertical)
{
    QQuickItem* cell = cellAt(strip, session.library().selectedPosition().value_or(-1));
    if (!cell)
        return 1e9;
    const QRectF rect = rectIn(strip, cell);
    return vertical ? rect.center().y() - strip->height() / 2 : rect.center().x() - strip->width() / 2;
}

// Steps to the photo at `row` with the arrow keys, as a user would.
void stepTo(Session& session, int row)
{
    for (int steps = 0; steps < 500 && session.library().selectedPosition().value_or(0) != row; ++steps)
        session.key(session.library().selectedPosition().value_or(0) < row ? Qt::Key_Right : Qt::Key_Left);
    ASSERT_EQ(session.library().selectedPosition(), row);
}

// Hovers the button and waits for its help text to show.
QQuickItem* tooltipShowing(QQuickWindow* window, QQuickItem* button, const QString& help)
{
    if (!button)
        return nullptr;
    QTest::mouseMove(window, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    const auto showsHelp = [&](const QQuickItem& item) { return item.property("text").toString() == help; };
    QQuickItem* found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] { return (found = findInVisualTree(window->contentItem(), showsHelp, true)) != nullptr; }, 2000);
    return shown ? found : nullptr;
}

void checkBar(Session& session, QQuickWindow* window, const QString& name, const QString& position)
{
    EXPECT_EQ(text(session.item(window, "previewBarName")), name);
    EXPECT_EQ(text(session.item(window, "previewBarPosition")), position);
}

TEST(PlaceSession, PreviewBarNamesThePhotoAndStepsInBothWindows)
{
    TempFolder root;
    Session session(writeSessionFolder(root / "DCIM", 12));
    ASSERT_TRUE(session.waitReady());

    // The main window's single preview: the canvas over the bar.
    session.key(Qt::Key_G);
    ASSERT_FALSE(session.library().showSheet());
    QQuickItem* canvas = session.item(session.main(), "previewCanvas");
    QQuickItem* bar = session.item(session.main(), "previewBar");
    ASSERT_TRUE(canvas && bar);
    EXPECT_NEAR(bar->mapToScene({0, 0}).y(), canvas->mapToScene({0, canvas->height()}).y(), 0.5);
    EXPECT_EQ(bar->width(), canvas->width());
    checkBar(session, session.main(), "DSC_0001.NEF", "1 / 12");
    EXPECT_EQ(session.item(session.main(), "previewBarName")->property("font").value<QFont>().family(),
              "DejaVu Sans Mono");
    session.click(session.main(), "nextPhotoButton");
    session.click(session.main(), "nextPhotoButton");
    checkBar(session, session.main(), "DSC_0003.NEF", "3 / 12");
    session.click(session.main(), "previousPhotoButton");
    checkBar(session, session.main(), "DSC_0002.NEF", "2 / 12");
    EXPECT_TRUE(tooltipShowing(session.main(), session.item(session.main(), "previousPhotoButton"),
                               "Foto anterior · ←"));
    EXPECT_TRUE(tooltipShowing(session.main(), session.item(session.main(), "nextPhotoButton"),
                               "Foto siguiente · →"));
    grab(session.main(), "bar-main");

    // The preview window has the same bar; its buttons step the one model.
    session.key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.preview() && session.preview()->isExposed(); }, 5000));
    session.settle();
    checkBar(session, session.preview(), "DSC_0002.NEF", "2 / 12");
    session.click(session.preview(), "nextPhotoButton");
    checkBar(session, session.preview(), "DSC_0003.NEF", "3 / 12");
    checkBar(session, session.main(), "DSC_0003.NEF", "3 / 12");
    session.click(session.preview(), "previousPhotoButton");
    session.click(session.preview(), "previousPhotoButton");
    session.click(session.preview(), "previousPhotoButton"); // clamped at the first photo
    checkBar(session, session.preview(), "DSC_0001.NEF", "1 / 12");
    EXPECT_TRUE(tooltipShowing(session.preview(), session.item(session.preview(), "nextPhotoButton"),
                               "Foto siguiente · →"));
    grab(session.preview(), "bar-preview");

    // A filter that keeps the photo moves it: the position follows. One that keeps nothing leaves
    // no selection.
    session.click(session.preview(), "nextPhotoButton");
    session.main()->requestActivate();
    session.settle();
    session.click(session.main(), "searchField");
    session.type("2");
    session.settle();
    ASSERT_EQ(session.library().visibleCount(), 2); // DSC_0002, DSC_0012
    checkBar(session, session.preview(), "DSC_0002.NEF", "1 / 2");
    session.type("x");
    session.settle();
    EXPECT_EQ(text(session.item(session.preview(), "previewBarName")), "Sin selección");
    EXPECT_EQ(session.findItem(session.preview(), "previewBarPosition"), nullptr);
    grab(session.preview(), "bar-no-selection");
}

TEST(PlaceSession, VerticalStripCentresTheCurrentPhotoFromTheFirstFrame)
{
    TempFolder root;
    Session session(writeSessionFolder(root / "DCIM", 30));
    ASSERT_TRUE(session.waitReady());
    stepTo(session, 14);

    // The first frame the preview window draws already has the current cell centred.
    std::optional<double> firstFrame;
    QTest::keyClick(session.main(), Qt::Key_Return);
    ASSERT_TRUE(session.preview());
    QQuickWindow* window = session.preview();
    const QMetaObject::Connection watch = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (firstFrame || QThread::currentThread() != qApp->thread())
            return;
        QQuickItem* strip = session.findItem(window, "verticalFilmstrip");
        firstFrame = strip ? offCentre(session, strip, true) : 1e9;
    }, Qt::DirectConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstFrame.has_value(); }, 5000));
    QObject::disconnect(watch);
    EXPECT_NEAR(*firstFrame, 0, 1);
    session.settle();
    QQuickItem* strip = session.item(window, "verticalFilmstrip");
    EXPECT_NEAR(offCentre(session, strip, true), 0, 1);
    grab(window, "strip-opened");

    // Stepping keeps it centred; closing the window and opening it again on another photo (a
    // double click in the sheet) centres that one.
    session.key(Qt::Key_Right);
    EXPECT_NEAR(offCentre(session, strip, true), 0, 1);
    window->close();
    session.settle();
    session.doubleClick(cellAt(session.item(session.main(), "contactSheet"), 13));
    ASSERT_EQ(session.library().selectedPosition(), 13);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.preview() && session.preview()->isExposed(); }, 5000));
    session.settle();
    strip = session.item(session.preview(), "verticalFilmstrip");
    EXPECT_NEAR(offCentre(session, strip, true), 0, 1);
}

TEST(PlaceSession, ARebuiltListKeepsTheCurrentPhotoInView)
{
    TempFolder root;
    Session session(writeSessionFolder(root / "DCIM", 40));
    ASSERT_TRUE(session.waitReady());
    stepTo(session, 35); // DSC_0036, far down the sheet
    session.key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.preview() && session.preview()->isExposed(); }, 5000));
    session.settle();
    QQuickItem* sheet = session.item(session.main(), "contactSheet");
    QQuickItem* filmstrip = session.item(session.main(), "filmstrip");
    QQuickItem* vertical = session.item(session.preview(), "verticalFilmstrip");
    ASSERT_TRUE(sheet && filmstrip && vertical);
    ASSERT_TRUE(currentInView(session, sheet));

    // Ctrl+R in the preview window reads the folder again: the sheet and both strips, made anew
    // after the preparation panel, come back to the photo.
    session.key(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(session.waitReady());
    session.settle();
    sheet = session.item(session.main(), "contactSheet");
    filmstrip = session.item(session.main(), "filmstrip");
    vertical = session.item(session.preview(), "verticalFilmstrip");
    ASSERT_TRUE(sheet && filmstrip && vertical);
    ASSERT_EQ(session.library().selectedIDText().section('/', -1), "DSC_0036.NEF");
    EXPECT_TRUE(currentInView(session, sheet));
    EXPECT_GT(sheet->property("contentY").toDouble(), 0);
    EXPECT_NEAR(offCentre(session, filmstrip, false), 0, 1);
    EXPECT_NEAR(offCentre(session, vertical, true), 0, 1);
    grab(session.main(), "rebuilt-reload-main");
    grab(session.preview(), "rebuilt-reload-preview");

    // A search that keeps the photo (DSC_0003, 13, 23, 30...39): still in view, its position new.
    session.main()->requestActivate();
    session.settle();
    session.click(session.main(), "searchField");
    session.type("3");
    session.settle();
    ASSERT_EQ(session.library().visibleCount(), 13);
    ASSERT_EQ(session.library().selectedPosition(), 9);
    EXPECT_TRUE(currentInView(session, sheet));
    EXPECT_GT(sheet->property("contentY").toDouble(), 0);
    EXPECT_TRUE(currentInView(session, filmstrip));
    EXPECT_NEAR(offCentre(session, vertical, true), 0, 1);
    EXPECT_EQ(text(session.item(session.preview(), "previewBarPosition")), "10 / 13");
    grab(session.main(), "rebuilt-search-main");
}

TEST(PlaceSession, BackFromTheSinglePreviewAndAfterAResizeTheSheetShowsTheCurrentPhoto)
{
    TempFolder root;
    Session session(writeSessionFolder(root / "DCIM", 40));
    ASSERT_TRUE(session.waitReady());
    stepTo(session, 30);
    session.key(Qt::Key_G);
    ASSERT_FALSE(session.library().showSheet());
    stepTo(session, 33);
    session.key(Qt::Key_G);
    ASSERT_TRUE(session.library().showSheet());
    QQuickItem* sheet = session.item(session.main(), "contactSheet");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(currentInView(session, sheet));
    grab(session.main(), "back-to-sheet");

    // A larger window reflows the columns at once: the rows stay centred between equal margins
    // and no cell reaches under the details pane.
    const int columnsBefore = sheet->property("columns").toInt();
    session.main()->resize(1600, 981);
    session.settle();
    const int columns = sheet->property("columns").toInt();
    EXPECT_EQ(columns, app::contactSheetGrid(sheet->width()).columns);
    EXPECT_GT(columns, columnsBefore);
    EXPECT_TRUE(currentInView(session, sheet));
    const int row = session.library().selectedPosition().value_or(0);
    const QRectF first = rectIn(sheet, cellAt(sheet, row - row % columns));
    const QRectF last = rectIn(sheet, cellAt(sheet, row - row % columns + columns - 1));
    EXPECT_NEAR(first.left(), sheet->width() - last.right(), 1);
    EXPECT_GE(first.left(), 16 - 0.5);
    QQuickItem* details = session.item(session.main(), "detailsPlace");
    ASSERT_TRUE(details);
    EXPECT_LE(sheet->mapToScene({last.right(), 0}).x(), details->mapToScene({0, 0}).x());
    grab(session.main(), "resized");

    // And back to the first size.
    session.main()->resize(1380, 880);
    session.settle();
    EXPECT_EQ(sheet->property("columns").toInt(), columnsBefore);
    EXPECT_TRUE(currentInView(session, sheet));
}

// The photo point under the centre of the preview's view, as fractions of the image.
QPointF pointUnderCentre(Session& session, QQuickWindow* window)
{
    QQuickItem* flick = session.item(window, "previewFlick");
    QQuickItem* image = session.item(window, "previewImage");
    if (!flick || !image || image->width() <= 0)
        return {-1, -1};
    const QPointF point = image->mapFromItem(flick, QPointF(flick->width() / 2, flick->height() / 2));
    return {point.x() / image->width(), point.y() / image->height()};
}

TEST(PlaceSession, TheFullSizeKeepsThePointUnderTheCentreAndTheWheelPans)
{
    TempFolder root;
    Session session(writeSessionFolder(root / "DCIM", 4));
    ASSERT_TRUE(session.waitReady());
    session.key(Qt::Key_G);
    QQuickItem* image = session.item(session.main(), "previewImage");
    ASSERT_TRUE(image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->width() == 2560; }, 10000));

    // Z: 100 %. The 2560 px preview opens centred; the 3000 px one that replaces it stays centred.
    session.key(Qt::Key_Z);
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->width() == 3000 && !session.library().previewLoading(); }, 10000));
    session.settle();
    const QPointF centre = pointUnderCentre(session, session.main());
    EXPECT_NEAR(centre.x(), 0.5, 0.002);
    EXPECT_NEAR(centre.y(), 0.5, 0.002);
    grab(session.main(), "zoom-full-size");

    // The wheel pans: one notch down moves the view 60 points down, Shift turns it sideways, and
    // the scroll bar shows while it moves, then fades.
    QQuickItem* flick = session.item(session.main(), "previewFlick");
    QQuickItem* grabArea = session.item(session.main(), "previewGrab");
    QQuickItem* bar = session.item(session.main(), "previewVerticalScrollBar");
    ASSERT_TRUE(flick && grabArea && bar);
    const double x = flick->property("contentX").toDouble();
    const double y = flick->property("contentY").toDouble();
    session.wheel(grabArea, {0, -120});
    EXPECT_DOUBLE_EQ(flick->property("contentY").toDouble(), y + 60);
    EXPECT_DOUBLE_EQ(flick->property("contentX").toDouble(), x);
    QQuickItem* handle = bar->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(handle);
    EXPECT_GT(handle->opacity(), 0.5);
    grab(session.main(), "wheel-moved");
    EXPECT_TRUE(QTest::qWaitFor([&] { return handle->opacity() == 0; }, 3000));

    {
        const QPointF position = grabArea->mapToScene({grabArea->width() / 2, grabArea->height() / 2});
        QWheelEvent event(position, session.main()->mapToGlobal(position), QPoint(), {0, 120}, Qt::NoButton,
                          Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(session.main(), &event);
        session.settle();
    }
    EXPECT_DOUBLE_EQ(flick->property("contentX").toDouble(), x - 60);
    EXPECT_DOUBLE_EQ(flick->property("contentY").toDouble(), y + 60);

    // Dragging shows the bars too.
    const QPoint from = grabArea->mapToScene({100, 100}).toPoint();
    QTest::mousePress(session.main(), Qt::LeftButton, {}, from);
    QTest::mouseMove(session.main(), from + QPoint(-20, -30));
    QTest::mouseMove(session.main(), from + QPoint(-40, -60));
    session.settle();
    EXPECT_GT(handle->opacity(), 0.5);
    QTest::mouseRelease(session.main(), Qt::LeftButton, {}, from + QPoint(-40, -60));
    EXPECT_DOUBLE_EQ(flick->property("contentY").toDouble(), y + 60 + 60);
    EXPECT_DOUBLE_EQ(flick->property("contentX").toDouble(), x - 60 + 40);
}

} // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv); }
