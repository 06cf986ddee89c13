#include "shortcuts/KeyboardInput.h"

#include "shortcuts/InputEventAdapter.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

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
    // A drop-down list or a popover is not modal, yet its keys (arrows, Return) are its own.
    const QList<QObject*> popups = openPopups(window);
    return std::any_of(popups.begin(), popups.end(),
                       [](const QObject* popup) { return !inherits(popup, "QQuickToolTip"); });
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

bool KeyboardInput::endsTextEditing(const QKeyEvent& key) const
{
    if (m_capturing || !m_window || QGuiApplication::focusWindow() != m_window || QGuiApplication::modalWindow()
        || hasBlockingPopup(*m_window))
        return false;
    const QQuickItem* focused = m_window->activeFocusItem();
    if (!isTextInput(focused) || key.modifiers() & ~Qt::KeypadModifier)
        return false;
    // Return belongs to a multi-line editor; Escape never does.
    const bool singleLine = focused->inherits("QQuickTextInput");
    return key.key() == Qt::Key_Escape || (singleLine && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter));
}

void KeyboardInput::noteClick(const QMouseEvent& mouse)
{
    if (mouse.type() == QEvent::MouseButtonPress) {
        m_pressPosition = mouse.scenePosition();
        return;
    }
    // After the release has been delivered: a clicked control has taken the focus by then, or a
    // drop-down list has opened.
    QTimer::singleShot(0, this, [this, press = m_pressPosition] {
        QQuickWindow* current = window();
        if (m_capturing || !current || QGuiApplication::focusWindow() != current || !openPopups(*current).isEmpty())
            return;
        QQuickItem* focused = current->activeFocusItem();
        if (!focused || focused == this)
            return;
        // A click into a text field is there to type in it.
        if (isTextInput(focused) && focused->contains(focused->mapFromScene(press)))
            return;
        forceActiveFocus(Qt::MouseFocusReason);
    });
}

bool KeyboardInput::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return QQuickItem::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress) {
        const auto& mouse = *static_cast<QMouseEvent*>(event);
        if (mouse.button() == Qt::LeftButton || mouse.button() == Qt::RightButton)
            noteClick(mouse);
    }
    if (event->type() == QEvent::KeyPress && endsTextEditing(*static_cast<QKeyEvent*>(event))) {
        forceActiveFocus(Qt::OtherFocusReason);
        return true;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::MouseButtonPress)
        return false;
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
