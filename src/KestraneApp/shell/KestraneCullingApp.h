// KestraneCullingApp: the application. It creates the one LibraryModel, the QML engine and the
// three windows over that model ("main", "preview", settings), answers the quit request through
// the delegate, handles the shell's own keys (Ctrl+Q, Ctrl+W, Ctrl+comma) before any window's
// event catcher, and exits in order: timers stopped, jobs cancelled, workers joined.
//
// Each window exists at most once: opening one that is open brings it forward; closing the
// preview or the settings window destroys it and leaves the model untouched; closing the main
// window is the quit request. Windows are QML (MainWindow.qml, PreviewWindow.qml,
// SettingsWindow.qml) given `library` and `shell` (this object) as initial properties.
//
// SIGINT is a quit request like Ctrl+Q. SIGTERM and SIGHUP end the session: the pending edits that
// can be saved are saved at once, without a question, and the application exits; the question is
// shown only when something is left that was not saved (an alert already on screen is closed
// when nothing is).
//
// Main thread only. A window whose QML fails to load is reported on stderr and stays absent.
#pragma once

#include "shell/KestraneDelegate.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <memory>

class QKeyEvent;
class QQmlEngine;

namespace kestrane::app {

class LibraryModel;
class TerminationSignals;

class KestraneCullingApp final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application object is created by the program entry")

public:
    static inline const QString mainTitle = QStringLiteral("Kestrane Culling — selección rápida, originales intactos");
    static inline const QString previewTitle = QStringLiteral("Kestrane — Vista previa");
    static inline const QString settingsTitle = QStringLiteral("Ajustes de Kestrane");

    struct Options {
        QStringList arguments;   // the raw process arguments
        QString currentDirectory; // what a relative "--folder" path is taken against
        // Makes the one model; empty: over PreviewService::shared() with settings persisted.
        std::function<std::unique_ptr<LibraryModel>()> makeLibrary;
        // Empty: QMessageBox alerts.
        std::unique_ptr<QuitAlerts> alerts;
        KestraneDelegate::SavePass savePass;
        // Called once the exit is orderly; empty: QCoreApplication::quit().
        std::function<void()> exit;
        // SIGTERM/SIGHUP/SIGINT handling (the program only; tests of several apps leave it off).
        bool handleSignals = false;
    };

    explicit KestraneCullingApp(Options options, QObject* parent = nullptr);
    ~KestraneCullingApp() override;

    // Creates and shows the main window (once).
    bool start();

    LibraryModel* library() const { return m_library.get(); }
    KestraneDelegate& delegate() { return *m_delegate; }
    QQmlEngine& engine() const { return *m_engine; }
    QQuickWindow* mainWindow() const { return m_main; }
    QQuickWindow* previewWindow() const { return m_preview; }
    QQuickWindow* settingsWindow() const { return m_settings; }
    bool exited() const { return m_exited; }

    Q_INVOKABLE void openPreviewWindow();
    Q_INVOKABLE void closePreviewWindow();
    Q_INVOKABLE void openSettingsWindow();
    // The quit request of the main window's close button, "Salir", Ctrl+Q and SIGINT.
    Q_INVOKABLE void requestQuit();
    // The end of the session (SIGTERM, SIGHUP): save what can be saved, then exit or ask.
    void endSession();

signals:
    // The folder named on the command line, emitted just before the model opens it.
    void commandLineFolderOpening(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickWindow* createWindow(const QString& file, const QString& identity);
    // Creates the single-instance window on first use (it is destroyed when hidden) and brings it forward.
    void openOwnWindow(QPointer<QQuickWindow>& window, const QString& file, const QString& identity);
    void bringForward(QQuickWindow* window);
    void destroyWindows();
    void mainContentAppeared();
    void answerLater(bool quit);
    void answerSignal(int number);
    QCoro::Task<> saveThenEndSession();
    void exitOrderly();
    bool handleShellKey(QQuickWindow* window, const QKeyEvent& key);

    Options m_options;
    std::unique_ptr<LibraryModel> m_library;
    std::unique_ptr<KestraneDelegate> m_delegate;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_main;
    QPointer<QQuickWindow> m_preview;
    QPointer<QQuickWindow> m_settings;
    TerminationSignals* m_signals = nullptr;
    bool m_deciding = false;    // an alert of the decision is on screen
    bool m_waitingLater = false; // "Guardar y salir" runs its save pass
    bool m_sessionEnding = false; // the save of a session's end runs
    bool m_exitAfterDecision = false; // the alert on screen was closed because all is saved
    bool m_endSessionAfterAnswer = false; // the session ended while "Guardar y salir" ran
    bool m_exited = false;
};

} // namespace kestrane::app
