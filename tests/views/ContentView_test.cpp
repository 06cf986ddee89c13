/*
 * Builds a fresh WindowWorld in each test, changes its state through the model or through
 * synthetic mouse, key and drop events, and reads the outcome from QML items looked up by
 * objectName. Opening, switching and closing folders finish later on the event loop, so those
 * steps are followed by a bounded wait before anything is asserted. The scanning, preparing and
 * cancelled flags are set straight on the model without real work behind them, and the bindings
 * are expected to have followed by the next line. Pixel probes turn item positions into scene
 * coordinates and read a grab taken after the state was set.
 */
#include "AppTestSupport.h"
// The composed photo windows with the real model over a generated folder: the rows that come and
// go, the key routing, the folder drop, the status bar, the preparation gate, and a grab of each
// window state checked by pixel probes.
#include "ContentViewHarness.h"

#include "shell/FolderDrop.h"
#include "shell/WindowShortcuts.h"
#include "shortcuts/InputMapping.h"
#include "shortcuts/ShortcutProfile.h"

#include <QApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSignalSpy>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// Plays a whole drag in the order a real one has: Qt Quick chooses the receiving drop area on the
// enter event, and a drop without it would reach nobody. The three events share the centre of the
// window, so the drop area must cover that point.
void dropUrls(QQuickWindow* window, const QList<QUrl>& urls)
{
    // The events keep just a pointer to this data and do not own it. sendEvent returns after
    // delivery, so deleting it after the drop is early enough, while deleting it sooner would
    // leave the later events dangling.
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    const QPointF position(window->width() / 2.0, window->height() / 2.0);
    QDragEnterEvent enter(position.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(position.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(position, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    delete mime;
}

// Keeps the order of the tabs but reduces each path to its last component, so folders of the same
// name under different parents would look alike.
QStringList tabNames(const LibraryModel& library)
{
    QStringList names;
    for (const PhotoID& tab : library.tabs())
        names << QString::fromStdString(tab.filename().string());
    return names;
}

// The photo folder exists on disk from the start but is not opened until later, so the first half
// sees the window without a folder. The same strip item is then checked again, which shows that it
// is hidden and revealed.
TEST(ContentView, TabStripAppearsWithTheFirstFolderAndHeaderTextsFollow)
{
    WindowWorld world;
    QQuickWindow* main = world.main();
    auto* tabs = findIn(main, "folderTabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(tabs->isVisible());
    EXPECT_EQ(findIn(main, "folderName")->property("text").toString(), "Tu próxima selección empieza aquí");
    EXPECT_EQ(findIn(main, "folderCounts")->property("text").toString(), "Explorador de fotografías • Linux");
    // No empty 28-point band: the filter bar follows the resize handle directly.
    auto* handle = findIn(main, "headerResizeHandle");
    auto* filterBar = findIn(main, "filterBarPlace");
    // Compares the bottom edge of the handle with the top edge of the filter bar in scene
    // coordinates, because the two may have different parents. A hidden strip that still took up
    // space would push them 28 apart.
    EXPECT_EQ(handle->mapToScene({0, handle->height()}).y(), filterBar->mapToScene({0, 0}).y());
    grabAndSave(main, "main-no-folder");

    world.openAndWait(world.photos());
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_EQ(tabs->height(), 28);
    EXPECT_EQ(findIn(main, "folderName")->property("text").toString(), "Boda");
    EXPECT_EQ(findIn(main, "folderCounts")->property("text").toString(), "6 de 6 fotos");

    // The preview window never shows a tab strip.
    QQuickWindow* preview = world.openPreview();
    // By now the main window shows its strip for the same library, so a hidden one here comes from
    // the kind of window and not from a lack of tabs.
    EXPECT_FALSE(findIn(preview, "folderTabs")->isVisible());
}

TEST(ContentView, CurrentTabIsTintedAndTabButtonsActOnTheirOwnTab)
{
    WindowWorld world;
    writePhotos(world.folder.path() / "Viaje", 2);
    world.openAndWait(world.photos());
    world.openAndWait(world.folder.path() / "Viaje");
    QQuickWindow* main = world.main();
    ASSERT_EQ(tabNames(world.library()), (QStringList{"Boda", "Viaje"}));

    auto* first = findIn(main, "folderTab0");
    auto* second = findIn(main, "folderTab1");
    const QImage image = grabAndSave(main, "main-two-tabs");
    // A point of each tab's rounded rectangle left of its title.
    const QPoint firstProbe = first->mapToScene(QPointF(4, first->height() / 2)).toPoint();
    const QPoint secondProbe = second->mapToScene(QPointF(4, second->height() / 2)).toPoint();
    // A mix of 75% background and 25% accent: red is 0.105 * 0.75 + 0.89 * 0.25 = 0.301, about 77
    // of 255, against about 27 for the plain background. A tolerance of 8 therefore tells the two
    // apart.
    const QColor tint = QColor::fromRgbF(0.105f * 0.75f + 0.89f * 0.25f, 0.11f * 0.75f + 0.68f * 0.25f,
                                         0.12f * 0.75f + 0.35f * 0.25f);
    EXPECT_TRUE(near(image.pixel(secondProbe), tint, 8)) << std::hex << image.pixel(secondProbe);
    EXPECT_FALSE(near(image.pixel(firstProbe), tint, 8));

    // The first tab's title makes it current; its cross closes exactly that tab.
    QTest::mouseClick(main, Qt::LeftButton, {}, centreOf(findIn(first, "tabTitle")));
    // The click returns before the folder has changed, so the switch is awaited first and the scan
    // and preparation of that folder after it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.library().folder() == world.photos(); }, 5000));
    world.waitReady();
    // Boda is current at this point, so closing Viaje shows that the cross acts on its own tab and
    // not on the current one. The tab is looked up again, which avoids relying on the earlier item
    // having outlived the switch.
    QTest::mouseClick(main, Qt::LeftButton, {}, centreOf(findIn(findIn(main, "folderTab1"), "tabClose")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.library().tabs().size() == 1; }, 5000));
    EXPECT_EQ(tabNames(world.library()), QStringList{"Boda"});
}

TEST(ContentView, BoundKeysRunTheirActionUnboundKeysAndTextFieldsPassOn)
{
    WindowWorld world;
    world.openAndWait(world.photos());
    QQuickWindow* main = world.main();
    // Qt Quick gives items active focus once their window is active; without this the key routing
    // and the later check of activeFocusItem would have nothing to rely on.
    main->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    auto* shortcuts = findIn<WindowShortcuts>(main, "windowShortcuts");
    ASSERT_NE(shortcuts, nullptr);
    QSignalSpy routed(shortcuts, &WindowShortcuts::actionRouted);

    world.library().selectRow(0);
    ASSERT_EQ(world.library().selectedPositionValue(), 0);
    QTest::keyClick(main, Qt::Key_Right);
    // Routing is checked at once because the signal comes during the key press, while the move
    // from row 0 to row 1 is given up to two seconds.
    ASSERT_EQ(routed.count(), 1);
    EXPECT_EQ(routed.at(0).at(0).toString(), "next");
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.library().selectedPositionValue() == 1; }, 2000))
        << "the focused photo moves";

    // F9 without modifiers is bound to nothing in the default profile.
    InputDescription unbound;
    unbound.type = QEvent::KeyPress;
    unbound.key = Qt::Key_F9;
    // Guards the premise of the next step: if the default profile ever bound F9, the test would
    // stop here instead of failing on a puzzling count.
    ASSERT_FALSE(ShortcutProfile::defaults().action(*triggerForInput(unbound)));
    QTest::keyClick(main, Qt::Key_F9);
    EXPECT_EQ(routed.count(), 1);

    // A text field with the focus keeps its keys. The catcher takes the focus back 100 ms after
    // it entered the window: let that pass first.
    QTest::qWait(150);
    QQmlComponent component(&world.application->engine());
    component.setData("import QtQuick.Controls\nTextField { objectName: \"probeField\"; width: 200 }", QUrl());
    auto* field = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(field, nullptr);
    // The field must be in the window before it can take active focus. A visual parent does not
    // own the item, so the test deletes it itself.
    field->setParentItem(main->contentItem());
    field->forceActiveFocus();
    ASSERT_EQ(main->activeFocusItem(), field) << (main->activeFocusItem() ? main->activeFocusItem()->metaObject()->className() : "none");
    // Right was routed as "next" a moment ago, so an unchanged count shows that focus decides. The
    // letter then proves that keys really arrive in the field.
    QTest::keyClick(main, Qt::Key_Right);
    QTest::keyClick(main, Qt::Key_A);
    EXPECT_EQ(routed.count(), 1);
    EXPECT_EQ(field->property("text").toString(), "a");
    // Removing the field also ends its hold on the keyboard, so the next Right must reach the
    // window's routing again.
    delete field;

    // During a preparation the bound key is still consumed (the dispatcher refuses it itself).
    world.library().setIsPreparing(true);
    QTest::keyClick(main, Qt::Key_Right);
    EXPECT_EQ(routed.count(), 2);
    world.library().setIsPreparing(false);
}

