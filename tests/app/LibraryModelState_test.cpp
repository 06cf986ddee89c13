// A fresh library model: its published values, and no service call before the first operation.
#include "AppTestSupport.h"
#include "LibraryFakes.h"

#include "library/LibraryModel.h"
#include "library/VisiblePhotosModel.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using kestrane::testing::FakeLibrary;

TEST(LibraryModelState, FreshModelHasTheStartValuesAndCallsNoService)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);

    EXPECT_FALSE(model.folder());
    EXPECT_TRUE(model.tabs().empty());
    EXPECT_EQ(model.status(), "Abre una carpeta para empezar. Los originales se conservan intactos.");
    EXPECT_EQ(model.metadataStatus(),
              "Las estrellas y colores de NEF se guardan en XMP. Los de JPEG solo duran esta sesión.");
    EXPECT_TRUE(model.autoSave());
    EXPECT_TRUE(model.showSheet());
    EXPECT_EQ(model.zoom(), 0.0);
    EXPECT_EQ(model.focusSensitivity(), 0.65);
    EXPECT_EQ(model.photoOrder(), PhotoOrder::name);
    EXPECT_FALSE(model.descending());
    EXPECT_EQ(model.minimumRating(), 0);
    EXPECT_FALSE(model.labelFilter());
    EXPECT_TRUE(model.search().isEmpty());
    EXPECT_FALSE(model.timeEnabled());
    EXPECT_EQ(model.timeFrom(), 0.0);
    EXPECT_FALSE(model.gateClosed());

    EXPECT_TRUE(fakes.indexers.empty());
    EXPECT_EQ(fakes.captureTimes->calls.count(), 0u);
    EXPECT_EQ(fakes.sidecars->reads.count() + fakes.sidecars->saves.count(), 0u);
    EXPECT_EQ(fakes.previews.loads.count(), 0u);
}

TEST(LibraryModelState, TimeWindowEndsAtTheWallClockReadAsUtc)
{
    // Capture times are camera wall-clock times stored as UTC: the default end of the window is
    // "now" on the local wall clock, read the same way, so that today's photos are inside it.
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    EXPECT_EQ(model.timeTo(), fakes.now + 9 * 3600);
    qunsetenv("TZ");
    tzset();
}

TEST(LibraryModelState, EqualWritesStillNotify)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    QSignalSpy search(&model, &LibraryModel::searchChanged);
    QSignalSpy sheet(&model, &LibraryModel::showSheetChanged);
    model.setSearch(QString());
    model.setShowSheet(true);
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(sheet.count(), 1);
}

int main(int argc, char** argv) { return kestrane::testing::runModelTests(argc, argv); }
