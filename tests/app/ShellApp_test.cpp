// The application object over a model with fake services: the windows and their identities,
// the menus, the command-line folder, the shell's own keys, the quit request from every source
// and the orderly exit.
#include "AppTestSupport.h"
#include "LibraryFakes.h"

#include "JpegWriter.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"
#include "previews/PreviewService.h"
#include "shell/KestraneCullingApp.h"

#include <QApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>

using namespace kestrane;
using namespace kestrane::app;

namespace {

// Each test builds a KestraneCullingApp whose options replace what lies around it: a factory
// supplies the model, an AlertScript answers the alerts, and the exit callback counts instead of
// ending the process. After start(), the test acts through setters, menu items, keys, window
// closing or raised signals, then reads back the windows, the model and the counters. The app's
// callbacks refer to the fixture, which outlives the app because the app is a local of the test
// body. One test swaps the fake services for the real preview service and a folder of JPEG files.
struct AlertScript {
    QuitChoice answer = QuitChoice::cancel;
    int busyShown = 0;
    int saveAsked = 0;
    std::function<void()> whileShown;
};

// Reads the script afresh at each question, so a test can change the answer after the app has been
// built and taken ownership of this object.
class ScriptedAlerts final : public QuitAlerts {
public:
    explicit ScriptedAlerts(AlertScript& script) : m_script(script) {}
    void showBusy(const QString&) override { ++m_script.busyShown; }
    QuitChoice askToSave(const QString&, const QString&) override
    {
        ++m_script.saveAsked;
        if (m_script.whileShown)
            m_script.whileShown();
        // Read after the callback, which may therefore still change the answer.
        return m_script.answer;
    }

private:
    AlertScript& m_script;
};

class ShellApp : public ::testing::Test {
protected:
    // Returns the app without starting it, so a test can attach a signal spy first. Signal
    // handling is off unless asked for, because signal dispositions belong to the whole process
    // and would reach beyond one test.
    std::unique_ptr<KestraneCullingApp> makeApp(QStringList arguments = {"kestrane"}, bool handleSignals = false)
    {
        KestraneCullingApp::Options options;
        options.arguments = std::move(arguments);
        // A fixed directory makes relative folders predictable: "A" becomes "/tmp/kestrane-cwd/A"
        // wherever the tests run.
        options.currentDirectory = QStringLiteral("/tmp/kestrane-cwd");
        options.makeLibrary = [this] { return std::make_unique<LibraryModel>(fakes.services(), false); };
        options.alerts = std::make_unique<ScriptedAlerts>(alerts);
        // Counting lets the test go on after the exit and notice a second one.
        options.exit = [this] { ++exits; };
        options.handleSignals = handleSignals;
        auto app = std::make_unique<KestraneCullingApp>(std::move(options));
        return app;
    }

    // A missing name, or a null root, fails the test with that name in the message and returns
    // null; the test itself runs on.
    static QObject* find(QObject* root, const char* name)
    {
        QObject* object = root ? root->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(object, nullptr) << name;
        return object;
    }

    // Looks at the top-level windows of the whole process, so it also finds a duplicate that the
    // app no longer points to. Hidden windows count as well, so 0 means that the window is gone
    // and not merely out of sight.
    static int windowsNamed(const QString& name)
    {
        int count = 0;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            count += window->objectName() == name ? 1 : 0;
        return count;
    }

    static PhotoTable<XMPPatch> pending(int count)
    {
        PhotoTable<XMPPatch> dirty;
        for (int i = 0; i < count; ++i)
            dirty[PhotoID("/f/DSC_" + std::to_string(i) + ".NEF")] = XMPPatch{2, std::nullopt};
        return dirty;
    }

    // One NEF photo with a pending rating and a known sidecar, so that a save pass writes it.
    static const PhotoID& photoWithPendingEdit(LibraryModel& library)
    {
        // Static, so the returned reference stays valid after the call. The path has to be the one
        // pending(1) produces, or the snapshot and the edit would belong to different photos.
        static const PhotoID photo("/f/DSC_0.NEF");
        library.setSnapshots({{photo, kestrane::testing::sidecarOf(photo)}});
        library.setDirty(pending(1));
        return photo;
    }