TEST(ContentView, DropsOpenFoldersAndIgnoreFiles)
{
    WindowWorld world;
    writePhotos(world.folder.path() / "Viaje", 2);
    writePhotos(world.folder.path() / "Playa", 2);
    QQuickWindow* preview = world.openPreview();
    auto* drop = findIn<FolderDrop>(preview, "folderDrop");
    ASSERT_NE(drop, nullptr);
    QSignalSpy opening(drop, &FolderDrop::folderOpening);
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString((world.photos() / "IMG_0001.jpg").string()));
    const auto folderUrl = [&](const char* name) {
        return QUrl::fromLocalFile(QString::fromStdString((world.folder.path() / name).string()));
    };

    // Only files: nothing opens, the drop still counts as taken.
    EXPECT_TRUE(drop->openDroppedFolders({file}));
    // An empty list is refused, unlike a list holding just a file: the return value tells whether
    // there was anything to take, not whether a folder opened.
    EXPECT_FALSE(drop->openDroppedFolders({}));
    // Gives an opening that was merely postponed the time to show up before its absence is
    // asserted.
    QTest::qWait(50);
    EXPECT_EQ(opening.count(), 0);
    EXPECT_TRUE(world.library().tabs().empty());

    // A file and a folder, dropped on the preview window through the window's drop area.
    dropUrls(preview, {file, folderUrl("Boda")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.library().tabs().size() == 1; }, 5000));
    world.waitReady();
    EXPECT_EQ(tabNames(world.library()), QStringList{"Boda"});

    // Two folders: two tabs, the last opened is current.
    dropUrls(preview, {folderUrl("Viaje"), folderUrl("Playa")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.library().tabs().size() == 3; }, 5000));
    world.waitReady();
    // One opening from the mixed drop plus two from the last one; the file added none. The current
    // folder is compared with the last one announced, so the test does not fix the order in which
    // the two folders open.
    ASSERT_EQ(opening.count(), 3);
    EXPECT_EQ(world.library().folder(), PhotoID(opening.last().at(0).toString().toStdString()));
}

