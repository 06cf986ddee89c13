// The folder sidebar as a user meets it in the real windows: colour labels set and cleared from a
// row's context menu (a right-click, "Etiqueta de color", a colour) and found on disk, the dot's
// help text listing the folder's tags, and a folder whose name is not UTF-8 expanded, opened,
// highlighted, kept apart among the tabs and the recent and favourite folders, and opened again
// from the settings of the next run. Grabs of the menu and the rows go to /tmp/kestrane-navigator.
#include "AppTestSupport.h"
#include "SessionHarness.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"
#include "navigator/FolderLabels.h"
#include "navigator/FolderText.h"
#include "navigator/NavigatorModel.h"

#include <QColor>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
using Path = std::filesystem::path;

namespace {

void grab(QQuickWindow* window, const QString& name)
{
    if (!window)
        return;
    QDir().mkpath(QStringLiteral("/tmp/kestrane-navigator"));
    window->grabWindow().save(QStringLiteral("/tmp/kestrane-navigator/%1.png").arg(name));
}

// What getfattr would print for the folder's tags; nullopt when it has none.
std::optional<std::string> tagsOnDisk(const Path& folder)
{
    char value[4096];
    const ssize_t size = ::lgetxattr(folder.c_str(), folderTagsAttribute, value, sizeof value);
    if (size < 0)
        return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

bool hasUserAttributes(const Path& folder)
{
    return ::setxattr(folder.c_str(), "user.kestrane.probe", "1", 1, 0) == 0
           && ::removexattr(folder.c_str(), "user.kestrane.probe") == 0;
}

// A sidebar row: a tree row (chevron, folder button) or a favourite or recent row.
enum class RowKind { tree, entry };

// The first visible row of `folder` of that kind (favourites come before recent folders).
QQuickItem* findRow(Session& session, const Path& folder, RowKind kind)
{
    const QVariant path = folderText(folder);
    const QString part = kind == RowKind::tree ? QStringLiteral("rowLine") : QStringLiteral("entryButton");
    return findInVisualTree(
        session.main()->contentItem(),
        [&](const QQuickItem& item) {
            return item.property("path") == path && findNamedItem(const_cast<QQuickItem*>(&item), part, true);
        },
        true);
}

QQuickItem* waitForRow(Session& session, const Path& folder, RowKind kind)
{
    QQuickItem* row = nullptr;
    (void)QTest::qWaitFor([&] { return (row = findRow(session, folder, kind)) != nullptr; }, 10000);
    if (!row)
        ADD_FAILURE() << "no row of " << folder;
    return row;
}

QQuickItem* part(QQuickItem* row, const char* name)
{
    return row ? findNamedItem(row, QString::fromLatin1(name), true) : nullptr;
}

// The visible menu item of that text (the menus live in the window's overlay).
QQuickItem* menuItem(Session& session, const QString& text)
{
    return findInVisualTree(
        session.main()->contentItem(),
        [&](const QQuickItem& item) { return item.inherits("QQuickMenuItem") && item.property("text") == text; },
        true);
}

// Right-clicks the row and clicks, in the menu that opens, the items named `path`, one after the other.
::testing::AssertionResult chooseInMenu(Session& session, QQuickItem* row, RowKind kind, const QStringList& path,
                                        const QString& grabName = {})
{
    if (!row)
        return ::testing::AssertionFailure() << "no row";
    session.click(kind == RowKind::tree ? part(row, "rowLine") : row, std::nullopt, Qt::RightButton);
    for (qsizetype i = 0; i < path.size(); ++i) {
        QQuickItem* item = nullptr;
        (void)QTest::qWaitFor([&] { return (item = menuItem(session, path[i])) != nullptr; }, 3000);
        if (!item)
            return ::testing::AssertionFailure() << "no menu item " << path[i].toStdString();
        if (!grabName.isEmpty() && i + 1 == path.size())
            grab(session.main(), grabName);
        session.click(item);
    }
    return ::testing::AssertionSuccess();
}

class NavigatorSession : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

TEST_F(NavigatorSession, EveryLabelItemSetsOrClearsTheLabelOnDiskAndTheDotFollows)
{
    TempFolder root;
    const Path folder = root / "Boda";
    std::filesystem::create_directory(folder);
    if (!hasUserAttributes(folder))
        GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
    ASSERT_EQ(::setxattr(folder.c_str(), folderTagsAttribute, "trabajo,Rojo", 12, 0), 0);

    Session session(folder);
    ASSERT_TRUE(session.waitReady());
    const QStringList names = finderLabelNames();

    // Each number in turn, from the open folder's tree row and from its recent row alternately;
    // the folder's other tag stays first.
    int step = 0;
    for (const int number : {6, 2, 1, 3, 4, 5, 7, 0}) {
        SCOPED_TRACE(names.at(number).toStdString());
        const RowKind kind = step++ % 2 == 0 ? RowKind::tree : RowKind::entry;
        QQuickItem* row = waitForRow(session, folder, kind);
        ASSERT_TRUE(chooseInMenu(session, row, kind, {"Etiqueta de color", finderLabelMenuText(number)},
                                 number == 1 ? QStringLiteral("label-menu") : QString()));
        const std::optional<std::string> expected =
            number == 0 ? std::string("trabajo") : "trabajo," + names.at(number).toStdString();
        EXPECT_EQ(tagsOnDisk(folder), expected);

        // Both rows of the folder show the new dot, or none.
        for (const RowKind shown : {RowKind::tree, RowKind::entry}) {
            QQuickItem* dot = part(findRow(session, folder, shown), "dot");
            EXPECT_EQ(dot != nullptr, number != 0);
            if (dot && number != 0) {
                EXPECT_EQ(dot->property("color").value<QColor>().name(), finderColors().at(number).name());
            }
        }
    }
}

TEST_F(NavigatorSession, TheLabelMenuNamesItsEntriesAndDrawsEveryColourAsADot)
{
    TempFolder root;
    const Path folder = root / "Boda";
    std::filesystem::create_directory(folder);
    Session session(folder);
    ASSERT_TRUE(session.waitReady());
    ASSERT_TRUE(chooseInMenu(session, waitForRow(session, folder, RowKind::tree), RowKind::tree,
                             {"Etiqueta de color"}));
    double previousY = -1;
    for (int number = 0; number < finderLabelCount; ++number) {
        SCOPED_TRACE(number);
        QQuickItem* item = menuItem(session, finderLabelMenuText(number));
        ASSERT_NE(item, nullptr);
        const double y = item->mapToScene(QPointF(0, 0)).y();
        EXPECT_GT(y, previousY) << "the entries stand in label order";
        previousY = y;
        QQuickItem* symbol = part(item, "labelSymbol");
        ASSERT_NE(symbol, nullptr);
        // A dot as legible as the coloured ones, in the row dot's colour ("Sin color" is the one ring).
        EXPECT_GE(symbol->width(), 10);
        if (number == 0) {
            EXPECT_EQ(symbol->property("color").value<QColor>().alpha(), 0);
        } else {
            EXPECT_EQ(symbol->property("color").value<QColor>().name(), finderColors().at(number).name());
        }
    }
    session.key(Qt::Key_Escape);
    session.key(Qt::Key_Escape);
}

TEST_F(NavigatorSession, TheDotsHelpTextListsTheFoldersTags)
{
    TempFolder root;
    const Path folder = root / "Boda";
    std::filesystem::create_directory(folder);
    if (!hasUserAttributes(folder))
        GTEST_SKIP() << "this file system keeps no user attributes";
    ASSERT_EQ(::setxattr(folder.c_str(), folderTagsAttribute, "trabajo,Verde", 13, 0), 0);
    Session session(folder);
    ASSERT_TRUE(session.waitReady());

    for (const RowKind kind : {RowKind::tree, RowKind::entry}) {
        QQuickItem* dot = part(waitForRow(session, folder, kind), "dot");
        ASSERT_NE(dot, nullptr);
        // The pointer comes over the folder's name, then rests on the dot.
        QQuickItem* button = dot->parentItem();
        QTest::mouseMove(session.main(), button->mapToScene(QPointF(4, button->height() / 2)).toPoint());
        QTest::mouseMove(session.main(), dot->mapToScene(QPointF(dot->width() / 2, dot->height() / 2)).toPoint());
        QQuickItem* tip = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                tip = findInVisualTree(
                    session.main()->contentItem(),
                    [](const QQuickItem& item) { return item.property("text") == QStringLiteral("trabajo, Verde"); },
                    true);
                return tip != nullptr;
            },
            3000);
        EXPECT_NE(tip, nullptr) << (kind == RowKind::tree ? "tree row" : "recent row");
        grab(session.main(), kind == RowKind::tree ? QStringLiteral("dot-help-tree") : QStringLiteral("dot-help-recent"));
        QTest::mouseMove(session.main(), QPoint(900, 500));
        session.settle();
    }
}

