// KestraneDelegate: the quit decision. Closing the main window, "Salir", Ctrl+Q and SIGINT end
// here; it answers at once (quit now, or stay) or later, after a save pass. A session that ends
// (SIGTERM, SIGHUP) first saves what can be saved without asking (`saveForTermination`).
//
// The delegate holds the model weakly: it is given the model each time the main window's content
// comes on screen and never keeps it alive. The alerts and the save pass are seams, so tests run
// the decision without message boxes and with a save pass of their own.
//
// Main thread only. While an alert is shown the windows keep running (the alert's nested event
// loop): a save or a transfer may start meanwhile, so every answer is re-checked against the
// model after the alert returns, and "Guardar y salir" quits only when, after its save pass,
// nothing that can be saved is pending and neither a save nor a transfer runs. Edits that cannot
// be saved (LibraryModel::editCannotBeSaved) do not keep the application open: the question has
// told how many there are.
#pragma once

#include "shell/QuitAlerts.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace kestrane::app {

class LibraryModel;

enum class TerminateReply { now, cancel, later };

class KestraneDelegate final : public QObject {
    Q_OBJECT

public:
    using SavePass = std::function<QCoro::Task<>(LibraryModel&)>;
    // Called with true around each quit alert and false after it: the owner pauses the model's
    // auto-save timer there.
    using AutoSaveHold = std::function<void(LibraryModel&, bool hold)>;

    static inline const QString saveQuestion = QStringLiteral("¿Guardar los cambios XMP pendientes?");
    // `unsavable` of the `count` pending photos cannot be saved; their number is told when not 0.
    static QString pendingText(int count, int unsavable = 0);

    // `savePass` empty: the model's own `performSave()`.
    explicit KestraneDelegate(std::unique_ptr<QuitAlerts> alerts, SavePass savePass = {}, QObject* parent = nullptr);
    ~KestraneDelegate() override;

    LibraryModel* library() const;
    void setLibrary(LibraryModel* library);
    void setAutoSaveHold(AutoSaveHold hold) { m_autoSaveHold = std::move(hold); }

    // The decision. With `later`, `replyLater` is called once, on the main thread, with true
    // (quit) or false (stay) when the save pass is over; it is never called for `now`/`cancel`.
    TerminateReply applicationShouldTerminate(std::function<void(bool)> replyLater);

    // The session is ending: nobody may answer an alert and a SIGKILL may follow. Saves every
    // pending edit that can be saved now, as "Guardar y salir" does, without the auto-save delay:
    // a pass already running is awaited and followed by one more, and a preparation still reading
    // the folder's sidecars (which would hold the pass back) is stopped first. True when nothing
    // is left to ask about: nothing pending, no save or transfer running.
    QCoro::Task<bool> saveForTermination();
    // Closes an alert of the decision that is on screen, as "Cancelar".
    void dismissAlerts();

private:
    static bool busy(const LibraryModel& library);
    static bool nothingSavableLeft(const LibraryModel& library);
    TerminateReply refuseWhileBusy();
    QCoro::Task<> saveThenAnswer(QPointer<LibraryModel> library, std::function<void(bool)> replyLater);

    QPointer<LibraryModel> m_library;
    std::unique_ptr<QuitAlerts> m_alerts;
    SavePass m_savePass;
    AutoSaveHold m_autoSaveHold;
};

} // namespace kestrane::app