    kestrane::testing::FakeLibrary fakes;
    AlertScript alerts;
    int exits = 0;
};

TEST_F(ShellApp, MainWindowHasItsIdentityTitleAndSizes)
{
    auto app = makeApp();
    ASSERT_TRUE(app->start());
    QQuickWindow* main = app->mainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->objectName(), "main");
    EXPECT_TRUE(main->title().startsWith("Kestrane Culling"));
    EXPECT_EQ(main->size(), QSize(1380, 880));
    EXPECT_EQ(main->minimumSize(), QSize(1040, 680));
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(app->delegate().library(), app->library());
    // The preview window is made on demand; starting the app does not create it.
    EXPECT_EQ(app->previewWindow(), nullptr);

    app->openPreviewWindow();
    ASSERT_NE(app->previewWindow(), nullptr);
    EXPECT_EQ(app->previewWindow()->title(), "Kestrane — Vista previa");
    EXPECT_EQ(app->previewWindow()->size(), QSize(1480, 940));
    EXPECT_EQ(app->previewWindow()->minimumSize(), QSize(1040, 680));
}

TEST_F(ShellApp, MenusHaveTheirTitlesAndEnabledStates)
{
    auto app = makeApp();
    ASSERT_TRUE(app->start());
    QQuickWindow* main = app->mainWindow();
    LibraryModel& library = *app->library();

    EXPECT_EQ(find(main, "fileMenu")->property("title").toString(), "Archivo");
    EXPECT_EQ(find(main, "photosMenu")->property("title").toString(), "Fotografías");
    EXPECT_EQ(find(main, "menuOpenFolder")->property("text").toString(), "Abrir carpeta de fotos…");
    EXPECT_EQ(find(main, "menuQuit")->property("text").toString(), "Salir");
    EXPECT_EQ(find(main, "menuOpenPreview")->property("text").toString(), "Abrir vista previa grande");
    EXPECT_EQ(find(main, "menuNext")->property("text").toString(), "Foto siguiente");
    EXPECT_EQ(find(main, "menuPrevious")->property("text").toString(), "Foto anterior");

    // These pointers are kept and read again after the model changes, which shows that the
    // existing items follow the model.
    QObject* reload = find(main, "menuReload");
    QObject* save = find(main, "menuSave");
    QObject* toggle = find(main, "menuToggleSheet");
    EXPECT_FALSE(reload->property("enabled").toBool());
    EXPECT_FALSE(save->property("enabled").toBool());
    EXPECT_TRUE(find(main, "menuOpenFolder")->property("enabled").toBool());
    // The text names the view that the item switches to, not the current one: the sheet is showing
    // here, and once it is switched off the item offers "Hoja de contactos".
    EXPECT_EQ(toggle->property("text").toString(), "Vista previa individual");

    library.setFolder(PhotoID("/fotos/boda"));
    library.setDirty(pending(1));
    library.setShowSheet(false);
    EXPECT_TRUE(reload->property("enabled").toBool());
    EXPECT_TRUE(save->property("enabled").toBool());
    EXPECT_EQ(toggle->property("text").toString(), "Hoja de contactos");

    // The menu writes the model directly.
    QMetaObject::invokeMethod(toggle, "triggered");
    EXPECT_TRUE(library.showSheet());
    QMetaObject::invokeMethod(find(main, "menuOpenPreview"), "triggered");
    EXPECT_EQ(library.previewRequest(), 1);
}

