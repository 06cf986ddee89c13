// Folder tabs: opening, restoring from memory or rescanning, closing and which tab comes next.
#include "AppTestSupport.h"
#include "LibraryFakes.h"

#include "library/LibraryModel.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// The paths are built exactly as written, without normalising, so a comparison with this list also
// pins how the model spells a folder.
std::vector<std::filesystem::path> paths(std::initializer_list<const char*> texts)
{
    std::vector<std::filesystem::path> result;
    for (const char* text : texts)
        result.emplace_back(text);
    return result;
}

} // namespace

// The second text reduces to the first: "." drops out and "b/.." cancels, which leaves /photos/a.
// The model must compare folders in that reduced form, or one folder would get two tabs, two
// indexers and two access scopes. Nothing answers the first indexer, so the scan is still running
// at the end.
TEST(LibraryModelTabs, TheSameFolderInAnotherFormSelectsItsTab)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.open("/photos/a");
    model.open("/photos/./b/../a");
    EXPECT_EQ(model.tabs(), paths({"/photos/a"}));
    EXPECT_EQ(fakes.indexers.size(), 1u);
    EXPECT_EQ(model.access().scopes(), paths({"/photos/a"}));
    EXPECT_TRUE(model.isScanning());
}

// The tab is left with a selection, an order, a search text and a time limit that all differ from
// the defaults. /photos/b must then show the defaults, and coming back must bring each value back
// without a new indexer.
TEST(LibraryModelTabs, ACompleteTabComesBackFromMemory)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    const QList<PhotoItem> photos = fakePhotos("/photos/a", 3);
    ASSERT_TRUE(openReady(model, fakes, "/photos/a", photos));
    model.select(photos[2].url);
    model.setPhotoOrderText("Tamaño");
    model.setDescending(true);
    model.setSearch("DSC");
    model.setTimeFrom(5);

    // Nobody answers this second scan, so /photos/b stays empty. That separates its state clearly
    // from the one saved for /photos/a.
    model.open("/photos/b");
    EXPECT_EQ(fakes.indexers.size(), 2u);
    EXPECT_TRUE(model.photos().isEmpty());
    EXPECT_EQ(model.photoOrder(), PhotoOrder::name);
    EXPECT_TRUE(model.search().isEmpty());

    // Read just before the switch, so that the check below counts the one clear this switch
    // causes, whatever earlier steps did.
    const int clears = fakes.previews.clears;
    model.open("/photos/a");
    EXPECT_EQ(fakes.indexers.size(), 2u) << "no rescan of a complete tab";
    EXPECT_EQ(fakes.previews.clears, clears + 1);
    EXPECT_EQ(model.tabs(), paths({"/photos/a", "/photos/b"}));
    EXPECT_EQ(model.photos(), photos);
    EXPECT_EQ(model.visibleCount(), 3);
    EXPECT_EQ(model.visiblePhotos().front(), photos[2]) << "size, descending";
    EXPECT_EQ(model.selectedID(), photos[2].url);
    EXPECT_EQ(model.selectedIDs(), PhotoSet{photos[2].url});
    EXPECT_EQ(model.search(), "DSC");
    EXPECT_EQ(model.timeFrom(), 5.0);
    EXPECT_FALSE(model.gateClosed());
    EXPECT_EQ(model.status(), "3 fotos • RAW sin modificar");
    EXPECT_EQ(model.preparationStatus(), "Vista previa directa • caché temporal");
}

