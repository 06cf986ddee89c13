// QuitAlerts: the two questions of the quit decision, behind an interface so that the decision is
// tested without message boxes. `MessageBoxQuitAlerts` asks them with application-modal
// QMessageBox windows (their nested event loop keeps timers and queued work running: callers
// re-check the model after each answer).
//
// Main thread only. An alert that cannot be shown counts as "Cancelar".
#pragma once

#include <QMessageBox>
#include <QPointer>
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
    // Closes the alert on screen, if any, as "Cancelar" (asked from inside its own event loop).
    virtual void dismiss() {}
};

class MessageBoxQuitAlerts final : public QuitAlerts {
public:
    void showBusy(const QString& message) override;
    QuitChoice askToSave(const QString& message, const QString& informativeText) override;
    void dismiss() override;

private:
    QPointer<QMessageBox> m_shown;
};

} // namespace kestrane::app