TEST_F(ShellApp, TheFirstFolderOptionIsOpenedWhenTheMainWindowAppears)
{
    struct Case {
        QStringList arguments;
        QStringList opened;
    };
    // The first --folder wins over later ones, a relative path is joined to the current directory,
    // and an option without a value opens nothing.
    const std::vector<Case> cases = {
        {{"kestrane", "--folder", "A", "--folder", "/B"}, {"/tmp/kestrane-cwd/A"}},
        {{"kestrane", "--folder"}, {}},
        {{"kestrane"}, {}},
    };
    for (const Case& c : cases) {
        auto app = makeApp(c.arguments);
        // Attached before start(), because the signal is expected to have been emitted by the time
        // start() returns.
        QSignalSpy opening(app.get(), &KestraneCullingApp::commandLineFolderOpening);
        ASSERT_TRUE(app->start());
        QStringList opened;
        for (const QList<QVariant>& call : opening)
            opened << call.at(0).toString();
        EXPECT_EQ(opened, c.opened) << c.arguments.join(' ').toStdString();
    }

    // A folder already open is kept when the main window comes back on screen.
    auto app = makeApp({"kestrane", "--folder", "/A"});
    ASSERT_TRUE(app->start());
    app->library()->setFolder(PhotoID("/open"));
    QSignalSpy opening(app.get(), &KestraneCullingApp::commandLineFolderOpening);
    // Hiding and showing makes the window appear a second time. With "/open" set the command-line
    // folder is left alone; once the folder is cleared, the same steps open it again, so the
    // option is not used up by its first use.
    app->mainWindow()->hide();
    app->mainWindow()->show();
    EXPECT_EQ(opening.count(), 0);
    app->library()->setFolder(std::nullopt);
    app->mainWindow()->hide();
    app->mainWindow()->show();
    EXPECT_EQ(opening.count(), 1);
}

TEST_F(ShellApp, PreviewRequestsOpenOnePreviewWindow)
{
    auto app = makeApp();
    ASSERT_TRUE(app->start());
    LibraryModel& library = *app->library();
    library.setPreviewRequest(0); // an equal write opens nothing
    // Time for a window opened through the event loop to appear, so that the null below means
    // something.
    QTest::qWait(5);
    EXPECT_EQ(app->previewWindow(), nullptr);

    library.setPreviewRequest(1);
    QQuickWindow* preview = app->previewWindow();
    ASSERT_NE(preview, nullptr);
    library.setPreviewRequest(2);
    EXPECT_EQ(app->previewWindow(), preview);
    EXPECT_EQ(windowsNamed("preview"), 1);

    // "Hoja de contactos" closes the preview window and leaves the view switch alone.
    library.setShowSheet(false);
    auto* back = qobject_cast<QQuickItem*>(find(preview, "backToSheetButton"));
    ASSERT_NE(back, nullptr);
    // The click takes window coordinates, so the button's centre is mapped from its own
    // coordinates to the scene.
    QTest::mouseClick(preview, Qt::LeftButton, {}, back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
    EXPECT_FALSE(library.showSheet());
    // The window goes away through the event loop, hence the wait. The next request must then
    // build a new one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->previewWindow() == nullptr; }, 2000));
    EXPECT_EQ(windowsNamed("preview"), 0);
    library.setPreviewRequest(3);
    EXPECT_NE(app->previewWindow(), nullptr);
}

TEST_F(ShellApp, ShellKeysQuitCloseAndOpenTheSettings)
{
    auto app = makeApp();
    ASSERT_TRUE(app->start());
    QQuickWindow* main = app->mainWindow();
    // Pending edits make each quit request visible as a question. Without them the first key would
    // end the application, and the default answer, cancel, keeps it running for the next key.
    app->library()->setDirty(pending(3));

    QTest::keyClick(main, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(alerts.saveAsked, 1);
    QTest::keyClick(main, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(alerts.saveAsked, 2);
    EXPECT_EQ(exits, 0);

    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    QQuickWindow* settings = app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(app->settingsWindow(), settings);
    EXPECT_EQ(windowsNamed("settings"), 1);

    // Ctrl+W in another window closes that window only.
    QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->settingsWindow() == nullptr; }, 2000));
    // Still the 2 questions from the main window: closing the settings is no quit request.
    EXPECT_EQ(alerts.saveAsked, 2);
}