// A tab left in the middle of a reload cannot be trusted as complete, so coming back starts a new
// scan. The view state is kept apart from that decision: the selected photo survives both the
// switch and the scan.
TEST(LibraryModelTabs, AnIncompleteTabIsScannedAgainAndKeepsItsViewState)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    const QList<PhotoItem> photos = fakePhotos("/photos/a", 4);
    ASSERT_TRUE(openReady(model, fakes, "/photos/a", photos));
    model.select(photos[1].url);
    model.setMinimumRating(0);
    model.reload(); // still reading when left
    model.open("/photos/b");
    model.open("/photos/a");

    // One indexer each for the first open, the reload, /photos/b and the return to /photos/a: 1 +
    // 1 + 1 + 1 = 4.
    EXPECT_EQ(fakes.indexers.size(), 4u);
    EXPECT_TRUE(model.isScanning());
    EXPECT_EQ(model.photos(), photos) << "the saved list stays until the scan publishes";
    EXPECT_EQ(model.selectedID(), photos[1].url);
    // The photo list is back, but nothing is visible until the scan has been answered. The
    // selected photo is remembered by its url and so has no position for the moment.
    EXPECT_EQ(model.visibleCount(), 0);
    EXPECT_EQ(model.selectedPosition(), std::nullopt);

    // The order matters: the enumeration supplies the photos, and the preparation then has
    // something to work on. The four photos are expected to be visible after both.
    ASSERT_TRUE(answerEnumeration(fakes, photos));
    ASSERT_TRUE(answerPreparation(fakes, [&] { return !model.isPreparing(); }));
    EXPECT_EQ(model.visibleCount(), 4);
    EXPECT_EQ(model.selectedID(), photos[1].url);
}

// With tabs a, b, c and b closed, c moves into the freed place and is opened. With c closed there
// is nothing to its right, so the new last tab b is opened. Closing a while c is shown changes the
// list and leaves the folder alone.
TEST(LibraryModelTabs, ClosingATabOpensItsNeighbour)
{
    struct Case {
        const char* current;
        const char* closed;
        std::optional<const char*> opened; // nothing: the current folder stays
        std::vector<std::filesystem::path> tabsLeft;
    };
    const std::vector<Case> cases = {
        {"/f/b", "/f/b", "/f/c", paths({"/f/a", "/f/c"})}, // its right-hand neighbour
        {"/f/c", "/f/c", "/f/b", paths({"/f/a", "/f/b"})}, // the new last tab
        {"/f/c", "/f/a", std::nullopt, paths({"/f/b", "/f/c"})}, // a background tab
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " closing " + c.closed);
        FakeLibrary fakes;
        LibraryModel model(fakes.services(), false);
        for (const char* folder : {"/f/a", "/f/b", "/f/c"})
            model.open(folder);
        // After the loop /f/c is current. This call selects an existing tab and adds none, which
        // the count of three below relies on.
        model.open(c.current);
        const auto selectedBefore = model.selectedID();
        model.closeTab(c.closed);
        // Checked before any event is processed: a close is carried out later, so callers still
        // see the old list when closeTab returns.
        EXPECT_EQ(model.tabs().size(), 3u) << "the close runs after the call returns";
        ASSERT_TRUE(waitUntil([&] { return model.tabs().size() == 2; }));
        EXPECT_EQ(model.tabs(), c.tabsLeft);
        EXPECT_EQ(model.folder(), std::filesystem::path(c.opened.value_or(c.current)));
    }
}

TEST(LibraryModelTabs, ClosingTheOnlyTabLeavesTheStartState)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    const QList<PhotoItem> photos = fakePhotos("/photos/a", 3);
    ASSERT_TRUE(openReady(model, fakes, "/photos/a", photos));
    // Without a selection to begin with, finding none after the close would prove nothing.
    ASSERT_TRUE(model.selectedID());
    model.closeTab("/photos/a");
    ASSERT_TRUE(waitUntil([&] { return model.tabs().empty(); }));
    EXPECT_FALSE(model.folder());
    EXPECT_TRUE(model.photos().isEmpty());
    EXPECT_EQ(model.visibleCount(), 0);
    EXPECT_FALSE(model.selectedID());
    EXPECT_TRUE(model.selectedIDs().empty());
    EXPECT_EQ(model.status(), "Abre una carpeta con doble clic para empezar.");

    // Unlike a complete tab that was merely left, a closed one has no saved photos to return to,
    // so opening the folder again needs a second indexer.
    model.open("/photos/a");
    EXPECT_EQ(fakes.indexers.size(), 2u) << "a closed tab forgets its state";
}

