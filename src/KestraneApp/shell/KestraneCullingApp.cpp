#include "shell/KestraneCullingApp.h"

#include "library/LibraryModel.h"
#include "navigator/FolderText.h"
#include "previews/PreviewService.h"
#include "shell/CommandLine.h"
#include "shell/QmlEngineSetup.h"
#include "shell/TerminationSignals.h"
#include "shortcuts/ShortcutStore.h"
#include "views/ThumbnailProvider.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include "platform/EngineSetup.h"

#include <QQuickWindow>
#include <QScreen>
#include <QThreadPool>

#include <csignal>
#include <cstdio>
#include <utility>

namespace kestrane::app {

KestraneCullingApp::KestraneCullingApp(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    // Exiv2's process-wide set-up, before the model's services or the preview service start any
    // worker that reads metadata.
    initializeEngine();
    m_library = m_options.makeLibrary ? m_options.makeLibrary()
                                      : std::make_unique<LibraryModel>(PreviewService::shared(), true);
    std::unique_ptr<QuitAlerts> alerts = std::move(m_options.alerts);
    if (!alerts)
        alerts = std::make_unique<MessageBoxQuitAlerts>();
    m_delegate = std::make_unique<KestraneDelegate>(std::move(alerts), m_options.savePass);
    m_delegate->setAutoSaveHold([](LibraryModel& library, bool hold) { library.holdAutoSave(hold); });
    m_engine = std::make_unique<QQmlApplicationEngine>();
    configureQmlEngine(*m_engine);
    // The model's preview loader is PreviewService::shared() in the program (and a test's fake).
    installImageProviders(*m_engine, *m_library, m_library->previewService());
    if (m_options.handleSignals) {
        m_signals = new TerminationSignals(this);
        connect(m_signals, &TerminationSignals::quitRequested, this, &KestraneCullingApp::answerSignal);
    }
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

KestraneCullingApp::~KestraneCullingApp()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    // Windows bind to the model: they go first.
    destroyWindows();
    m_engine.reset();
    m_delegate.reset();
    m_library.reset();
}

bool KestraneCullingApp::start()
{
    if (m_main)
        return true;
    m_main = createWindow(QStringLiteral("MainWindow"), QStringLiteral("main"));
    if (!m_main)
        return false;
    connect(m_main, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            mainContentAppeared();
    });
    bringForward(m_main);
    return true;
}

QQuickWindow* KestraneCullingApp::createWindow(const QString& file, const QString& identity)
{
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Kestrane/qml/%1.qml").arg(file)));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("library"), QVariant::fromValue(m_library.get())},
         {QStringLiteral("shell"), QVariant::fromValue(this)}});
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        std::fprintf(stderr, "kestrane: %s\n", qPrintable(component.errorString()));
        delete object;
        return nullptr;
    }
    window->setObjectName(identity);
    // Centred on the screen it opens on.
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    return window;
}

void KestraneCullingApp::bringForward(QQuickWindow* window)
{
    window->show();
    // The offscreen platform (tests, the grab tool) has no stacking order and warns on raise().
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        window->raise();
    window->requestActivate();
}

void KestraneCullingApp::destroyWindows()
{
    // A window emits visibleChanged while it is destroyed: nothing of ours may answer then.
    for (QPointer<QQuickWindow>* window : {&m_preview, &m_settings, &m_main}) {
        if (*window) {
            disconnect(window->data(), nullptr, this, nullptr);
            delete window->data();
        }
    }
}

void KestraneCullingApp::mainContentAppeared()
{
    m_delegate->setLibrary(m_library.get());
    if (!m_library || m_library->folder())
        return;
    const std::optional<std::filesystem::path> folder = folderArgument(m_options.arguments, m_options.currentDirectory);
    if (!folder)
        return;
    emit commandLineFolderOpening(folderText(*folder));
    m_library->open(*folder);
}

void KestraneCullingApp::openOwnWindow(QPointer<QQuickWindow>& window, const QString& file, const QString& identity)
{
    if (m_exited)
        return;
    if (!window) {
        window = createWindow(file, identity);
        if (!window)
            return;
        connect(window, &QWindow::visibleChanged, this, [created = QPointer<QWindow>(window)](bool visible) {
            if (!visible && created)
                created->deleteLater();
        });
    }
    bringForward(window);
}

void KestraneCullingApp::openPreviewWindow()
{
    openOwnWindow(m_preview, QStringLiteral("PreviewWindow"), QStringLiteral("preview"));
}

