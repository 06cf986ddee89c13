// Every text whole and every control in reach at the window sizes people use, down to the main
// window's minimum of 1040 x 680: the status bar, the header, the filter bar and the tab strip of
// the real windows in each state (no folder, a folder, a preparation, a filter that keeps nothing,
// a long folder name, many tabs), driven by real clicks, keys and wheel turns; the chosen states
// that must read at a glance on the dark window; the guide the banner opens; and the pure rules
// behind the layouts as tables. Grabs of each state go to /tmp/kestrane-fit.
#include "AppTestSupport.h"
#include "SessionHarness.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"
#include "views/Geometry.h"
#include "views/HeaderLayout.h"
#include "views/ProgramGuide.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const QSize sizes[] = {{1600, 1000}, {1380, 880}, {1200, 800}, {1040, 680}};

QString sizeName(QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

QImage grab(QQuickWindow* window, const QString& name)
{
    QDir().mkpath(QStringLiteral("/tmp/kestrane-fit"));
    QImage image = window->grabWindow();
    image.save(QStringLiteral("/tmp/kestrane-fit/%1.png").arg(name));
    return image;
}

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

template <typename Visit>
void forEachShown(QQuickItem* root, const Visit& visit)
{
    if (!root || !root->isVisible() || root->opacity() == 0)
        return;
    visit(root);
    for (QQuickItem* child : root->childItems())
        forEachShown(child, visit);
}

// What is wrong with the texts and controls below `root`: a text elided or cut, a control outside
// the window, or one cut by an ancestor that clips. `mayElide` names a text allowed to elide (a
// user's folder name longer than its block).
QStringList faults(QQuickWindow* window, QQuickItem* root, const QString& mayElide = {})
{
    QStringList found;
    const QRectF windowRect = QRectF(0, 0, window->width(), window->height()).adjusted(-0.5, -0.5, 0.5, 0.5);
    forEachShown(root, [&](QQuickItem* item) {
        const bool text = item->inherits("QQuickText");
        const bool control = item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextField")
                             || item->inherits("QQuickComboBox");
        if (!text && !control)
            return;
        const QString name = text ? item->property("text").toString() : item->objectName();
        if (text && name.isEmpty())
            return;
        if (text && item->property("truncated").toBool() && item->objectName() != mayElide)
            found << QStringLiteral("elided: \"%1\" (%2 of %3)").arg(name).arg(item->width()).arg(item->implicitWidth());
        const QRectF rect = sceneRect(item);
        if (!windowRect.contains(rect))
            found << QStringLiteral("outside the window: %1 at %2..%3").arg(name).arg(rect.left()).arg(rect.right());
        for (QQuickItem* clipper = item->parentItem(); clipper; clipper = clipper->parentItem())
            if (clipper->clip() && !sceneRect(clipper).adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
                found << QStringLiteral("cut by %1: %2").arg(clipper->objectName(), name);
    });
    return found;
}

// Checks the header, the filter bar and the status bar of the main window at every size.
void checkEverySize(Session& session, const QString& state, const QString& mayElide = {})
{
    for (QSize size : sizes) {
        QQuickWindow* main = session.main();
        main->resize(size);
        session.settle();
        const QString where = state + QLatin1Char(' ') + sizeName(size);
        for (const char* place : {"headerBand", "filterBarPlace", "statusBar"}) {
            const QStringList wrong = faults(main, session.item(main, QString::fromLatin1(place)), mayElide);
            EXPECT_TRUE(wrong.isEmpty()) << where.toStdString() << ", " << place << ":\n"
                                         << wrong.join(QLatin1Char('\n')).toStdString();
        }
        grab(main, QString(where).replace(QLatin1Char(' '), QLatin1Char('-')));
    }
}

TEST(WindowFitRules, HeaderBlocksGiveWayCreditsFirstThenTheWordmark)
{
    // Fixed pieces 100 + 200 + 12 apart = 312; the wordmark adds 12 + 90, the credits 12 + 150.
    struct Case {
        double available;
        HeaderBlocks blocks;
    };
    for (const Case& c : std::vector<Case>{{600, {true, true}}, {576, {true, true}}, {575.5, {true, false}},
                                           {414, {true, false}}, {413.9, {false, false}}, {100, {false, false}},
                                           {nan, {false, false}}})
        EXPECT_EQ(headerBlocks(c.available, {100, 200}, 12, 90, 150), c.blocks) << c.available;
    // Fractional widths count whole: 89.2 takes 90.
    EXPECT_EQ(headerBlocks(414, {99.5, 199.1}, 12, 89.2, 150), (HeaderBlocks{true, false}));
    EXPECT_EQ(headerBlocks(413, {99.5, 199.1}, 12, 89.2, 150), (HeaderBlocks{false, false}));

    struct Block {
        double name, counts;
        bool ownTexts;
        double width;
    };
    for (const Block& b : std::vector<Block>{{233.33, 120, false, 220}, {180.2, 96, false, 181}, {96, 180.5, false, 181},
                                             {262.4, 190, true, 263}, {nan, 40.1, false, 41}, {nan, nan, true, 0}})
        EXPECT_EQ(folderBlockWidth(b.name, b.counts, b.ownTexts), b.width) << b.name << " " << b.ownTexts;
}

TEST(WindowFitRules, TabStripRevealsTheTabWithRoomAndFollowsTheWheel)
{
    // A row 1000 wide in a view 300 wide; 24 spare beside a revealed tab where the row has them.
    struct Reveal {
        double itemX, itemWidth, contentX, expected;
    };
    for (const Reveal& r : std::vector<Reveal>{
             {100, 80, 50, 50},   // already in view with room: stays
             {500, 80, 50, 304},  // right of the view: its end plus 24 at the view's end
             {10, 80, 400, 0},    // left of the view: its start less 24, not below 0
             {200, 80, 210, 176}, // partly cut at the start
             {930, 60, 0, 700},   // the last tab: the row's end, not beyond
             {400, 500, 0, 400},  // wider than the view: its start
             {nan, 80, 120, 120}, // no tab: the scroll stays
             {100, 80, 5000, 76}}) // a scroll beyond the row's end counts from the end
        EXPECT_EQ(stripRevealX(r.itemX, r.itemWidth, r.contentX, 300, 1000, 24), r.expected) << r.itemX;
    // A view too narrow for the spare edges beside the tab shares what is left.
    EXPECT_EQ(stripRevealX(500, 280, 0, 300, 1000, 24), 490);
    // A row that fits never scrolls.
    EXPECT_EQ(stripRevealX(200, 80, 30, 300, 280, 24), 0);

    struct Wheel {
        double contentX, handX, expected;
    };
    for (const Wheel& w : std::vector<Wheel>{{100, -60, 160}, {100, 60, 40}, {20, 60, 0}, {680, -60, 700},
                                             {100, nan, 100}, {nan, -60, 60}})
        EXPECT_EQ(stripScrolledX(w.contentX, w.handX, 300, 1000), w.expected) << w.contentX << " " << w.handX;
    EXPECT_EQ(stripScrolledX(0, -60, 300, 200), 0);
    // A vertical notch turned sideways: three lines of 20 points, wheel down moves the row on.
    EXPECT_EQ(wheelHandDelta({0, -120}, {}, true, 3), QPointF(-60, 0));
}

TEST(WindowFitRules, GuideIsTheReadmeBesideTheProgramOrInstalledWithIt)
{
    TempFolder root;
    const std::filesystem::path beside = root / "build/bin";
    const std::filesystem::path installed = root / "usr/bin";
    const std::filesystem::path neither = root / "bare/bin";
    const std::filesystem::path folderNamedLikeIt = root / "odd/bin";
    writeFile(beside / "README.md", "# Kestrane\n");
    writeFile(root / "usr/share/doc/kestrane/README.md", "# Kestrane\n");
    std::filesystem::create_directories(installed);
    std::filesystem::create_directories(neither);
    std::filesystem::create_directories(folderNamedLikeIt / "README.md");
    const auto path = [](const std::filesystem::path& p) { return QString::fromStdString(p.string()); };
    EXPECT_EQ(shippedGuidePath(path(beside)), path(beside / "README.md"));
    EXPECT_EQ(shippedGuidePath(path(installed)), path(root / "usr/share/doc/kestrane/README.md"));
    EXPECT_EQ(shippedGuidePath(path(neither)), QString());
    EXPECT_EQ(shippedGuidePath(path(folderNamedLikeIt)), QString());
    EXPECT_EQ(shippedGuidePath(QString()), QString());
}

TEST(WindowFit, TextsWholeAndControlsInReachInEveryStateAtEverySize)
{
    TempFolder root;
    const std::filesystem::path photos = writeSessionFolder(root / "DCIM", 12);
    const std::filesystem::path longName = writeSessionFolder(
        root / "Reportaje de la boda de Lucía y Martín en la finca de los olivos, selección final", 2);
    Session session({}, sizes[0]);

    checkEverySize(session, QStringLiteral("no-folder"));

    session.chooser().answers.push_back(photos);
    session.click(session.main(), "openFolderButton");
    ASSERT_TRUE(session.waitReady());
    ASSERT_EQ(session.library().visibleCount(), 12);
    checkEverySize(session, QStringLiteral("folder"));

    // The status bar of a preparation: the spinner, "Detener", the status and the step.
    session.library().setIsScanning(true);
    session.library().setStatus(QStringLiteral("Abre una carpeta con doble clic para empezar"));
    session.library().setPreparationStatus(QStringLiteral("Leyendo fechas y preparando XMP…"));
    session.library().setMetadataLoading(true);
    checkEverySize(session, QStringLiteral("preparing"));
    session.library().setMetadataLoading(false);
    session.library().setIsScanning(false);

    session.click(session.main(), "searchField");
    session.type(QStringLiteral("zzzz"));
    ASSERT_EQ(session.library().visibleCount(), 0);
    checkEverySize(session, QStringLiteral("nothing-matches"));

    session.chooser().answers.push_back(longName);
    session.click(session.main(), "openFolderButton");
    ASSERT_TRUE(session.waitReady());
    checkEverySize(session, QStringLiteral("long-name"), QStringLiteral("folderName"));
}

TEST(WindowFit, MoveAndCopyAreWholeAndClickableAtTheMinimumWidth)
{
    TempFolder root;
    const std::filesystem::path photos = writeSessionFolder(root / "DCIM", 6);
    Session session(photos, QSize(1040, 680));
    ASSERT_TRUE(session.waitReady());
    ASSERT_GT(session.library().selectedCount(), 0);
    QQuickItem* move = session.item(session.main(), "moveButton");
    ASSERT_TRUE(move);
    EXPECT_LE(sceneRect(move).right(), session.main()->width());
    // The chooser asked for the destination: the click reached the button. Cancelled, nothing moves.
    session.click(move);
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.chooser().asked.size() == 1; }, 5000));
    session.settle();
    session.click(session.main(), "copyButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.chooser().asked.size() == 2; }, 5000));
    grab(session.main(), QStringLiteral("minimum-width-after-move"));
}

