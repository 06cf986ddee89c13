// The flattened rows of the folder tree over the real navigator model and a directory whose
// listings the test finishes: icons and indentation by depth, the listing state of expanded
// folders, order changes at every level, and the rows a change inserts or removes; and the
// sidebar's one list over the four sections: which headings stand where, and that every change a
// section makes reaches a view as the same rows at the right place (a mirror applies the list's own
// change signals to a copy of its rows, which must equal the list read afresh after each step).
#include "AppTestSupport.h"
#include "NavigatorFakes.h"

#include "navigator/FolderTreeModel.h"
#include "navigator/NavigatorModel.h"
#include "navigator/SidebarListModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>

#include <functional>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
using Path = std::filesystem::path;

namespace {

// Gives each test a navigator over a fake directory, with a tree model attached. Expanding a
// folder only requests a listing; its children appear when the test finishes that listing, so the
// loading state can be inspected in between.
class FolderTreeModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings saved by an earlier test must be gone before the navigator is built, or it
        // could start with their favourites, recent folders or order.
        QSettings().clear();
        locations.home = "/home/ana";
        auto fake = std::make_unique<NavigatorFakeDirectory>();
        // The plain pointer is taken before ownership moves into the services and on to the
        // navigator. It lets tests finish listings, and must not be used once the navigator is
        // destroyed.
        directory = fake.get();
        NavigatorServices services;
        services.directory = std::move(fake);
        services.locations = &locations;
        services.attributes = &attributes;
        navigator = std::make_unique<NavigatorModel>(false, std::move(services));
        tree.setNavigator(navigator.get());
    }

    // Finishes the last listing of `folder` with `names` (created dates as given) and lets the
    // model take the answer.
    void answer(const Path& folder, const std::vector<std::pair<QString, double>>& names)
    {
        std::vector<DirectoryEntry> entries;
        for (const auto& [name, created] : names)
            entries.push_back(navigatorEntry(folder / name.toStdString(), created));
        // The loop runs from the newest listing to the oldest. The test `i-- > 0` compares before
        // it decrements, so three listings are visited as 2, 1, 0 and the unsigned index never
        // wraps inside the body. Without an unfinished listing for the folder, nothing is
        // finished.
        for (std::size_t i = directory->listings.size(); i-- > 0;)
            if (directory->listings[i].folder == folder && !directory->listings[i].finished) {
                directory->finishListing(i, std::move(entries));
                // Stopping here is required: the entries have been moved away, so a second match
                // would receive an emptied vector.
                break;
            }
        // The event loop runs here so that a test can read the rows straight after calling this.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QVariant role(int row, FolderTreeModel::Role role) const { return tree.data(tree.index(row), role); }

    // "name@depth" of every row.
    std::vector<std::string> rows() const
    {
        // Reads the model through its roles, as a view does, so the result reflects both the order
        // of the rows and their nesting.
        std::vector<std::string> result;
        for (int row = 0; row < tree.rowCount(); ++row)
            result.push_back(role(row, FolderTreeModel::NameRole).toString().toStdString() + "@"
                             + std::to_string(role(row, FolderTreeModel::DepthRole).toInt()));
        return result;
    }

    // The order of these members matters. They are destroyed from last to first, so the tree goes
    // before the navigator, and the navigator before the locations and attributes it holds
    // pointers to.
    NavigatorFakeLocations locations;
    NavigatorNoUserAttributes noAttributes;
    platform::ExtendedAttributesWrapper attributes{noAttributes};
    NavigatorFakeDirectory* directory = nullptr;
    std::unique_ptr<NavigatorModel> navigator;
    FolderTreeModel tree;
};

