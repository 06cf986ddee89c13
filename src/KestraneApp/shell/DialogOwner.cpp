#include "shell/DialogOwner.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace kestrane::app {

QWindow* dialogOwnerWindow()
{
    if (QWindow* focused = QGuiApplication::focusWindow())
        return focused;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->inherits("QQuickWindow"))
            return window;
    }
    return nullptr;
}

void showOwnedDialog(QDialog& dialog, Qt::WindowModality modality)
{
    QWindow* owner = dialogOwnerWindow();
    dialog.setWindowModality(modality);
    // The handle exists only once the widget is native; a native file dialog reads its parent
    // from this transient parent too.
    dialog.winId();
    if (QWindow* handle = dialog.windowHandle(); handle && owner && owner != handle)
        handle->setTransientParent(owner);
    // The keys go back to the window that asked, even without a window manager to hand them over.
    QObject::connect(&dialog, &QDialog::finished, &dialog, [owner = QPointer<QWindow>(owner)] {
        if (owner && owner->isVisible())
            owner->requestActivate();
    });
    dialog.show();
    dialog.activateWindow();
}

} // namespace kestrane::app
