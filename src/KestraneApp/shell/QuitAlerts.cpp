/*
 * Runs each quit alert as a stack-allocated message box in a nested event loop, with m_shown
 * pointing at the box so that dismiss() can close it from code running inside that loop.
 */
#include "shell/QuitAlerts.h"

#include <QPushButton>

namespace kestrane::app {

void MessageBoxQuitAlerts::showBusy(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrane Culling"), message, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // The guarded pointer clears itself when the box is destroyed on return, so a later dismiss()
    // finds null and does nothing.
    m_shown = &box;
    box.exec();
}

QuitChoice MessageBoxQuitAlerts::askToSave(const QString& message, const QString& informativeText)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrane Culling"), message);
    box.setInformativeText(informativeText);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* save = box.addButton(QStringLiteral("Guardar y salir"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    QPushButton* discard = box.addButton(QStringLiteral("Descartar y salir"), QMessageBox::DestructiveRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    m_shown = &box;
    box.exec();
    if (box.clickedButton() == save)
        return QuitChoice::saveAndQuit;
    if (box.clickedButton() == discard)
        return QuitChoice::discardAndQuit;
    // Cancel, Escape and a box closed by dismiss() all end here, because neither the save nor the
    // discard button was clicked.
    return QuitChoice::cancel;
}

void MessageBoxQuitAlerts::dismiss()
{
    if (m_shown)
        m_shown->reject();
}

} // namespace kestrane::app