TEST_F(ShellApp, ClosingTheMainWindowIsTheQuitRequest)
{
    auto app = makeApp();
    ASSERT_TRUE(app->start());
    app->library()->setDirty(pending(1));
    app->mainWindow()->close();
    EXPECT_EQ(alerts.saveAsked, 1);
    EXPECT_TRUE(app->mainWindow()->isVisible()) << "cancelled: the window stays";

    // The edit is still pending, but a running transfer brings the busy alert instead of a second
    // question.
    app->library()->setTransferBusy(true);
    QMetaObject::invokeMethod(find(app->mainWindow(), "menuQuit"), "triggered");
    EXPECT_EQ(alerts.busyShown, 1);
    EXPECT_EQ(exits, 0);
}

TEST_F(ShellApp, OrderlyExitWithAPreparationRunning)
{
    auto app = makeApp();
    ASSERT_TRUE(app->start());
    app->openPreviewWindow();
    LibraryModel& library = *app->library();
    // Scanning and preparing do not refuse a quit as a transfer or a save does, so the question is
    // still asked and its answer, discard, leads to the exit.
    library.setIsPreparing(true);
    library.setIsScanning(true);
    library.setDirty(pending(2));
    alerts.answer = QuitChoice::discardAndQuit;
    app->requestQuit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exits == 1; }, 2000));
    EXPECT_TRUE(app->exited());
    EXPECT_EQ(app->library(), nullptr);
    EXPECT_EQ(app->mainWindow(), nullptr);
    EXPECT_EQ(app->previewWindow(), nullptr);
    // Later requests after the exit do nothing.
    app->requestQuit();
    app->openPreviewWindow();
    QTest::qWait(5);
    // The requests made after the exit neither ran it again nor raised an error.
    EXPECT_EQ(exits, 1);
}

TEST_F(ShellApp, OrderlyExitWhileARealFolderIsScannedAndPrepared)
{
    // The real model and services over a folder big enough that the exit comes mid-work: the
    // jobs are cancelled, every worker finishes its current request and is joined, nothing aborts.
    kestrane::testing::TempFolder folder;
    // Starting at 10000 gives all names the same length, from IMG_10000.jpg to IMG_10399.jpg.
    for (int i = 0; i < 400; ++i)
        kestrane::testing::writeFile(folder / ("IMG_" + std::to_string(10000 + i) + ".jpg"),
                                     kestrane::testing::encodeJpeg(32, 24, i));
    // The options are written out because makeApp() would supply the fake services.
    KestraneCullingApp::Options options;
    options.arguments = {"kestrane", "--folder", QString::fromStdString(folder.path().string())};
    options.makeLibrary = [] { return std::make_unique<LibraryModel>(PreviewService::shared(), false); };
    options.alerts = std::make_unique<ScriptedAlerts>(alerts);
    options.exit = [this] { ++exits; };
    // Declared after the folder, so the app is destroyed before the folder it may be reading.
    KestraneCullingApp app(std::move(options));
    ASSERT_TRUE(app.start());
    // Checked before the event loop runs again. If the work were already over, the rest would pass
    // without testing an exit in the middle of it.
    ASSERT_TRUE(app.library()->isScanning() || app.library()->isPreparing());
    app.requestQuit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exits == 1; }, 10000));
    EXPECT_EQ(app.library(), nullptr);
    // The exit callback may come only after the pool's workers have finished, so none is active at
    // this point.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    EXPECT_EQ(alerts.saveAsked + alerts.busyShown, 0) << "nothing pending, nothing running that writes";
    QTest::qWait(50); // stale completions, if any, find no model
}

