/*
 * Watches the window its item sits in and turns presses into model actions. itemChange() keeps the
 * event filter on the current window, and eventFilter() hands key and mouse-button presses to
 * route(). There the event becomes an InputDescription, then a trigger, then an action; a step
 * that yields nothing returns false and the window receives the event as usual.
 */
#include "shell/ShellKeyRouter.h"

#include "library/LibraryModel.h"
#include "shortcuts/InputMapping.h"
#include "shortcuts/ShortcutProfile.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>

namespace kestrane::app {

bool popupOpenIn(const QQuickWindow& window)
{
    // Open popups are children of the window's overlay layer, itself a child of the root item.
    const QQuickItem* root = window.contentItem() ? window.contentItem()->parentItem() : nullptr;
    if (!root)
        return false;
    for (const QQuickItem* layer : root->childItems()) {
        // The layer is recognised by its class name. Its presence alone proves nothing: only a
        // visible child counts as an open popup.
        if (qstrcmp(layer->metaObject()->className(), "QQuickOverlay") != 0)
            continue;
        for (const QQuickItem* child : layer->childItems())
            if (child->isVisible())
                return true;
    }
    return false;
}

bool textInputFocusedIn(const QQuickWindow& window)
{
    const QQuickItem* item = window.activeFocusItem();
    // inherits() also matches derived types, so a control built on one of these two classes counts
    // as well. With no focused item the result is false.
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

ShellKeyRouter::ShellKeyRouter(QQuickItem* parent) : QQuickItem(parent) {}

void ShellKeyRouter::setLibrary(LibraryModel* library)
{
    m_library = library;
    emit libraryChanged();
}

void ShellKeyRouter::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange) {
        // The old window's filter goes first, otherwise an item moved to another window would
        // still route presses from the one it left. The new window is null when the item leaves
        // its scene.
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = value.window;
        if (m_window)
            m_window->installEventFilter(this);
    }
    QQuickItem::itemChange(change, value);
}

bool ShellKeyRouter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress))
        return route(m_window, event);
    return QQuickItem::eventFilter(watched, event);
}

bool ShellKeyRouter::route(QQuickWindow* window, QEvent* event)
{
    if (!m_library || !window || QGuiApplication::modalWindow() || popupOpenIn(*window) || textInputFocusedIn(*window))
        return false;
    InputDescription input;
    input.type = event->type();
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        input.nativeScanCode = key->nativeScanCode();
        input.key = key->key();
        input.modifiers = key->modifiers();
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        input.button = mouse->button();
        input.modifiers = mouse->modifiers();
    } else {
        return false;
    }
    const std::optional<InputTrigger> trigger = triggerForInput(input);
    if (!trigger)
        return false;
    // The shortcut store is not on main yet: the default profile stands in for its profile.
    const std::optional<ActionID> action = ShortcutProfile::defaults().action(*trigger);
    if (!action)
        return false;
    emit actionRouted(rawValue(*action));
    // Slots connected to actionRouted run first and may clear or destroy the model, hence the
    // second check. The event is consumed either way.
    if (m_library)
        m_library->run(*action);
    return true;
}

} // namespace kestrane::app
