// DialogOwner: how the program's own dialog windows (folder choosers, shortcut file pickers)
// appear. A dialog belongs to the window the user asked from (the focus window at that moment,
// else the first visible photo or settings window): the window manager keeps it above that
// window (its transient parent). Its modality is stated, never inferred: QDialog::open() would
// make a parentless dialog window-modal, which blocks nothing yet counts as a modal window, and
// leaves a window that takes clicks while every key is refused.
//
// Main thread only; needs a QApplication.
#pragma once

#include <Qt>

class QDialog;
class QWindow;

namespace kestrane::app {

// The window a dialog opened now belongs to, or nullptr when no window is shown.
QWindow* dialogOwnerWindow();

// Shows the dialog without a nested event loop: Qt::NonModal leaves every window working,
// Qt::ApplicationModal blocks input to all other windows until it closes. When it closes, the
// window it belongs to is activated again.
void showOwnedDialog(QDialog& dialog, Qt::WindowModality modality);

} // namespace kestrane::app