TEST_F(FolderTreeModelTest, RootsShowADriveDeeperRowsAFolderIndentedTwelvePerLevel)
{
    ASSERT_EQ(rows(), (std::vector<std::string>{"Carpeta personal@0"}));
    const Path home("/home/ana");
    // Each level must be answered before the next is toggled, because a child becomes a row only
    // through its parent's listing.
    navigator->toggle(home);
    answer(home, {{"fotos", 0}});
    navigator->toggle(home / "fotos");
    answer(home / "fotos", {{"2024", 0}});
    navigator->toggle(home / "fotos/2024");
    answer(home / "fotos/2024", {{"boda", 0}});

    ASSERT_EQ(rows(), (std::vector<std::string>{"Carpeta personal@0", "fotos@1", "2024@2", "boda@3"}));
    EXPECT_EQ(role(0, FolderTreeModel::IconRole).toString(), "drive");
    for (int row = 1; row < 4; ++row)
        EXPECT_EQ(role(row, FolderTreeModel::IconRole).toString(), "folder");
    // Twelve per level at depth 3 gives 36.
    EXPECT_EQ(role(3, FolderTreeModel::IndentRole).toInt(), 36);
    EXPECT_EQ(role(3, FolderTreeModel::PathRole).toString(), "/home/ana/fotos/2024/boda");
    EXPECT_EQ(role(0, FolderTreeModel::PathRole).toString(), "/home/ana");
}

