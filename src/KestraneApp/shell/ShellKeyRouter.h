// ShellKeyRouter: routes the key and extra-mouse-button presses of one window to the action
// dispatcher. STAND-IN, TO BE REPLACED by the shortcut layer's `KeyboardInput` (shortcuts/) once it
// is on main: ContentView.qml then uses `KeyboardInput { ... }` in its place and this file goes.
//
// Placed anywhere in a window's scene, it filters that window's events: it yields while a modal
// window is shown, while a popup of the window is open and while a text field has the focus; an
// event that gives a trigger bound in the default profile runs the action and is consumed (also
// when the dispatcher refuses it); any other event passes on unchanged.
//
// Main thread only.
#pragma once

#include "library/LibraryModel.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {

class ShellKeyRouter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrane::app::LibraryModel* library READ library WRITE setLibrary NOTIFY libraryChanged)

public:
    explicit ShellKeyRouter(QQuickItem* parent = nullptr);

    LibraryModel* library() const { return m_library; }
    void setLibrary(LibraryModel* library);

    // True when `event` in `window` was turned into an action (the event is then consumed).
    bool route(QQuickWindow* window, QEvent* event);

signals:
    void libraryChanged();
    // The raw value of each action routed, emitted before the dispatcher runs it.
    void actionRouted(const QString& action);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<LibraryModel> m_library;
    QPointer<QQuickWindow> m_window;
};

// True while a Popup (menu, popover, dialog) of `window` is open.
bool popupOpenIn(const QQuickWindow& window);
// True while the window's focused item takes typed text.
bool textInputFocusedIn(const QQuickWindow& window);

} // namespace kestrane::app