TEST(ContentView, StatusBarShowsScanProgressOrTheAccentDot)
{
    WindowWorld world;
    QQuickWindow* main = world.main();
    auto* spinner = findIn(main, "scanSpinner");
    auto* stop = findIn(main, "stopScanButton");
    auto* dot = findIn(main, "accentDot");
    // No folder is open and nothing is scanned; the flag alone has to switch the row between the
    // spinner with its stop button and the dot.
    world.library().setIsScanning(true);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->property("running").toBool());
    EXPECT_TRUE(stop->isVisible());
    EXPECT_EQ(stop->property("text").toString(), "Detener");
    EXPECT_FALSE(dot->isVisible());
    grabAndSave(main, "main-scanning");

    world.library().setIsScanning(false);
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(dot->isVisible());
    const QImage image = grabAndSave(main, "main-ready");
    EXPECT_TRUE(near(image.pixel(centreOf(dot)), accentColour(), 10)) << std::hex << image.pixel(centreOf(dot));
    // The window background, between the status text and the hint.
    auto* bar = findIn(main, "statusBar");
    // Relies on a short status text and hint that leave the point at 60% of the width free. The
    // tight tolerance of 3 would reveal a tint or a stray glyph there.
    const QPoint empty = bar->mapToScene(QPointF(bar->width() * 0.6, bar->height() / 2)).toPoint();
    EXPECT_TRUE(near(image.pixel(empty), backgroundColour(), 3)) << std::hex << image.pixel(empty);

    // A long status stays on one line.
    world.library().setStatus(QString(400, QLatin1Char('x')));
    auto* status = findIn(main, "statusText");
    // The height is checked as well as the line count, since a single line could still stretch the
    // bar.
    EXPECT_EQ(status->property("lineCount").toInt(), 1);
    EXPECT_LE(status->height(), 20);
    EXPECT_EQ(findIn(main, "hintText")->property("text").toString(),
              "← → Navegar   Intro Vista previa   P Enfoque   Ctrl+S Guardar");
}

