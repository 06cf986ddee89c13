// The flattened rows of the folder tree over the real navigator model and a directory whose
// listings the test finishes: icons and indentation by depth, the listing state of expanded
// folders, order changes at every level, and the rows a change inserts or removes.
#include "AppTestSupport.h"
#include "NavigatorFakes.h"

#include "navigator/FolderTreeModel.h"
#include "navigator/NavigatorModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
using Path = std::filesystem::path;

namespace {

class FolderTreeModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        locations.home = "/home/ana";
        auto fake = std::make_unique<NavigatorFakeDirectory>();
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
        for (std::size_t i = directory->listings.size(); i-- > 0;)
            if (directory->listings[i].folder == folder && !directory->listings[i].finished) {
                directory->finishListing(i, std::move(entries));
                break;
            }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QVariant role(int row, FolderTreeModel::Role role) const { return tree.data(tree.index(row), role); }

    // "name@depth" of every row.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> result;
        for (int row = 0; row < tree.rowCount(); ++row)
            result.push_back(role(row, FolderTreeModel::NameRole).toString().toStdString() + "@"
                             + std::to_string(role(row, FolderTreeModel::DepthRole).toInt()));
        return result;
    }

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
    navigator->toggle(home);
    answer(home, {{"fotos", 0}});
    navigator->toggle(home);
    navigator->toggle(home);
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
    answer(home, {{"b", 30}, {"a", 20}, {"img10", 10}});
    navigator->toggle(home / "b");
    answer(home / "b", {{"y", 1}, {"x", 2}});
    EXPECT_EQ(rows(), (std::vector<std::string>{"Carpeta personal@0", "a@1", "b@1", "x@2", "y@2", "img10@1"}));

    navigator->setDescending(true);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Carpeta personal@0", "img10@1", "b@1", "y@2", "x@2", "a@1"}));
    navigator->setDescending(false);
    navigator->setDateOrder(true);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Carpeta personal@0", "img10@1", "a@1", "b@1", "y@2", "x@2"}));
}

TEST_F(FolderTreeModelTest, AnExpansionInsertsExactlyItsChildRowsAndACollapseRemovesThem)
{
    const Path home("/home/ana");
    navigator->toggle(home);
    answer(home, {{"a", 0}, {"b", 0}, {"c", 0}});
    navigator->toggle(home / "b");
    QSignalSpy inserted(&tree, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&tree, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&tree, &QAbstractItemModel::modelReset);
    answer(home / "b", {{"b1", 0}, {"b2", 0}});
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 3);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 4);
    navigator->toggle(home / "b");
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 3);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 4);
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
    open.setFolder("/fotos/boda/");
    ASSERT_EQ(open.rowCount(), 1);
    EXPECT_EQ(open.data(open.index(0), FolderTreeModel::NameRole).toString(), "boda");
    EXPECT_EQ(open.data(open.index(0), FolderTreeModel::IconRole).toString(), "drive");
    ASSERT_EQ(favorites.rowCount(), 1);
    EXPECT_EQ(favorites.data(favorites.index(0), FolderTreeModel::IconRole).toString(), "folder");

    QSignalSpy changed(&favorites, &QAbstractItemModel::dataChanged);
    navigator->setSelected(fotos);
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(favorites.data(favorites.index(0), FolderTreeModel::SelectedRole).toBool());
    EXPECT_TRUE(open.data(open.index(0), FolderTreeModel::SelectedRole).toBool());
    EXPECT_FALSE(role(0, FolderTreeModel::SelectedRole).toBool());
}

TEST_F(FolderTreeModelTest, ParentFolderTakesTheParentOfTheCleanedPathAndStopsAtTheRoot)
{
    struct Case {
        QString folder;
        QString parent;
    };
    for (const Case& c : {Case{"/a/b/", "/a"}, Case{"/a/b", "/a"}, Case{"/a//b/./c/..", "/a"}, Case{"/a", "/"},
                          Case{"/", "/"}, Case{"", ""}, Case{"relativo/x", ""}})
        EXPECT_EQ(FolderTreeModel::parentFolder(c.folder), c.parent) << c.folder.toStdString();
}

TEST_F(FolderTreeModelTest, ANavigatorThatGoesAwayEmptiesTheModel)
{
    navigator.reset();
    EXPECT_EQ(tree.rowCount(), 0);
    EXPECT_EQ(tree.navigator(), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kestrane::testing::isolateSettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