TEST_F(FolderTreeModelTest, AnExpandedFolderLoadsUntilItsListingEndsThenShowsItsChildrenOrItsError)
{
    const Path home("/home/ana");
    navigator->toggle(home);
    EXPECT_TRUE(role(0, FolderTreeModel::ExpandedRole).toBool());
    EXPECT_TRUE(role(0, FolderTreeModel::LoadingRole).toBool());
    answer(home, {});
    EXPECT_FALSE(role(0, FolderTreeModel::LoadingRole).toBool());
    EXPECT_TRUE(role(0, FolderTreeModel::ExpandedRole).toBool()); // the chevron still points down
    EXPECT_EQ(tree.rowCount(), 1);

    // A failure after a success keeps the earlier children beside the error; collapsing hides both.
    navigator->toggle(home);
    // Collapsing and expanding again starts a new listing. The earlier one is already finished, so
    // without this pair answer() would find nothing to finish.
    navigator->toggle(home);
    answer(home, {{"fotos", 0}});
    navigator->toggle(home);
    navigator->toggle(home);
    // answer() can only deliver entries, so the failure is delivered directly. The last listing in
    // the vector is the one just requested for home.
    directory->finishListing(directory->listings.size() - 1, SystemError::withMessage(EACCES, "Permiso denegado"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(role(0, FolderTreeModel::ErrorRole).toString(), "Permiso denegado");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Carpeta personal@0", "fotos@1"}));
    navigator->toggle(home);
    EXPECT_EQ(role(0, FolderTreeModel::ErrorRole).toString(), "");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Carpeta personal@0"}));
}

TEST_F(FolderTreeModelTest, AChangeOfOrderReordersEveryExpandedLevel)
{
    const Path home("/home/ana");
    navigator->toggle(home);
    // The names arrive unsorted, and their dates run against the alphabet so that the two orders
    // differ. By name the level reads a, b, img10; by date it reads img10 (10), a (20), b (30).
    answer(home, {{"b", 30}, {"a", 20}, {"img10", 10}});
    navigator->toggle(home / "b");
    answer(home / "b", {{"y", 1}, {"x", 2}});
    EXPECT_EQ(rows(), (std::vector<std::string>{"Carpeta personal@0", "a@1", "b@1", "x@2", "y@2", "img10@1"}));

    navigator->setDescending(true);
    // The reversal applies within each level: x and y swap, but both stay directly below b.
    // Reversing the flat list as a whole would put children above their parent.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Carpeta personal@0", "img10@1", "b@1", "y@2", "x@2", "a@1"}));
    navigator->setDescending(false);
    navigator->setDateOrder(true);
    // Inside b the dates are 1 for y and 2 for x, so y comes first here although x comes first by
    // name.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Carpeta personal@0", "img10@1", "a@1", "b@1", "y@2", "x@2"}));
}

TEST_F(FolderTreeModelTest, AnExpansionInsertsExactlyItsChildRowsAndACollapseRemovesThem)
{
    const Path home("/home/ana");
    navigator->toggle(home);
    answer(home, {{"a", 0}, {"b", 0}, {"c", 0}});
    navigator->toggle(home / "b");
    // The spies are attached after the toggle, so they record only what the finished listing
    // causes.
    QSignalSpy inserted(&tree, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&tree, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&tree, &QAbstractItemModel::modelReset);
    answer(home / "b", {{"b1", 0}, {"b2", 0}});
    ASSERT_EQ(inserted.count(), 1);
    // A rowsInserted signal carries the parent, the first row and the last row. Home, a and b fill
    // rows 0 to 2, so the two children of b take rows 3 and 4 and push c down to row 5.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 3);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 4);
    navigator->toggle(home / "b");
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 3);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 4);
    // A reset would also leave the right rows, but a view would lose its place and rebuild
    // everything, so none is allowed.
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(FolderTreeModelTest, SelectionFollowsTheNavigatorInEverySource)
{
    const Path fotos("/fotos/boda");
    navigator->favorite(fotos);
    navigator->record(fotos);
    FolderTreeModel favorites;
    favorites.setSource(FolderTreeModel::Source::Favorites);
    favorites.setNavigator(navigator.get());
    FolderTreeModel open;
    open.setSource(FolderTreeModel::Source::OpenFolder);
    open.setNavigator(navigator.get());
    EXPECT_EQ(open.rowCount(), 0); // no folder open
    // The trailing slash must be ignored, both for the name "boda" and for the later match with
    // the selected path, which has none.
    open.setFolder("/fotos/boda/");
    ASSERT_EQ(open.rowCount(), 1);
    EXPECT_EQ(open.data(open.index(0), FolderTreeModel::NameRole).toString(), "boda");
    EXPECT_EQ(open.data(open.index(0), FolderTreeModel::IconRole).toString(), "drive");
    ASSERT_EQ(favorites.rowCount(), 1);
    // Only the icon differs by source: the same folder is a drive as the root of the open folder's
    // tree and a plain folder among the favourites.
    EXPECT_EQ(favorites.data(favorites.index(0), FolderTreeModel::IconRole).toString(), "folder");

    QSignalSpy changed(&favorites, &QAbstractItemModel::dataChanged);
    navigator->setSelected(fotos);
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(favorites.data(favorites.index(0), FolderTreeModel::SelectedRole).toBool());
    EXPECT_TRUE(open.data(open.index(0), FolderTreeModel::SelectedRole).toBool());
    // The tree over the locations shows only home, which is not the selected folder, so its row
    // must stay unselected.
    EXPECT_FALSE(role(0, FolderTreeModel::SelectedRole).toBool());
}

TEST_F(FolderTreeModelTest, ParentFolderTakesTheParentOfTheCleanedPathAndStopsAtTheRoot)
{
    struct Case {
        QString folder;
        QString parent;
    };
    // The path is cleaned before its parent is taken: "/a//b/./c/.." becomes "/a/b", whose parent
    // is "/a". The root is its own parent, while an empty or relative path gives an empty string.
    for (const Case& c : {Case{"/a/b/", "/a"}, Case{"/a/b", "/a"}, Case{"/a//b/./c/..", "/a"}, Case{"/a", "/"},
                          Case{"/", "/"}, Case{"", ""}, Case{"relativo/x", ""}})
        EXPECT_EQ(FolderTreeModel::parentFolder(c.folder), c.parent) << c.folder.toStdString();
}

TEST_F(FolderTreeModelTest, ANavigatorThatGoesAwayEmptiesTheModel)
{
    // The tree does not own the navigator, so it has to notice the destruction by itself and drop
    // its rows. The fixture's directory pointer dangles from here on.
    navigator.reset();
    EXPECT_EQ(tree.rowCount(), 0);
    EXPECT_EQ(tree.navigator(), nullptr);
}

// "section:kind:path-or-title" of one row.
std::string describe(const QAbstractItemModel& model, int row)
{
    const QModelIndex at = model.index(row, 0);
    // A heading has no path and is described by its title; other rows are described by their path.
    // Roles of both models are asked of the same list, so their numbers must not collide.
    const QString kind = at.data(SidebarListModel::KindRole).toString();
    const QString what = kind == QLatin1String("heading") ? at.data(SidebarListModel::TitleRole).toString()
                                                          : at.data(FolderTreeModel::PathRole).toString();
    return (at.data(SidebarListModel::SectionRole).toString() + ":" + kind + ":" + what).toStdString();
}

// The rows as a view that only follows the change signals would hold them.
class Mirror {
public:
    explicit Mirror(const QAbstractItemModel& model) : m_model(model)
    {
        // The rows are read from the model inside the signal, so they must already be in place
        // when it is sent. Inserting in rising order keeps positions right: adding rows 1 and 2 to
        // A, D puts B at 1, then C at 2.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context, [this](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row)
                rows.insert(rows.begin() + row, describe(m_model, row));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context, [this](const QModelIndex&, int first, int last) {
            // The signal's last row is inclusive while erase() stops before its end, hence the
            // extra one: removing rows 3 to 4 erases up to position 5.
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
        });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 rows.at(static_cast<std::size_t>(row)) = describe(m_model, row);
                         });
        // Moves and layout changes are not followed. If the list ever announces either, the mirror
        // goes stale and needs a handler for it.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context, [this] { reread(); });
        reread();
    }
    void reread()
    {
        rows.clear();
        for (int row = 0; row < m_model.rowCount(); ++row)
            rows.push_back(describe(m_model, row));
    }
    std::vector<std::string> rows;