TEST(ContentView, PreparationDisablesTheFilterBarAndDetailsPaneAndEmptiesThePreviewStrip)
{
    WindowWorld world;
    world.openAndWait(world.photos());
    QQuickWindow* main = world.main();
    QQuickWindow* preview = world.openPreview();
    auto* centre = findIn(main, "centreColumn");
    EXPECT_EQ(centre->property("shows").toString(), "browser");
    EXPECT_EQ(findIn(preview, "centreColumn")->property("shows").toString(), "preview");
    grabAndSave(preview, "preview-ready");

    // The first pass has a preparation running, the second has one that was cancelled and is no
    // longer running. Both must hold the gate closed in both windows, while the header and the
    // status bar stay usable.
    for (bool cancelled : {false, true}) {
        world.library().setIsPreparing(!cancelled);
        world.library().setPreparationCancelled(cancelled);
        for (QQuickWindow* window : {main, preview}) {
            EXPECT_FALSE(findIn(window, "filterBarPlace")->isEnabled());
            EXPECT_FALSE(findIn(window, "detailsPlace")->isEnabled());
            EXPECT_TRUE(findIn(window, "headerBand")->isEnabled());
            EXPECT_TRUE(findIn(window, "statusBar")->isEnabled());
            EXPECT_EQ(findIn(window, "centreColumn")->property("shows").toString(), "preparation");
        }
        auto* strip = findIn(preview, "leftColumn");
        // The strip keeps its width although it is empty, so the layout does not jump when the
        // gate closes.
        EXPECT_GE(strip->width(), 135);
        EXPECT_TRUE(strip->childItems().at(0)->childItems().isEmpty()) << "the strip's column stays empty";
    }
    // The loop ended with the cancelled pass, so that is the state in this grab.
    grabAndSave(main, "main-preparing");
    // Preparing is already false, so clearing the cancelled flag is enough to open the gate.
    world.library().setPreparationCancelled(false);
    EXPECT_TRUE(findIn(main, "detailsPlace")->isEnabled());
}

TEST(ContentView, ColumnsKeepTheirWidthRules)
{
    WindowWorld world;
    world.openAndWait(world.photos());
    QQuickWindow* main = world.main();
    main->resize(1040, 680);
    // Lets the event loop handle the resize and the new layout before widths are read.
    QTest::qWait(20);
    auto* left = findIn(main, "leftColumn");
    auto* centre = findIn(main, "centreColumn");
    auto* right = findIn(main, "detailsPlace");
    // The three lower bounds add up to 200 + 490 + 230 = 920, which leaves 120 of the 1040 for
    // whatever lies between the columns.
    EXPECT_GE(left->width(), 200);
    EXPECT_GE(centre->width(), 490);
    EXPECT_GE(right->width(), 230);
    grabAndSave(main, "main-minimum-size");
}

} // namespace

int main(int argc, char** argv) { return kestrane::testing::runWindowTests(argc, argv); }