TEST_F(ShellApp, TerminationSignalIsAQuitRequest)
{
    auto app = makeApp({"kestrane"}, true);
    ASSERT_TRUE(app->start());
    // These edits have no snapshots, and the signal leads to the question. With the snapshot that
    // photoWithPendingEdit() adds, a signal saves without asking.
    app->library()->setDirty(pending(2));
    // A second signal while the question is shown leaves the answer to the user.
    alerts.whileShown = [] {
        // Raised from inside the open question; the wait runs the event loop so that the signal is
        // taken up while the question is still unanswered. A second question would bring saveAsked
        // to 2.
        std::raise(SIGINT);
        QTest::qWait(20);
    };
    std::raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alerts.saveAsked > 0; }, 2000));
    QTest::qWait(20);
    EXPECT_EQ(alerts.saveAsked, 1);
    EXPECT_EQ(exits, 0);

    // With nothing pending, the same signal needs no answer and goes straight to the exit. It also
    // shows that the cancelled request did not block later ones.
    app->library()->setDirty({});
    std::raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return exits == 1; }, 2000));
}

TEST_F(ShellApp, ASignalIgnoredAtStartStaysIgnored)
{
    // nohup: closing the terminal must not end the application.
    std::signal(SIGHUP, SIG_IGN);
    {
        // The block destroys the app before the disposition is read, so both its start and its end
        // are covered.
        auto app = makeApp({"kestrane"}, true);
        ASSERT_TRUE(app->start());
        std::raise(SIGHUP);
        QTest::qWait(20);
        EXPECT_EQ(exits, 0);
    }
    // std::signal returns the previous disposition, so one call reads it and puts the default back
    // for the tests that follow.
    EXPECT_EQ(std::signal(SIGHUP, SIG_DFL), SIG_IGN) << "the disposition was changed";
}

TEST_F(ShellApp, TheEndOfASessionSavesAtOnceEvenWhileAFolderIsStillPrepared)
{
    // Another folder's preparation would hold the pass back until it ends; the session may not
    // last that long.
    auto app = makeApp({"kestrane"}, true);
    ASSERT_TRUE(app->start());
    LibraryModel& library = *app->library();
    const PhotoID& photo = photoWithPendingEdit(library);
    // Set before the signal: this is the state that would make an ordinary save pass wait.
    library.setMetadataLoading(true);
    std::raise(SIGTERM);
    // The fake keeps a save open until it is answered, so 1 pending save proves that the write
    // began while metadata was still loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fakes.sidecars->saves.pending() == 1; }, 2000));
    // The 2 is the value that pending() puts into the patch, so the sidecar comes back with the
    // edit written.
    fakes.sidecars->saves.answerNext(kestrane::testing::sidecarOf(photo, 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return exits == 1; }, 2000));
    EXPECT_EQ(alerts.saveAsked + alerts.busyShown, 0);
}

TEST_F(ShellApp, TheEndOfASessionWhileGuardarYSalirSavesIsNotLost)
{
    auto app = makeApp({"kestrane"}, true);
    ASSERT_TRUE(app->start());
    LibraryModel& library = *app->library();
    const PhotoID& photo = photoWithPendingEdit(library);
    alerts.answer = QuitChoice::saveAndQuit;
    app->requestQuit();
    // The signal must arrive while the first quit's save is under way, so the test waits until the
    // write has reached the fake.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fakes.sidecars->saves.pending() == 1; }, 2000));
    alerts.answer = QuitChoice::cancel; // for the question that comes back
    std::raise(SIGTERM);
    // The signal is taken up here, with the save still open; the answer comes only afterwards.
    QTest::qWait(20);
    // The save meets an outside change: nothing more can be saved without an answer, so the
    // question comes back for the end of the session instead of leaving it unanswered.
    fakes.sidecars->saves.answerNext(WorkflowError::conflict(QStringLiteral("DSC_0.xmp cambió fuera de Kestrane.")));
    // One question from requestQuit() and one for the end of the session.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alerts.saveAsked == 2; }, 2000));
    EXPECT_EQ(exits, 0);
    // A failed write must not drop the edit: after the cancel it is still there to be saved.
    EXPECT_TRUE(library.dirty().contains(photo));
}

} // namespace

int main(int argc, char** argv) { return kestrane::testing::runWindowTests(argc, argv); }
