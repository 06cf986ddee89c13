// QuitAlerts: the two questions of the quit decision, behind an interface so that the decision is
// tested without message boxes. `MessageBoxQuitAlerts` asks them with application-modal
// QMessageBox windows (their nested event loop keeps timers and queued work running: callers
// re-check the model after each answer).
//
// Main thread only. An alert that cannot be shown counts as "Cancelar".
#pragma once

#include <QString>

namespace kestrane::app {

enum class QuitChoice { saveAndQuit, cancel, discardAndQuit };

class QuitAlerts {
public:
    virtual ~QuitAlerts() = default;
    // "Espera a que termine la operación de archivos." with a single button.
    virtual void showBusy(const QString& message) = 0;
    // The save question: "Guardar y salir" (default), "Cancelar" (Escape), "Descartar y salir".
    virtual QuitChoice askToSave(const QString& message, const QString& informativeText) = 0;
};

class MessageBoxQuitAlerts final : public QuitAlerts {
public:
    void showBusy(const QString& message) override;
    QuitChoice askToSave(const QString& message, const QString& informativeText) override;
};

} // namespace kestrane::app
