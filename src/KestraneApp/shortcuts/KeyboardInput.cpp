#include "shortcuts/KeyboardInput.h"

#include "shortcuts/InputEventAdapter.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

namespace kestrane {

namespace {

// Qt Quick Controls keeps its popup classes private; their meta-object names
// are stable and are all this needs.
bool inherits(const QObject* object, const char* className)
{
    return object && object->inherits(className);
}

QQuickItem* overlayOf(const QQuickWindow& window)
{
    QQuickItem* content = window.contentItem();
    if (!content)
        return nullptr;
    for (QQuickItem* child : content->childItems()) {
        if (inherits(child, "QQuickOverlay"))
            return child;
    }
    return nullptr;
}

// The popup that owns an item of the overlay (its popup item, or a dimmer).
QObject* popupOwning(QQuickItem* item)
{
    for (QObject* object = item; object; object = object->parent()) {
        if (inherits(object, "QQuickPopup"))
            return object;
    }
    return nullptr;
}

} // namespace

KeyboardInputEvent::KeyboardInputEvent(InputTrigger trigger, QObject* parent)
    : QObject(parent), m_trigger(std::move(trigger))
{
}

QString KeyboardInputEvent::kind() const
{
    return rawValue(m_trigger.kind);
}

QList<QObject*> openPopups(const QQuickWindow& window)
{
    QList<QObject*> popups;
    QQuickItem* overlay = overlayOf(window);
    if (!overlay)
        return popups;
    // A popup counts from open() to the end of its closing, transitions included.
    for (QQuickItem* child : overlay->childItems()) {
        QObject* popup = popupOwning(child);
        if (popup && !popups.contains(popup) && popup->property("visible").toBool())
            popups.append(popup);
    }
    return popups;
}

bool hasBlockingPopup(const QQuickWindow& window)
{
    for (const QObject* popup : openPopups(window)) {
        if (popup->property("modal").toBool() || inherits(popup, "QQuickMenu"))
            return true;
    }
    return false;
}

bool isTextInput(const QQuickItem* item)
{
    return inherits(item, "QQuickTextInput") || inherits(item, "QQuickTextEdit");
}

KeyboardInput::KeyboardInput(QQuickItem* parent) : QQuickItem(parent)
{
    setActiveFocusOnTab(false);
}

KeyboardInput::~KeyboardInput()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void KeyboardInput::setCapturing(bool capturing)
{
    m_capturing = capturing;
    emit capturingChanged();
    applyFocusToken();
}

void KeyboardInput::setFocusToken(int token)
{
    m_focusToken = token;
    emit focusTokenChanged();
    applyFocusToken();
}

void KeyboardInput::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void KeyboardInput::componentComplete()
{
    QQuickItem::componentComplete();
    applyFocusToken();
}

void KeyboardInput::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        watchWindow(value.window);
}

void KeyboardInput::watchWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        scheduleFocusTakeBack();
    }
}

void KeyboardInput::applyFocusToken()
{
    // A token is acted on once: models notify on equal writes too. While
    // capturing, tokens are neither recorded nor acted on.
    if (m_capturing || !isComponentComplete() || m_focusToken == m_lastFocusToken)
        return;
    m_lastFocusToken = m_focusToken;
    scheduleFocusTakeBack();
}

void KeyboardInput::scheduleFocusTakeBack()
{
    // Bound to the item: a take-back whose item is gone never runs.
    QTimer::singleShot(focusTakeBackDelayMs, this, &KeyboardInput::takeBackFocus);
}

void KeyboardInput::takeBackFocus()
{
    QQuickWindow* current = window();
    if (!current || QGuiApplication::focusWindow() != current || !openPopups(*current).isEmpty())
        return;
    forceActiveFocus(Qt::OtherFocusReason);
}

bool KeyboardInput::admitsInput() const
{
    if (!m_window || QGuiApplication::focusWindow() != m_window)
        return false;
    if (QGuiApplication::modalWindow())
        return false;
    if (hasBlockingPopup(*m_window))
        return false;
    if (!m_capturing && isTextInput(m_window->activeFocusItem()))
        return false;
    return true;
}

bool KeyboardInput::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || (event->type() != QEvent::KeyPress && event->type() != QEvent::MouseButtonPress))
        return QQuickItem::eventFilter(watched, event);
    // Most clicks give no trigger: that test is the cheap one, the window's state the dear one.
    const auto trigger = triggerForEvent(*event);
    if (!trigger || !admitsInput())
        return false;
    return offer(*trigger);
}

bool KeyboardInput::offer(const InputTrigger& trigger)
{
    if (m_handler)
        return m_handler(trigger);
    if (!isSignalConnected(QMetaMethod::fromSignal(&KeyboardInput::input)))
        return false;
    KeyboardInputEvent event(trigger);
    emit input(&event);
    return event.accepted();
}

} // namespace kestrane