// Latin-1 "café" and its neighbour "caf\xe8": decoded lossily both would read "caf\uFFFD".
TEST_F(NavigatorSession, AFolderWhoseNameIsNotUtf8IsExpandedOpenedHighlightedAndRemembered)
{
    TempFolder root;
    const Path card = root / "tarjeta";
    const Path cafe = writeSessionFolder(card / "caf\xe9", 2);
    std::filesystem::create_directory(cafe / "dentro");
    const Path neighbour = writeSessionFolder(card / "caf\xe8", 3);
    const QSize size(1380, 880);
    {
        Session session(card, size, true);
        ASSERT_TRUE(session.waitReady());
        NavigatorModel& navigator = *session.library().navigator();

        // Expand the open folder, then "café": its sub-folder is listed.
        session.click(part(waitForRow(session, card, RowKind::tree), "chevron"));
        QQuickItem* cafeRow = waitForRow(session, cafe, RowKind::tree);
        ASSERT_NE(cafeRow, nullptr);
        session.click(part(cafeRow, "chevron"));
        EXPECT_NE(waitForRow(session, cafe / "dentro", RowKind::tree), nullptr);
        EXPECT_TRUE(navigator.expanded().contains(cafe));
        EXPECT_FALSE(navigator.errors().contains(cafe));
        grab(session.main(), QStringLiteral("non-utf8-expanded"));

        // A double-click opens it: its photos, no error, its row highlighted.
        session.doubleClick(part(waitForRow(session, cafe, RowKind::tree), "folderButton"));
        ASSERT_TRUE(session.waitReady());
        EXPECT_EQ(session.library().folder(), std::optional<Path>(cafe));
        EXPECT_EQ(session.library().visibleCount(), 2);
        EXPECT_FALSE(session.library().folderError().has_value());
        EXPECT_EQ(navigator.selected(), std::optional<Path>(cafe));
        for (const RowKind kind : {RowKind::tree, RowKind::entry}) {
            QQuickItem* row = waitForRow(session, cafe, kind);
            EXPECT_TRUE(row && row->property("selected").toBool()) << (kind == RowKind::tree ? "tree" : "recent");
        }

        // The neighbour, chosen with Ctrl+O, is a tab of its own; the first tab is "café" again.
        session.chooser().answers.push_back(neighbour);
        session.key(Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.library().folder() == std::optional<Path>(neighbour); }, 5000));
        ASSERT_TRUE(session.waitReady());
        EXPECT_EQ(session.library().visibleCount(), 3);
        EXPECT_EQ(session.library().tabs(), (std::vector<Path>{card, cafe, neighbour}));
        session.click(part(session.item(session.main(), "folderTab1"), "tabTitle"));
        ASSERT_TRUE(session.waitReady());
        EXPECT_EQ(session.library().folder(), std::optional<Path>(cafe));
        EXPECT_EQ(session.library().visibleCount(), 2);
        EXPECT_TRUE(session.item(session.main(), "folderTab1")->property("current").toBool());
        EXPECT_FALSE(session.item(session.main(), "folderTab2")->property("current").toBool());

        // From its recent row, "café" becomes a favourite.
        ASSERT_TRUE(chooseInMenu(session, waitForRow(session, cafe, RowKind::entry), RowKind::entry,
                                 {"Añadir / quitar de favoritos"}));
        EXPECT_EQ(navigator.favorites(), std::vector<Path>{cafe});
        EXPECT_EQ(navigator.recent(), (std::vector<Path>{cafe, neighbour, card}));
        grab(session.main(), QStringLiteral("non-utf8-open"));
    }

    // The next run reads both lists back, bytes and all, and the favourite opens by a double-click.
    Session session({}, size, true);
    NavigatorModel& navigator = *session.library().navigator();
    EXPECT_EQ(navigator.recent(), (std::vector<Path>{cafe, neighbour, card}));
    EXPECT_EQ(navigator.favorites(), std::vector<Path>{cafe});
    session.doubleClick(part(waitForRow(session, cafe, RowKind::entry), "entryButton"));
    ASSERT_TRUE(session.waitReady());
    EXPECT_EQ(session.library().folder(), std::optional<Path>(cafe));
    EXPECT_EQ(session.library().visibleCount(), 2);
    EXPECT_FALSE(session.library().folderError().has_value());
}

} // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv); }
