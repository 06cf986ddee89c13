// The end of a session as the system ends it: the application (this test program re-run with
// --session-child: the real application object, windows, model and sidecar store over a real
// folder, with its own signal handling) has rated photos when it gets SIGTERM or SIGHUP, and a
// SIGKILL follows one second later. Every edit that could be saved is on disk afterwards, read
// back with exiftool; the child quit by itself unless something could not be saved, and only then
// was a question shown.
#include "AppTestSupport.h"
#include "LibrarySidecarCheck.h"
#include "TempFolder.h"
#include "XmpFixtures.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "previews/PreviewService.h"
#include "shell/KestraneCullingApp.h"

#include <QApplication>
#include <QProcess>
#include <QQuickStyle>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <unistd.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {

struct SignalCase {
    const char* name;
    int signal;
    bool autoSave;      // on: the ratings still wait in the auto-save delay when the signal comes
    bool questionShown; // the quit question is on screen already, and nobody answers it
    bool unusable;      // a photo whose sidecar is refused is rated too
    bool quits;         // the child exits by itself before the SIGKILL, asking nothing
};

const SignalCase cases[] = {
    {"termDuringTheAutoSaveDelay", SIGTERM, true, false, false, true},
    {"hupWithAutoSaveOff", SIGHUP, false, false, false, true},
    {"termWhileTheQuestionIsShown", SIGTERM, false, true, false, true},
    {"hupWhileTheQuestionIsShown", SIGHUP, false, true, false, true},
    {"termWithAnUnsavablePhoto", SIGTERM, true, false, true, false},
};

// The photos the child rates whose sidecars can be saved, with their ratings.
const std::vector<std::pair<std::string, int>> savable = {{"DSC_0001", 4}, {"DSC_0003", 2}};
const std::string unusableName = "DSC_0002";
// A UTF-16 packet: refused by the store.
const std::string unusableSidecar = std::string("\xFF\xFE<\0x\0:\0x\0m\0p\0m\0e\0t\0a\0>\0", 22);

void say(const char* line)
{
    const std::size_t size = std::strlen(line);
    if (::write(STDOUT_FILENO, line, size) != ssize_t(size))
        std::_Exit(7);
}

// The child: the application over `folder`; once the folder is ready it rates the photos of the
// case, and says "ready" when the signal may come; "question" each time a quit question appears.
int runChild(int argc, char** argv)
{
    const fs::path folder = argv[2];
    const SignalCase& c = cases[std::atoi(argv[3])];
    // A run under nohup or as a background job starts with these ignored, and the application
    // leaves an ignored signal alone.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    isolateSettings();
    initializeEngine();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    PreviewService previews(16 * 1024 * 1024, fs::path());

    KestraneCullingApp::Options options;
    options.arguments = {QStringLiteral("kestrane"), QStringLiteral("--folder"), QString::fromStdString(folder.string())};
    options.makeLibrary = [&previews] { return std::make_unique<LibraryModel>(previews, false); };
    options.handleSignals = true;
    KestraneCullingApp culling(std::move(options));
    if (!culling.start())
        return 3;

    bool rated = false;
    bool ready = false;
    QWidget* lastQuestion = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* question = QApplication::activeModalWidget();
        if (question && question != lastQuestion) {
            lastQuestion = question;
            say("question\n");
        }
        if (ready)
            return;
        LibraryModel* model = culling.library();
        if (!rated) {
            if (!model || !model->folder() || model->isScanning() || model->isPreparing()
                || model->photos().size() != (c.unusable ? 3 : 2))
                return;
            if (!c.autoSave)
                model->setAutoSave(false); // switching it on would save at once
            for (const auto& [name, rating] : savable) {
                model->setSelectedIDs({folder / (name + ".NEF")});
                model->setRating(rating);
            }
            if (c.unusable) {
                model->setSelectedIDs({folder / (unusableName + ".NEF")});
                model->setRating(5);
            }
            rated = true;
            if (c.questionShown)
                QTimer::singleShot(0, &culling, &KestraneCullingApp::requestQuit);
        }
        if (c.questionShown && !question)
            return;
        ready = true;
        say("ready\n");
    });
    poll.start(5);
    application.exec();
    return 0;
}

class TerminationSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignal, SavesWhatCanBeSavedBeforeTheKill)
{
    if (!haveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    const SignalCase& c = cases[GetParam()];
    TempFolder folder;
    for (const auto& [name, rating] : savable)
        writeSmallNef(folder / (name + ".NEF"), rating);
    if (c.unusable) {
        writeSmallNef(folder / (unusableName + ".NEF"), 9);
        writeFile(folder / (unusableName + ".xmp"), unusableSidecar);
    }

    QProcess child;
    // The leak check at exit would hold the child's exit back past the kill; the leaks of the
    // application's exit are the other tests' business.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--session-child"), QString::fromStdString(folder.path().string()),
                 QString::number(GetParam())});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray said;
    while (!said.contains("ready\n") && child.state() == QProcess::Running && child.waitForReadyRead(30000))
        said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("ready\n")) << child.readAllStandardError().toStdString();
    const int questionsBefore = int(said.count("question\n"));

    ::kill(pid_t(child.processId()), c.signal);
    const bool quitByItself = child.waitForFinished(1000);
    if (!quitByItself)
        ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    said += child.readAllStandardOutput();
    const std::string log = child.readAllStandardError().toStdString();

    for (const auto& [name, rating] : savable) {
        const auto marks = exiftoolMarks(folder / (name + ".xmp"));
        ASSERT_TRUE(marks) << name << "\n" << log;
        EXPECT_EQ(marks->rating, std::optional<int>(rating)) << name << "\n" << log;
    }
    if (c.unusable) {
        EXPECT_EQ(readFile(folder / (unusableName + ".xmp")), unusableSidecar);
    }
    EXPECT_EQ(quitByItself, c.quits) << log;
    if (quitByItself) {
        EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << log;
    }
    EXPECT_EQ(int(said.count("question\n")) - questionsBefore, c.quits ? 0 : 1) << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, TerminationSignal, ::testing::Range(0, int(std::size(cases))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(cases[info.param].name); });

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--session-child") == 0)
        return runChild(argc, argv);
    isolateSettings();
    initializeEngine();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
