// KeyboardInput: the window event catcher, the one way key presses and extra
// mouse buttons reach the program's actions (no menu item carries a shortcut).
//
// Place one invisible KeyboardInput in a window's content. It installs an event
// filter on its QQuickWindow (moved when the item changes window, removed when
// it leaves or is destroyed) and offers each key press and each press of a mouse
// button other than left and right, as an InputTrigger, to its owner, but only
// while all of this holds:
//   - the window is QGuiApplication::focusWindow() and no modal window is shown
//     (QGuiApplication::modalWindow() is null, e.g. no QFileDialog is open);
//   - no Popup, Dialog, Menu or drop-down list (anything but a ToolTip) is open
//     in that window: its keys (arrows, Return, digits) are its own;
//   - unless `capturing`, the window's activeFocusItem() is no text input
//     (TextInput/TextField, TextEdit/TextArea), so typing goes to the field.
// The owner answers true to consume the event; false, or any failed condition,
// lets the event go on to the focused item exactly as if there were no catcher.
// An event that gives no trigger (see InputEventAdapter.h) always goes on.
//
// Supplying the owner:
//   - C++: setHandler([](const InputTrigger& t) { return consumed; }). When a
//     handler is set it alone is asked.
//   - QML: onInput: (event) => { event.accepted = ... } ; `event` is a
//     KeyboardInputEvent with kind ("key"/"mouse"), code, modifiers, display;
//     it is valid only during the handler. The signal is used only while no C++
//     handler is set.
//
// Keys stay with the catcher once a click is over (not while capturing): after a
// left or right click that leaves the focus on anything but a text field that
// was clicked into (a button, a list, a field clicked away from), and while no
// popup is open, the item takes the focus at once, so Space or Return never
// press the last clicked button again and a digit rates the photo clicked.
// Escape, and Return in a single-line field, end a text field's editing: the
// catcher takes the focus and consumes the key.
//
// Focus take-back: whenever `focusToken` changes while not capturing (compared
// with the last value acted on, which starts at -1, so a first token other than
// -1 counts as a change), and whenever the item enters a window, the item takes
// the keyboard focus 100 ms later, if it still exists, its window is still the
// focus window and no popup is open there. Each change schedules its own take-back.
//
// Main thread only. No failure states: without a window every event passes on.
#pragma once

#include "shortcuts/InputTrigger.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QKeyEvent;
class QMouseEvent;
class QQuickWindow;

namespace kestrane {

// One admitted event as the QML owner sees it.
class KeyboardInputEvent : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(int code READ code CONSTANT)
    Q_PROPERTY(double modifiers READ modifiers CONSTANT)
    Q_PROPERTY(QString display READ display CONSTANT)
    Q_PROPERTY(bool accepted READ accepted WRITE setAccepted)

public:
    explicit KeyboardInputEvent(InputTrigger trigger, QObject* parent = nullptr);

    const InputTrigger& trigger() const { return m_trigger; }
    QString kind() const;
    int code() const { return m_trigger.code; }
    // The modifier bits fit a double exactly (they are below 2^21).
    double modifiers() const { return static_cast<double>(m_trigger.modifiers); }
    QString display() const { return m_trigger.display; }
    bool accepted() const { return m_accepted; }
    void setAccepted(bool accepted) { m_accepted = accepted; }

private:
    InputTrigger m_trigger;
    bool m_accepted = false;
};

class KeyboardInput : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool capturing READ capturing WRITE setCapturing NOTIFY capturingChanged)
    Q_PROPERTY(int focusToken READ focusToken WRITE setFocusToken NOTIFY focusTokenChanged)

public:
    using Handler = std::function<bool(const InputTrigger&)>;

    // How long after a token change (or entering a window) the focus is taken back.
    static constexpr int focusTakeBackDelayMs = 100;

    explicit KeyboardInput(QQuickItem* parent = nullptr);
    ~KeyboardInput() override;

    bool capturing() const { return m_capturing; }
    void setCapturing(bool capturing);
    int focusToken() const { return m_focusToken; }
    void setFocusToken(int token);

    // Replaces the C++ owner; an empty handler hands events to the QML signal again.
    void setHandler(Handler handler);

    // Whether the window's state lets an event through to the owner (every
    // condition above but the event's own).
    bool admitsInput() const;

signals:
    void capturingChanged();
    void focusTokenChanged();
    // For QML owners; see the header comment.
    void input(kestrane::KeyboardInputEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;

private:
    void watchWindow(QQuickWindow* window);
    void applyFocusToken();
    void scheduleFocusTakeBack();
    void takeBackFocus();
    bool offer(const InputTrigger& trigger);
    bool endsTextEditing(const QKeyEvent& key) const;
    void noteClick(const QMouseEvent& mouse);

    QPointer<QQuickWindow> m_window;
    Handler m_handler;
    bool m_capturing = false;
    int m_focusToken = 0;
    int m_lastFocusToken = -1;
    QPointF m_pressPosition;
};

// Open popups of a window (Popup, Dialog, Menu, ToolTip... of Qt Quick Controls),
// found through the window's overlay. Exposed for the catcher and its tests.
QList<QObject*> openPopups(const QQuickWindow& window);
// An open popup of any kind but a tooltip: it takes the keys, as a sheet would.
bool hasBlockingPopup(const QQuickWindow& window);
// Text inputs keep the keys while they have the focus (unless capturing).
bool isTextInput(const QQuickItem* item);

} // namespace kestrane