// Where the tab lies in the strip's own coordinates.
QRectF inStrip(QQuickItem* strip, QQuickItem* tab) { return tab->mapRectToItem(strip, QRectF(0, 0, tab->width(), tab->height())); }

::testing::AssertionResult currentTabInView(Session& session)
{
    QQuickItem* strip = session.findItem(session.main(), QStringLiteral("tabStrip"));
    const QStringList tabs = session.library().property("tabs").toStringList();
    const int current = tabs.indexOf(session.library().property("folder").toString());
    QQuickItem* tab = session.findItem(session.main(), QStringLiteral("folderTab%1").arg(current));
    if (!strip || !tab)
        return ::testing::AssertionFailure() << "no strip or no tab " << current;
    const QRectF rect = inStrip(strip, tab);
    if (rect.left() < -0.5 || rect.right() > strip->width() + 0.5)
        return ::testing::AssertionFailure() << "tab " << current << " at " << rect.left() << ".." << rect.right()
                                             << " in a strip " << strip->width() << " wide";
    return ::testing::AssertionSuccess();
}

TEST(WindowFit, CurrentTabStaysInViewTheWheelScrollsTheStripAndTheWholeTabIsItsTarget)
{
    TempFolder root;
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i <= 14; ++i)
        folders.push_back(writeSessionFolder(root / QStringLiteral("Sesión de fotos %1").arg(i).toStdString(), 1));
    Session session({}, QSize(1040, 680));
    for (const std::filesystem::path& folder : folders) {
        session.chooser().answers.push_back(folder);
        session.click(session.main(), "openFolderButton");
        ASSERT_TRUE(session.waitReady());
        EXPECT_TRUE(currentTabInView(session)) << folder;
    }
    QQuickItem* strip = session.item(session.main(), "tabStrip");
    ASSERT_TRUE(strip);
    const double end = strip->property("contentX").toDouble();
    ASSERT_GT(end, 0) << "the tabs must not fit, or nothing here is tested";
    grab(session.main(), QStringLiteral("tabs-last-current"));

    // The vertical wheel: up goes back towards the first tab, down on again.
    session.wheel(strip, QPoint(0, 120));
    const double back = strip->property("contentX").toDouble();
    EXPECT_LT(back, end);
    session.wheel(strip, QPoint(0, -120));
    EXPECT_EQ(strip->property("contentX").toDouble(), end);
    for (int turn = 0; turn < 40; ++turn)
        session.wheel(strip, QPoint(0, 120));
    EXPECT_EQ(strip->property("contentX").toDouble(), 0);

    // A click on the first tab's padding, left of its title and beside its cross, opens it.
    QQuickItem* first = session.item(session.main(), "folderTab0");
    ASSERT_TRUE(first);
    session.click(first, QPointF(3, first->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.library().folder() == folders.front(); }, 5000));
    ASSERT_TRUE(session.waitReady());
    QQuickItem* second = session.item(session.main(), "folderTab1");
    session.click(second, QPointF(second->width() - 2, 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.library().folder() == folders[1]; }, 5000));
    ASSERT_TRUE(session.waitReady());

    // Opening the last folder again makes its tab current: the strip goes back to it.
    session.chooser().answers.push_back(folders.back());
    session.click(session.main(), "openFolderButton");
    ASSERT_TRUE(session.waitReady());
    EXPECT_TRUE(currentTabInView(session));
    EXPECT_EQ(session.library().tabs().size(), folders.size());

    // Wider, then back to the minimum: the current tab stays in view.
    for (int turn = 0; turn < 40; ++turn)
        session.wheel(strip, QPoint(0, 120));
    session.click(session.item(session.main(), "folderTab3"), QPointF(3, 3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.library().folder() == folders[3]; }, 5000));
    ASSERT_TRUE(session.waitReady());
    session.main()->resize(1600, 1000);
    session.settle();
    EXPECT_TRUE(currentTabInView(session));
    session.main()->resize(1040, 680);
    session.settle();
    EXPECT_TRUE(currentTabInView(session));
    grab(session.main(), QStringLiteral("tabs-fourth-current"));
}