// An edit blocks the close of the folder that directly holds its photo. x.nef lies in /f/a/sub, so
// /f/a may close, while y.nef lies in /f/b itself and keeps that tab open.
TEST(LibraryModelTabs, PendingEditsOfTheFolderItselfBlockTheClose)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.open("/f/a");
    model.open("/f/b");
    // The save pass cannot write these (nothing answers it here), so the edits stay pending.
    model.setDirty({{"/f/a/sub/x.nef", XMPPatch{3, std::nullopt}}, {"/f/b/y.nef", XMPPatch{1, std::nullopt}}});
    model.closeTab("/f/a");
    ASSERT_TRUE(waitUntil([&] { return model.tabs().size() == 1; })) << "an edit in a sub-folder does not block";
    model.closeTab("/f/b");
    // The refusal also arrives after closeTab has returned, so the test waits for the message
    // before it looks at the tabs.
    ASSERT_TRUE(waitUntil([&] { return model.folderError().has_value(); }));
    EXPECT_EQ(*model.folderError(), "Guarda o resuelve los cambios XMP pendientes antes de cerrar la pestaña.");
    EXPECT_EQ(model.tabs(), paths({"/f/b"}));
    EXPECT_EQ(model.folder(), std::filesystem::path("/f/b"));
}

TEST(LibraryModelTabs, NothingOpensOrClosesDuringATransfer)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.open("/f/a");
    model.setTransferBusy(true);
    model.open("/f/b");
    model.closeTab("/f/a");
    // Gives a deferred close time to run. Without the wait, an unchanged list could just mean that
    // the close had not had its turn yet.
    QTest::qWait(20);
    EXPECT_EQ(model.tabs(), paths({"/f/a"}));

    // A transfer that starts after the close was asked for still keeps the tab.
    model.setTransferBusy(false);
    model.closeTab("/f/a");
    // The flag is off when the close is asked for and on when it is due, so the guard has to be
    // tested at the moment the close runs.
    model.setTransferBusy(true);
    QTest::qWait(20);
    EXPECT_EQ(model.tabs(), paths({"/f/a"}));
}

TEST(LibraryModelTabs, ANewFolderStartsFromTheDefaults)
{
    // The variable has to be set before tzset, which makes the C library read it again. Tokyo is
    // nine hours ahead of UTC all year, so the expected offset does not depend on the date.
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    // Both filters are set while no folder is open, to show that opening a folder resets what was
    // there before it.
    model.setTimeEnabled(true);
    model.setLabelFilter(SessionLabel::red);
    model.open("/f/a");
    EXPECT_FALSE(model.timeEnabled());
    EXPECT_FALSE(model.labelFilter());
    EXPECT_EQ(model.timeFrom(), 0.0);
    // The end of the range is the local wall clock counted as if it were UTC: now + 9 * 3600, that
    // is 32400 seconds later.
    EXPECT_EQ(model.timeTo(), fakes.now + 9 * 3600) << "the wall clock read as UTC";
    // The time zone belongs to the whole process, so it is taken back before other tests run.
    qunsetenv("TZ");
    tzset();
}

TEST(LibraryModelTabs, TheFolderChooserOpensWhatIsChosen)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.chooseFolder();
    ASSERT_EQ(fakes.chooser->calls.count(), 1u);
    const FolderChoice& choice = std::get<0>(fakes.chooser->calls.at(0).args);
    EXPECT_EQ(choice.acceptLabel, "Abrir carpeta");
    EXPECT_EQ(choice.message, "Abre una carpeta de fotos. Editar los metadatos no modifica los originales NEF.");
    // The destination chooser of a copy or move is expected to be application-modal; this one is
    // not.
    EXPECT_FALSE(choice.applicationModal);
    // No value means that the chooser was cancelled. The short wait then lets a tab appear, should
    // the model wrongly open one.
    fakes.chooser->calls.answer(0, std::nullopt);
    QTest::qWait(20);
    EXPECT_TRUE(model.tabs().empty());

    model.chooseFolder();
    // The fake numbers its calls from the start of the test, so the second chooser is call 1.
    fakes.chooser->calls.answer(1, std::filesystem::path("/f/chosen"));
    ASSERT_TRUE(waitUntil([&] { return model.folder().has_value(); }));
    EXPECT_EQ(*model.folder(), std::filesystem::path("/f/chosen"));
}

int main(int argc, char** argv) { return kestrane::testing::runModelTests(argc, argv); }
