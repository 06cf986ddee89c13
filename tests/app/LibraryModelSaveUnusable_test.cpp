// A photo whose sidecar the store rightly refuses, beside photos whose sidecars are fine, in a real
// folder through the real model and sidecar store: the refused photo keeps its mark and its
// warning, the others are saved by auto-save as usual, auto-save stays on, and "Guardar y salir"
// saves what it can, tells how many photos cannot be saved, and quits.
#include "AppTestSupport.h"
#include "LibraryFakesExtra.h"
#include "LibrarySidecarCheck.h"
#include "TempFolder.h"
#include "XmpFixtures.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "previews/PreviewService.h"
#include "shell/KestraneDelegate.h"

#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {

// The packet as UTF-16LE with a byte-order mark, as some programs write it.
std::string utf16(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

std::string samplePacket() { return xmpPacket("xmp:Rating=\"2\" xmp:Label=\"Blue\""); }

struct UnusableCase {
    const char* name;
    // The sidecars written beside DSC_0002.NEF: file name and bytes; a `sample` name is copied
    // from the shared samples (the case is skipped when they are absent).
    std::vector<std::pair<std::string, std::string>> sidecars;
    const char* sample = nullptr;
};

const fs::path samplesDir = KESTRANE_SAMPLES_DIR;

class UnusableSidecar : public ::testing::TestWithParam<UnusableCase> {
protected:
    void SetUp() override
    {
        if (!haveExiftool())
            GTEST_SKIP() << "exiftool is not installed";
        good = writeSmallNef(folder / "DSC_0001.NEF", 1);
        refused = writeSmallNef(folder / "DSC_0002.NEF", 2);
        const UnusableCase& c = GetParam();
        if (c.sample) {
            const fs::path sample = samplesDir / c.sample;
            if (!fs::exists(sample))
                GTEST_SKIP() << sample << " is absent";
            fs::copy_file(sample, folder / "DSC_0002.xmp");
        }
        for (const auto& [name, bytes] : c.sidecars)
            writeFile(folder / name, bytes);
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
            if (entry.path().extension() != ".NEF")
                before[entry.path().filename().string()] = readFile(entry.path());

        model.open(folder.path());
        ASSERT_TRUE(waitLong([&] { return model.folder() && !model.isScanning() && !model.isPreparing(); }, 20000));
        ASSERT_EQ(model.visiblePhotos().size(), 2u);
        ASSERT_TRUE(model.metadataErrors().contains(refused)) << "the store took the sidecar";
        ASSERT_FALSE(model.snapshots().contains(refused));
        warning = model.metadataErrors().at(refused);
    }

    void rate(const fs::path& photo, int rating)
    {
        model.setSelectedIDs({photo});
        model.setRating(rating);
    }
    std::optional<int> ratingOnDisk(const fs::path& photo) const
    {
        const auto marks = exiftoolMarks(fs::path(photo).replace_extension(".xmp"));
        return marks ? marks->rating : std::nullopt;
    }
    // The refused photo as it must stay: marked, pending, warned, its sidecars untouched.
    void expectRefusedPhotoKept(int rating)
    {
        EXPECT_EQ(model.markOf(refused).rating, rating);
        EXPECT_TRUE(model.dirty().contains(refused));
        EXPECT_TRUE(model.editCannotBeSaved(refused));
        EXPECT_EQ(model.metadataErrors().at(refused), warning);
        for (const auto& [name, bytes] : before)
            if (name.starts_with("DSC_0002")) {
                EXPECT_EQ(readFile(folder / name), bytes) << name;
            }
    }

    TempFolder folder;
    fs::path good;
    fs::path refused;
    std::map<std::string, std::string> before;
    QString warning;
    PreviewService previews{64 * 1024 * 1024, fs::path()};
    LibraryModel model{previews, false};
};

TEST_P(UnusableSidecar, NeitherStopsTheSavingOfTheOthersNorSwitchesAutoSaveOff)
{
    rate(refused, 3);
    ASSERT_TRUE(waitLong([&] { return model.metadataStatus() == warning && !model.isSaving(); }, 5000))
        << model.metadataStatus().toStdString();
    EXPECT_TRUE(model.autoSave());

    rate(good, 4);
    ASSERT_TRUE(waitLong([&] { return !model.dirty().contains(good) && !model.isSaving(); }, 5000))
        << model.metadataStatus().toStdString();
    EXPECT_EQ(ratingOnDisk(good), std::optional<int>(4));
    EXPECT_TRUE(model.autoSave());
    EXPECT_EQ(model.metadataStatus(), "Guardado DSC_0001.xmp • RAW intacto");

    // Ticking "XMP automático" starts a pass that keeps it on, and no pass follows by itself.
    QSignalSpy passes(&model, &LibraryModel::isSavingChanged);
    model.setAutoSave(true);
    ASSERT_TRUE(waitLong([&] { return passes.count() >= 2 && !model.isSaving(); }, 5000));
    EXPECT_TRUE(model.autoSave());
    passes.clear();
    EXPECT_FALSE(waitLong([&] { return passes.count() > 0; }, 800)) << "the unsavable edit brought the pass back";

    rate(good, 1); // later ratings of other photos are still saved at once
    ASSERT_TRUE(waitLong([&] { return ratingOnDisk(good) == std::optional<int>(1); }, 5000));
    expectRefusedPhotoKept(3);
    EXPECT_EQ(model.unsavableEditCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableSidecar,
    ::testing::Values(UnusableCase{"utf16", {{"DSC_0002.xmp", utf16(samplePacket())}}},
                      UnusableCase{"entity", {{"DSC_0002.xmp", "<!DOCTYPE x [<!ENTITY e \"v\">]>" + samplePacket()}}},
                      UnusableCase{"caseTwins", {{"DSC_0002.xmp", samplePacket()}, {"DSC_0002.XMP", samplePacket()}}},
                      UnusableCase{"immichUtf16Sample", {}, "immich-test-assets/2000.xmp"}),
    [](const ::testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

class AnsweringAlerts final : public QuitAlerts {
public:
    explicit AnsweringAlerts(QString& informative) : m_informative(informative) {}
    void showBusy(const QString&) override { ADD_FAILURE() << "busy alert"; }
    QuitChoice askToSave(const QString&, const QString& informative) override
    {
        m_informative = informative;
        return QuitChoice::saveAndQuit;
    }

private:
    QString& m_informative;
};

using SaveAndQuit = UnusableSidecar;

TEST_P(SaveAndQuit, SavesWhatCanBeSavedTellsHowManyCannotAndQuits)
{
    model.setAutoSave(false);
    rate(refused, 5);
    rate(good, 2);
    QString informative;
    KestraneDelegate delegate(std::make_unique<AnsweringAlerts>(informative));
    delegate.setLibrary(&model);
    std::optional<bool> quit;
    ASSERT_EQ(delegate.applicationShouldTerminate([&quit](bool answer) { quit = answer; }), TerminateReply::later);
    EXPECT_EQ(informative, "Hay 2 fotos NEF con estrellas o colores sin guardar. Las valoraciones JPEG solo duran esta "
                           "sesión. No se pueden guardar 1 de ellas porque su archivo XMP no es utilizable: sus "
                           "cambios solo duran esta sesión.");
    ASSERT_TRUE(waitLong([&] { return quit.has_value(); }, 10000));
    EXPECT_EQ(quit, std::optional<bool>(true));
    EXPECT_EQ(ratingOnDisk(good), std::optional<int>(2));
    expectRefusedPhotoKept(5);
}

INSTANTIATE_TEST_SUITE_P(Utf16, SaveAndQuit,
                         ::testing::Values(UnusableCase{"utf16", {{"DSC_0002.xmp", utf16(samplePacket())}}}),
                         [](const ::testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    kestrane::testing::isolateSettings();
    initializeEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