// The darkest and the brightest pixel of an item's inner area (inset by `inset`), by luminance.
std::pair<int, int> inkRange(const QImage& image, QQuickItem* item, int inset)
{
    const QRect rect = sceneRect(item).toAlignedRect().adjusted(inset, inset, -inset, -inset);
    int darkest = 255, brightest = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const int luma = qGray(image.pixel(x, y));
            darkest = std::min(darkest, luma);
            brightest = std::max(brightest, luma);
        }
    return {darkest, brightest};
}

QRgb pixelAt(const QImage& image, QQuickItem* item, QPointF local) { return image.pixel(item->mapToScene(local).toPoint()); }

bool nearAccent(QRgb pixel)
{
    return std::abs(qRed(pixel) - 227) <= 12 && std::abs(qGreen(pixel) - 173) <= 12 && std::abs(qBlue(pixel) - 89) <= 12;
}

TEST(WindowFit, ChosenStatesReadAtAGlanceOnTheDarkWindow)
{
    TempFolder root;
    Session session(writeSessionFolder(root / "DCIM", 4), QSize(1380, 880));
    ASSERT_TRUE(session.waitReady());
    QQuickWindow* main = session.main();

    // The chosen segment of the view switch: dark ink on the accent; the other: light ink on dark.
    for (const bool sheet : {true, false}) {
        session.click(main, sheet ? "viewSwitchSheet" : "viewSwitchPreview");
        ASSERT_EQ(session.library().showSheet(), sheet);
        const QImage image = grab(main, sheet ? QStringLiteral("switch-sheet") : QStringLiteral("switch-preview"));
        QQuickItem* chosen = session.item(main, sheet ? "viewSwitchSheet" : "viewSwitchPreview");
        QQuickItem* other = session.item(main, sheet ? "viewSwitchPreview" : "viewSwitchSheet");
        EXPECT_TRUE(nearAccent(pixelAt(image, chosen, {5, chosen->height() / 2}))) << std::hex
                                                                                   << pixelAt(image, chosen, {5, chosen->height() / 2});
        EXPECT_LT(inkRange(image, chosen, 4).first, 60) << "the chosen segment's picture is dark";
        EXPECT_GT(inkRange(image, other, 4).second, 180) << "the other segment's picture is light";
        EXPECT_LT(qGray(pixelAt(image, other, {5, other->height() / 2})), 70);
    }

    // "XMP automático": ticked, a box of accent; unticked, an empty box with a light frame.
    QQuickItem* box = session.item(main, "autoSave");
    QQuickItem* indicator = session.item(main, "autoSaveIndicator");
    ASSERT_TRUE(box && indicator);
    ASSERT_TRUE(session.library().autoSave());
    QImage image = grab(main, QStringLiteral("auto-save-on"));
    const QRgb onInside = pixelAt(image, indicator, {3.5, 3.5});
    EXPECT_TRUE(nearAccent(onInside)) << std::hex << onInside;
    session.click(box);
    ASSERT_FALSE(session.library().autoSave());
    QTest::mouseMove(main, QPoint(5, main->height() - 5)); // no hover light on the frame
    session.settle();
    image = grab(main, QStringLiteral("auto-save-off"));
    const QRgb offInside = pixelAt(image, indicator, {3.5, 3.5});
    EXPECT_LT(qGray(offInside), 50) << std::hex << offInside;
    EXPECT_GT(qGray(pixelAt(image, indicator, {0.75, indicator->height() / 2})), 110) << "a visible frame";
    session.click(box);
    EXPECT_TRUE(session.library().autoSave());

    // The activity indicator's ring fills a box of a clearly visible size.
    session.library().setMetadataLoading(true);
    session.settle();
    QQuickItem* spinner = session.item(main, "activityIndicator");
    ASSERT_TRUE(spinner);
    auto* ring = spinner->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(ring);
    EXPECT_GE(ring->width(), 16);
    EXPECT_GE(ring->height(), 16);
    EXPECT_TRUE(spinner->property("running").toBool());
    session.library().setMetadataLoading(false);

    // "Abrir carpeta" shows a folder, drawn dark on the accent.
    QQuickItem* button = session.item(main, "openFolderButton");
    QQuickItem* folderIcon = session.item(main, "openFolderIcon");
    ASSERT_TRUE(button && folderIcon);
    image = grab(main, QStringLiteral("open-folder-button"));
    EXPECT_TRUE(sceneRect(button).contains(sceneRect(folderIcon)));
    EXPECT_GE(folderIcon->width(), 12);
    EXPECT_LT(qGray(pixelAt(image, folderIcon, {folderIcon->width() / 2, folderIcon->height() * 0.6})), 40);
    EXPECT_TRUE(nearAccent(pixelAt(image, button, {4, button->height() / 2})));
}

TEST(WindowFit, BannerOpensTheGuideShippedWithTheProgram)
{
    Session session({}, QSize(1380, 880));
    QQuickItem* banner = session.item(session.main(), "galleryBanner");
    ASSERT_TRUE(banner);
    const QUrl address = banner->property("address").toUrl();
    ASSERT_TRUE(address.isLocalFile()) << address.toString().toStdString();
    QFile guide(address.toLocalFile());
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly)) << address.toString().toStdString();
    EXPECT_TRUE(guide.readLine().startsWith("# Kestrane"));
    EXPECT_TRUE(banner->property("linked").toBool());
}

} // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv); }
