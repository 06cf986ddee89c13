// The real model with the real engine services over a generated folder, until it is ready.
#include "AppTestSupport.h"
#include "LibraryFakes.h"

#include "JpegWriter.h"
#include "NefWriter.h"
#include "TempFolder.h"
#include "XmpFixtures.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "records/Paths.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

// Covers the whole way from files on disk to a ready model: what is listed, which marks are read
// from existing sidecars, and which sidecars are created.
TEST(LibraryModelEndToEnd, AGeneratedFolderIsReadyWithItsMarksAndNewSidecars)
{
    TempFolder folder;
    NefRecipe recipe;
    recipe.previewJpegs = {encodeJpeg(160, 120)};
    // Writes DSC_1000 to DSC_1029. Number 1007 gets an upper-case extension, which must be treated
    // like the others.
    for (int i = 0; i < 30; ++i)
        writeNef(folder / ("DSC_" + std::to_string(1000 + i) + (i == 7 ? ".NEF" : ".nef")), recipe);
    writeFile(folder / "DSC_1001.xmp", xmpPacket(R"(xmp:Rating="4" xmp:Label="Purple")"));
    // Neither a rating of -1 nor the label "Rojo" has a counterpart in the marks, so this photo is
    // expected to read as unrated and unlabelled.
    writeFile(folder / "DSC_1002.xmp", xmpPacket(R"(xmp:Rating="-1" xmp:Label="Rojo")"));
    writeFile(folder / "DSC_1003.xmp", xmpPacket(R"(xmp:Label="Green")"));
    writeFile(folder / "DSC_1004.xmp", "<not xmp");
    for (int i = 0; i < 5; ++i)
        writeFile(folder / ("IMG_" + std::to_string(i) + ".jpg"), encodeJpeg(64, 48, i));
    writeFile(folder / "notes.txt", "not a photo");

    FakePreviews previews; // the large preview is not looked at here
    LibraryModel model(realLibraryServices(previews), false);
    model.open(folder.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isPreparing(); }, 30000));

    // 30 NEF and 5 JPEG files; the sidecars and notes.txt are not counted.
    EXPECT_EQ(model.photoCount(), 35);
    EXPECT_EQ(model.visibleCount(), 35);
    EXPECT_EQ(model.status(), "35 fotos • RAW sin modificar");
    EXPECT_FALSE(model.preparationCancelled());
    EXPECT_EQ(model.visiblePhotos().front().url.filename(), "DSC_1000.nef");
    EXPECT_EQ(model.selectedID(), model.visiblePhotos().front().url);

    const std::filesystem::path root = folder.path();
    EXPECT_EQ(model.markOf(root / "DSC_1001.nef"), (SessionMark{4, SessionLabel::purple}));
    EXPECT_EQ(model.markOf(root / "DSC_1002.nef"), (SessionMark{0, SessionLabel::none}));
    EXPECT_EQ(model.markOf(root / "DSC_1003.nef"), (SessionMark{0, SessionLabel::green}));
    EXPECT_TRUE(model.metadataErrors().contains(root / "DSC_1004.nef")) << "an unparsable sidecar is a warning";
    EXPECT_EQ(model.preparationStatus(), "1 XMP no disponibles");
    // folderError is set although the folder opened and its preparation was not cancelled, so a
    // value there does not by itself mean that the folder is unusable.
    ASSERT_TRUE(model.folderError());

    int created = 0;
    for (const PhotoItem& photo : model.photos()) {
        if (lowerExtension(photo.url) != "nef")
            continue;
        // All NEF files come from one recipe and share its date. Checked before the skip below, so
        // it also holds for photos that came with a sidecar, even the unparsable one.
        EXPECT_EQ(model.captureDates().at(photo.url), 1714558830.0) << photo.url;
        const int number = std::stoi(photo.url.stem().string().substr(4));
        // These four had a sidecar beforehand, so none is created for them.
        if (number >= 1001 && number <= 1004)
            continue;
        // Replacing the extension gives DSC_1007.NEF the lower-case sidecar DSC_1007.xmp.
        std::filesystem::path sidecar = photo.url;
        sidecar.replace_extension(".xmp");
        ASSERT_TRUE(std::filesystem::is_regular_file(sidecar)) << sidecar;
        const XMPSnapshot& snapshot = model.snapshots().at(photo.url);
        EXPECT_EQ(snapshot.sidecar, sidecar);
        ASSERT_TRUE(snapshot.data);
        // The model's copy must match the file on disk byte for byte.
        EXPECT_EQ(snapshot.data->toStdString(), readFile(sidecar));
        EXPECT_EQ(model.markOf(photo.url), SessionMark{});
        ++created;
    }
    // 30 NEF files less the 4 that had sidecars. Without this count the loop could skip every
    // photo and still pass.
    EXPECT_EQ(created, 26);
    EXPECT_EQ(readFile(root / "DSC_1004.xmp"), "<not xmp") << "an unreadable sidecar is left alone";
    EXPECT_FALSE(model.captureDates().contains(root / "IMG_0.jpg"));
}

int main(int argc, char** argv) { return kestrane::testing::runModelTests(argc, argv, kestrane::testing::ModelTestServices::engine); }