private:
    // Only a reference is kept, so the model must outlive the mirror.
    const QAbstractItemModel& m_model;
    // The receiver of all the connections, since the mirror is not a QObject itself. Being the
    // last member, it is destroyed first and cuts the connections before the rows go.
    QObject m_context;
};

// The sidebar's one list over the four section models (the fixture's tree is the locations).
class SidebarListModelTest : public FolderTreeModelTest {
protected:
    void SetUp() override
    {
        // The base must run first: it creates the navigator that the three sections below share
        // and fills the tree used as the locations.
        FolderTreeModelTest::SetUp();
        favorites.setSource(FolderTreeModel::Source::Favorites);
        openFolder.setSource(FolderTreeModel::Source::OpenFolder);
        recent.setSource(FolderTreeModel::Source::Recent);
        for (FolderTreeModel* section : {&favorites, &openFolder, &recent})
            section->setNavigator(navigator.get());
        list.setFavorites(&favorites);
        list.setOpenFolder(&openFolder);
        list.setLocations(&tree);
        list.setRecent(&recent);
    }

    std::vector<std::string> listRows() const
    {
        std::vector<std::string> result;
        for (int row = 0; row < list.rowCount(); ++row)
            result.push_back(describe(list, row));
        return result;
    }

    // The sections are declared before the list, so the list is destroyed while the models it
    // points to still exist.
    FolderTreeModel favorites;
    FolderTreeModel openFolder;
    FolderTreeModel recent;
    SidebarListModel list;
};

TEST_F(SidebarListModelTest, HeadingsStandBeforeTheirSectionsAndTwoOnlyWithRows)
{
    // Nothing is a favourite, open or recent yet. The locations and recent headings stand
    // regardless, while the other two are absent until their sections have rows.
    EXPECT_EQ(listRows(), (std::vector<std::string>{"locations:heading:UBICACIONES", "locations:tree:/home/ana",
                                                "recent:heading:CARPETAS RECIENTES"}));
    navigator->favorite(Path("/fotos/boda"));
    navigator->record(Path("/fotos/viaje"));
    openFolder.setFolder(QStringLiteral("/fotos/abierta"));
    EXPECT_EQ(listRows(), (std::vector<std::string>{
                          "favorites:heading:FAVORITOS", "favorites:entry:/fotos/boda",
                          "openFolder:heading:CARPETA ABIERTA", "openFolder:tree:/fotos/abierta",
                          "locations:heading:UBICACIONES", "locations:tree:/home/ana",
                          "recent:heading:CARPETAS RECIENTES", "recent:entry:/fotos/viaje"}));
    EXPECT_EQ(list.count(), 8);

    // A heading row answers the folder roles with empty values of their types.
    const QModelIndex heading = list.index(0);
    // An invalid variant would have no type at all, and a row delegate expecting a string, bool,
    // int or colour could not take it.
    EXPECT_EQ(heading.data(FolderTreeModel::PathRole).typeId(), QMetaType::QString);
    EXPECT_EQ(heading.data(FolderTreeModel::SelectedRole).typeId(), QMetaType::Bool);
    EXPECT_EQ(heading.data(FolderTreeModel::DepthRole).typeId(), QMetaType::Int);
    EXPECT_EQ(heading.data(FolderTreeModel::LabelColorRole).typeId(), QMetaType::QColor);
    EXPECT_EQ(list.roleNames().value(SidebarListModel::KindRole), "kind");
    EXPECT_EQ(list.roleNames().value(FolderTreeModel::PathRole), "path");
}

