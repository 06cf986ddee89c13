// A save the model reported as done survives the process being killed right after: a child
// process (this test program re-run with --save-child) marks photos through the real model and
// the real sidecar store and reports each finished pass; the parent kills it with SIGKILL the
// moment a chosen report arrives, then reads every reported sidecar back with exiftool.
#include "AppTestSupport.h"
#include "LibraryFakesExtra.h"
#include "LibrarySidecarCheck.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "previews/PreviewService.h"

#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <unistd.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {

constexpr int photoCount = 40;

fs::path photoPath(const fs::path& folder, int i)
{
    return folder / ("DSC_" + std::to_string(1000 + i) + ".NEF");
}
int ratingOf(int i) { return 1 + i % 5; }

// The child: one pass per photo, each reported on stdout as "saved <i>" once the model shows it
// done (nothing pending, no pass running, the status naming the sidecar).
int runChild(const fs::path& folder)
{
    PreviewService previews(16 * 1024 * 1024, fs::path());
    LibraryModel model(previews, false);
    model.open(folder);
    if (!waitLong([&] { return model.folder() && !model.isScanning() && !model.isPreparing(); }, 20000)
        || model.visiblePhotos().size() != photoCount)
        return 3;
    model.setAutoSave(false);
    for (int i = 0; i < photoCount; ++i) {
        model.setSelectedIDs({photoPath(folder, i)});
        model.setRating(ratingOf(i));
        model.savePending();
        if (!waitLong([&] { return model.dirty().empty() && !model.isSaving(); }, 20000))
            return 4;
        if (!model.metadataStatus().startsWith(QStringLiteral("Guardado")))
            return 5;
        const std::string line = "saved " + std::to_string(i) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != ssize_t(line.size()))
            return 6;
    }
    return 0;
}

// Runs the child over `folder` and kills it as soon as it has reported `killAfter` saves;
// returns the reported photo numbers.
std::vector<int> runAndKill(const fs::path& folder, int killAfter)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--save-child"), QString::fromStdString(folder.string())});
    EXPECT_TRUE(child.waitForStarted(10000));
    std::vector<int> reported;
    QByteArray pending;
    while (int(reported.size()) < killAfter && child.state() == QProcess::Running) {
        if (!child.waitForReadyRead(20000))
            break;
        pending += child.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("saved ")) {
                reported.push_back(line.mid(6).toInt());
                if (int(reported.size()) == killAfter) {
                    ::kill(pid_t(child.processId()), SIGKILL);
                    break;
                }
            }
        }
    }
    child.waitForFinished(20000);
    EXPECT_EQ(int(reported.size()), killAfter) << child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    return reported;
}

} // namespace

TEST(LibraryModelSaveCrash, ASaveReportedDoneSurvivesSigkill)
{
    if (!haveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    for (const int killAfter : {1, 2, 5, 13, 29}) {
        TempFolder folder;
        for (int i = 0; i < photoCount; ++i)
            writeSmallNef(photoPath(folder.path(), i), i);
        // Every other photo already has a sidecar: both the create and the replace path are hit.
        for (int i = 0; i < photoCount; i += 2)
            writeFile(fs::path(photoPath(folder.path(), i)).replace_extension(".xmp"),
                      std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/"
                                  "02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe."
                                  "com/xap/1.0/\" xmp:Rating=\"0\"/></rdf:RDF></x:xmpmeta>"));
        const std::vector<int> reported = runAndKill(folder.path(), killAfter);
        for (const int i : reported) {
            const auto marks = exiftoolMarks(fs::path(photoPath(folder.path(), i)).replace_extension(".xmp"));
            ASSERT_TRUE(marks) << "kill after " << killAfter << ", photo " << i;
            EXPECT_EQ(marks->rating, std::optional<int>(ratingOf(i))) << "kill after " << killAfter << ", photo " << i;
        }
    }
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--save-child") == 0) {
        kestrane::testing::isolateSettings();
        initializeEngine();
        QGuiApplication app(argc, argv);
        return runChild(argv[2]);
    }
    kestrane::testing::isolateSettings();
    initializeEngine();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