void KestraneCullingApp::closePreviewWindow()
{
    if (m_preview)
        m_preview->close();
}

void KestraneCullingApp::openSettingsWindow()
{
    openOwnWindow(m_settings, QStringLiteral("SettingsWindow"), QStringLiteral("settings"));
}

void KestraneCullingApp::requestQuit()
{
    // A request while an alert is shown or a save pass runs leaves the answer to the user.
    if (m_exited || m_deciding || m_waitingLater)
        return;
    m_deciding = true;
    const TerminateReply reply = m_delegate->applicationShouldTerminate([this, guard = QPointer(this)](bool quit) {
        if (guard)
            answerLater(quit);
    });
    m_deciding = false;
    if (std::exchange(m_exitAfterDecision, false)) {
        QMetaObject::invokeMethod(this, &KestraneCullingApp::exitOrderly, Qt::QueuedConnection);
        return;
    }
    if (reply == TerminateReply::now)
        QMetaObject::invokeMethod(this, &KestraneCullingApp::exitOrderly, Qt::QueuedConnection);
    else if (reply == TerminateReply::later)
        m_waitingLater = true;
}

void KestraneCullingApp::answerLater(bool quit)
{
    m_waitingLater = false;
    if (quit)
        QMetaObject::invokeMethod(this, &KestraneCullingApp::exitOrderly, Qt::QueuedConnection);
    else if (std::exchange(m_endSessionAfterAnswer, false))
        endSession();
}

void KestraneCullingApp::answerSignal(int number)
{
    // Ctrl+C comes from someone at the terminal, who can answer the question.
    if (number == SIGINT)
        requestQuit();
    else
        endSession();
}

void KestraneCullingApp::endSession()
{
    if (m_exited || m_sessionEnding)
        return;
    // "Guardar y salir" is saving already: its answer quits, or comes back here.
    if (m_waitingLater) {
        m_endSessionAfterAnswer = true;
        return;
    }
    saveThenEndSession();
}

QCoro::Task<> KestraneCullingApp::saveThenEndSession()
{
    const QPointer<KestraneCullingApp> self(this);
    m_sessionEnding = true;
    const bool allSaved = co_await m_delegate->saveForTermination();
    if (!self)
        co_return;
    m_sessionEnding = false;
    if (m_exited)
        co_return;
    if (!allSaved) {
        // Left to the user: the question (or the one already on screen) says what is pending.
        requestQuit();
        co_return;
    }
    if (m_deciding) {
        // The question on screen runs its own event loop around us: close it, and exit once the
        // decision has returned.
        m_exitAfterDecision = true;
        m_delegate->dismissAlerts();
        co_return;
    }
    if (m_waitingLater) {
        m_endSessionAfterAnswer = true;
        co_return;
    }
    QMetaObject::invokeMethod(this, &KestraneCullingApp::exitOrderly, Qt::QueuedConnection);
}

void KestraneCullingApp::exitOrderly()
{
    if (m_exited)
        return;
    m_exited = true;
    m_delegate->setLibrary(nullptr);
    if (m_library) {
        m_library->cancelScan();
        m_library->cancelPreparation();
    }
    destroyWindows();
    // The model's destructor stops its timers and joins the workers of the services it owns,
    // each after its current request; the fast path of the preview service runs on the global pool.
    m_library.reset();
    QThreadPool::globalInstance()->waitForDone();
    if (m_options.exit)
        m_options.exit();
    else
        QCoreApplication::quit();
}

bool KestraneCullingApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched && watched->isWindowType()) {
        auto* window = qobject_cast<QQuickWindow*>(watched);
        if (window && (window == m_main || window == m_preview || window == m_settings))
            return handleShellKey(window, *static_cast<QKeyEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
}

bool KestraneCullingApp::handleShellKey(QQuickWindow* window, const QKeyEvent& key)
{
    if (key.modifiers() != Qt::ControlModifier || QGuiApplication::modalWindow())
        return false;
    // A recording takes every key of its window; the store refuses these as reserved.
    if (window == m_settings && m_library && m_library->shortcuts() && m_library->shortcuts()->recording())
        return false;
    switch (key.key()) {
    case Qt::Key_Q:
        requestQuit();
        return true;
    case Qt::Key_W:
        if (window == m_main)
            requestQuit();
        else
            window->close();
        return true;
    case Qt::Key_Comma:
        openSettingsWindow();
        return true;
    default:
        return false;
    }
}

} // namespace kestrane::app