TEST_F(SidebarListModelTest, EveryChangeOfASectionReachesAViewAtItsPlace)
{
    // The tester checks the list's signals and indexes against the rules for item models on every
    // change, and aborts at the first breach. The mirror checks the contents as well.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Mirror mirror(list);
    const Path home("/home/ana");
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    // The steps form one sequence, each starting from the rows the previous one left, so
    // reordering or removing one changes what the later ones test.
    const std::vector<Step> steps = {
        {"first favourite brings its heading", [&] { navigator->favorite(Path("/fotos/boda")); }},
        {"second favourite", [&] { navigator->favorite(Path("/fotos/viaje")); }},
        {"open folder with its heading", [&] { openFolder.setFolder(QStringLiteral("/fotos/abierta")); }},
        {"recent folder", [&] { navigator->record(Path("/fotos/viaje")); }},
        {"expanding home lists it", [&] {
             navigator->toggle(home);
             answer(home, {{"b", 1}, {"a", 2}});
         }},
        {"expanding a child", [&] {
             navigator->toggle(home / "b");
             answer(home / "b", {{"x", 1}});
         }},
        {"reordering every level", [&] { navigator->setDescending(true); }},
        {"selecting changes rows in place", [&] { navigator->setSelected(home / "a"); }},
        {"a listing error", [&] {
             navigator->toggle(home / "a");
             // Searches backwards for the newest unfinished listing, as answer() does, but ends it
             // with an error, which answer() cannot do.
             for (std::size_t i = directory->listings.size(); i-- > 0;)
                 if (directory->listings[i].folder == home / "a" && !directory->listings[i].finished) {
                     directory->finishListing(i, SystemError::fromErrno(EACCES));
                     break;
                 }
             QCoreApplication::processEvents();
         }},
        {"collapsing home removes its rows", [&] { navigator->toggle(home); }},
        {"last favourite takes its heading along", [&] {
             // Calling favorite() again on a favourite removes it. After the second call the
             // section is empty, so its heading must disappear too.
             navigator->favorite(Path("/fotos/boda"));
             navigator->favorite(Path("/fotos/viaje"));
         }},
        {"closing the open folder", [&] { openFolder.setFolder(QString()); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        // Both sides are described by the same function, so a difference means that a signal was
        // missing, misplaced or sent too early. Comparing after every step names the one at fault.
        EXPECT_EQ(mirror.rows, listRows());
    }
    EXPECT_EQ(listRows(), (std::vector<std::string>{"locations:heading:UBICACIONES", "locations:tree:/home/ana",
                                                "recent:heading:CARPETAS RECIENTES", "recent:entry:/fotos/viaje"}));
}

TEST_F(SidebarListModelTest, AGoneSectionLeavesTheListConsistent)
{
    Mirror mirror(list);
    navigator->favorite(Path("/fotos/boda"));
    {
        // This section lives only inside the block and is destroyed at its end while the list
        // still uses it. Its source is set after the navigator, so it must also refill when the
        // source changes late.
        FolderTreeModel extra;
        extra.setNavigator(navigator.get());
        extra.setSource(FolderTreeModel::Source::Recent);
        list.setRecent(&extra);
        navigator->record(Path("/fotos/viaje"));
        EXPECT_EQ(mirror.rows, listRows());
    }
    EXPECT_EQ(mirror.rows, listRows());
    // The recent heading stays but has no entry, although the navigator still remembers
    // "/fotos/viaje". The list was switched to the section that is gone and does not return to the
    // fixture's own recent model.
    EXPECT_EQ(listRows(), (std::vector<std::string>{"favorites:heading:FAVORITOS", "favorites:entry:/fotos/boda",
                                                "locations:heading:UBICACIONES", "locations:tree:/home/ana",
                                                "recent:heading:CARPETAS RECIENTES"}));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // This has to come before any test runs, because every SetUp clears the default settings.
    kestrane::testing::isolateSettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
