// The window event catcher in offscreen windows: which window acts, what blocks
// it, what passes on to the focused item, and the delayed focus take-back.
#include "AppTestSupport.h"

#include "shell/QmlEngineSetup.h"
#include "shortcuts/KeyboardInput.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kestrane;

namespace {

// The receiver starts with the focus and logs in `received` the keys that the catcher lets
// through. The tests click at fixed points, so the positions matter: the field starts at y 60, the
// button covers y 120 to 160, and the point 300, 250 lies on no item.
const QByteArray windowQml = R"(
import QtQuick
import QtQuick.Controls
import Kestrane

Window {
    width: 400; height: 300
    property var received: []
    property var viaQml: []
    // Token -1 is the value last acted on at the start: only entering the window takes the focus.
    KeyboardInput { id: catcher; objectName: "catcher"; width: 1; height: 1; focusToken: -1 }
    Item {
        id: receiver; objectName: "receiver"; focus: true
        width: 100; height: 50
        Keys.onPressed: (event) => { received.push(event.key); event.accepted = true }
    }
    TextField { objectName: "field"; y: 60; width: 150 }
    Button { objectName: "button"; y: 120; width: 100; height: 40; text: "Botón" }
    Popup { objectName: "modalPopup"; modal: true; width: 100; height: 100 }
    Popup { objectName: "plainPopup"; width: 100; height: 100 }
    Dialog { objectName: "dialog"; modal: true; width: 200; height: 150 }
    Menu { objectName: "menu"; MenuItem { text: "Uno" } }
    ToolTip { objectName: "toolTip"; text: "Ayuda" }
}
)";

// Each test builds its windows with makeWindow and calls activate before it sends keys, since a
// catcher acts for the focus window alone. The windows are locals of the test body and the engine
// is a member, so the windows are gone before their engine is destroyed.
class KeyboardInputTest : public ::testing::Test {
protected:
    // Always kept behind a unique_ptr: the handler holds a raw pointer to this object, so its
    // address must not change. `offered` records consumed triggers as well as those passed on.
    struct Window {
        std::unique_ptr<QQuickWindow> window;
        // Belongs to the QML window and not to this struct; it dangles once a test deletes the
        // catcher.
        KeyboardInput* catcher = nullptr;
        std::vector<InputTrigger> offered;
        // Key codes the handler consumes; every other trigger passes on.
        std::vector<std::uint16_t> bound{5, 3};

        // Searches by objectName and gives null when no child has both that name and the type T.
        template <typename T = QObject>
        T* find(const char* name) const
        {
            return window->findChild<T*>(QString::fromLatin1(name));
        }
        QVariantList received() const { return window->property("received").toList(); }
    };

    std::unique_ptr<Window> makeWindow(const QByteArray& qml = windowQml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Window.qml")));
        auto result = std::make_unique<Window>();
        // create() hands the new object to the caller, so the unique_ptr takes it over. If the QML
        // fails to load, the test is marked as failed and a struct without a window is returned.
        result->window.reset(qobject_cast<QQuickWindow*>(component.create()));
        EXPECT_TRUE(result->window) << component.errorString().toStdString();
        if (!result->window)
            return result;
        result->catcher = result->find<KeyboardInput>("catcher");
        Window* raw = result.get();
        // The return value decides the key's fate: true consumes it, false passes it on. Only the
        // code is compared, not the kind, so the 3 in `bound` matches the F key as well as the
        // back button.
        result->catcher->setHandler([raw](const InputTrigger& trigger) {
            raw->offered.push_back(trigger);
            return std::find(raw->bound.begin(), raw->bound.end(), trigger.code) != raw->bound.end();
        });
        result->window->show();
        return result;
    }

    // ASSERT macros need a function that returns void, and a failure here leaves this helper but
    // not the test that called it.
    static void activate(Window& w)
    {
        w.window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
        ASSERT_EQ(QGuiApplication::focusWindow(), w.window.get());
    }

    static void openPopup(Window& w, const char* name)
    {
        QObject* popup = w.find(name);
        ASSERT_TRUE(popup);
        QMetaObject::invokeMethod(popup, "open");
        // `opened` turns true once the popup is fully open, with its enter transition finished;
        // closePopup waits on `visible` instead, which stays true until the exit transition ends.
        KESTRANE_WAIT_FOR(popup->property("opened").toBool(), 2000);
    }

    static void closePopup(Window& w, const char* name)
    {
        QObject* popup = w.find(name);
        QMetaObject::invokeMethod(popup, "close");
        KESTRANE_WAIT_FOR(!popup->property("visible").toBool(), 2000);
    }

    QQmlEngine engine;

    // Runs before the test body, so a window's QML is loaded by an engine that is already
    // configured.
    void SetUp() override { configureQmlEngine(engine); }
};

TEST_F(KeyboardInputTest, OnlyTheFocusedWindowActsAndUnboundKeysReachTheFocusedItem)
{
    auto main = makeWindow();
    auto preview = makeWindow();
    activate(*main);

    QTest::keyClick(main->window.get(), Qt::Key_G);   // bound (code 5): consumed
    QTest::keyClick(main->window.get(), Qt::Key_Q);   // unbound: passes on
    QTest::keyClick(preview->window.get(), Qt::Key_G); // not the focus window
    // The third click went straight to the preview window, which lacks the focus, so two triggers
    // are expected here and none there.
    ASSERT_EQ(main->offered.size(), 2u);
    EXPECT_EQ(main->offered[0].code, 5);
    EXPECT_EQ(main->offered[0].display, QStringLiteral("G"));
    EXPECT_EQ(main->received(), QVariantList{Qt::Key_Q});
    EXPECT_TRUE(preview->offered.empty());

    activate(*preview);
    // The same key to both windows with the focus swapped: main keeps its count of 2 and preview
    // gets its first.
    QTest::keyClick(main->window.get(), Qt::Key_G);
    QTest::keyClick(preview->window.get(), Qt::Key_G);
    EXPECT_EQ(main->offered.size(), 2u);
    EXPECT_EQ(preview->offered.size(), 1u);
}

TEST_F(KeyboardInputTest, OpenPopupsListsAndMenusBlockTheCatcherEvenWhileCapturing)
{
    auto w = makeWindow();
    activate(*w);
    // Capturing wins over a focused text field, as another test shows, but it must not win over an
    // open popup, so both states are run.
    for (bool capturing : {false, true}) {
        w->catcher->setCapturing(capturing);
        for (const char* name : {"modalPopup", "plainPopup", "dialog", "menu"}) {
            SCOPED_TRACE(std::string(name) + (capturing ? " capturing" : ""));
            openPopup(*w, name);
            EXPECT_TRUE(hasBlockingPopup(*w->window));
            QTest::keyClick(w->window.get(), Qt::Key_G);
            EXPECT_TRUE(w->offered.empty());
            closePopup(*w, name);
            EXPECT_FALSE(hasBlockingPopup(*w->window));
        }
    }
    // A tooltip takes no keys.
    w->offered.clear();
    // The catcher is still capturing from the last pass of the loop. The tooltip counts among the
    // open popups but not as a blocking one, so this G is offered.
    openPopup(*w, "toolTip");
    EXPECT_EQ(openPopups(*w->window).size(), 1);
    QTest::keyClick(w->window.get(), Qt::Key_G);
    EXPECT_EQ(w->offered.size(), 1u);
    closePopup(*w, "toolTip");
}

TEST_F(KeyboardInputTest, AModalWindowBlocksTheCatcher)
{
    auto w = makeWindow();
    activate(*w);
    QWindow modal;
    modal.setModality(Qt::ApplicationModal);
    modal.resize(50, 50);
    modal.show();
    KESTRANE_WAIT_FOR(QGuiApplication::modalWindow() == &modal, 2000);
    // Asks for the focus again so that the modal window, and not merely a lost activation, has to
    // hold the key back.
    w->window->requestActivate();
    QTest::keyClick(w->window.get(), Qt::Key_G);
    EXPECT_TRUE(w->offered.empty());
    modal.hide();
    KESTRANE_WAIT_FOR(QGuiApplication::modalWindow() == nullptr, 2000);
    activate(*w);
    // The same key gets through once the modal window is hidden, which shows that the empty list
    // above was due to the block.
    QTest::keyClick(w->window.get(), Qt::Key_G);
    EXPECT_EQ(w->offered.size(), 1u);
}

TEST_F(KeyboardInputTest, AFocusedTextFieldKeepsItsKeysUnlessCapturing)
{
    auto w = makeWindow();
    activate(*w);
    auto* field = w->find<QQuickItem>("field");
    field->forceActiveFocus();
    // The exemption depends on the item with the active focus, so it is checked to be a text input
    // before keys are sent.
    ASSERT_TRUE(isTextInput(w->window->activeFocusItem()));

    QTest::keyClick(w->window.get(), Qt::Key_G);
    EXPECT_TRUE(w->offered.empty());
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("g"));

    w->catcher->setCapturing(true);
    // While capturing, the catcher is asked before the field. G is bound and stops there; Q is
    // offered too, but then goes on and is typed.
    QTest::keyClick(w->window.get(), Qt::Key_G);
    QTest::keyClick(w->window.get(), Qt::Key_Q);
    ASSERT_EQ(w->offered.size(), 2u);
    // The consumed G never reached the field; the unbound Q did.
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("gq"));
}

TEST_F(KeyboardInputTest, AClickedButtonOrAFieldClickedAwayFromKeepsNoKeys)
{
    auto w = makeWindow();
    activate(*w);
    auto* button = w->find<QQuickItem>("button");
    QSignalSpy clicks(button, SIGNAL(clicked()));
    QTest::mouseClick(w->window.get(), Qt::LeftButton, {}, QPoint(50, 140));
    // The right click must neither press the button a second time nor be offered as a trigger; the
    // click count stays 1 to the end.
    QTest::mouseClick(w->window.get(), Qt::RightButton, {}, QPoint(50, 140));
    // The focus returns some time after the click, hence the wait instead of a direct check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->catcher->hasActiveFocus(); }, 1000));
    EXPECT_FALSE(button->hasActiveFocus());
    EXPECT_TRUE(w->offered.empty());
    QTest::keyClick(w->window.get(), Qt::Key_F);
    ASSERT_EQ(w->offered.size(), 1u);
    EXPECT_EQ(w->offered[0].code, 3);
    // Space reaches the catcher, which passes it on to nothing: the button is not pressed again.
    QTest::keyClick(w->window.get(), Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);

    // A click into a field keeps the caret there; a click elsewhere takes the keys back.
    auto* field = w->find<QQuickItem>("field");
    QTest::mouseClick(w->window.get(), Qt::LeftButton, {}, QPoint(20, 70));
    // Leaves time for an unwanted take-back to happen before the caret is checked.
    QTest::qWait(20);
    ASSERT_TRUE(field->hasActiveFocus());
    QTest::mouseClick(w->window.get(), Qt::LeftButton, {}, QPoint(300, 250));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->catcher->hasActiveFocus(); }, 1000));
}

TEST_F(KeyboardInputTest, EscapeOrReturnEndTheEditingOfAField)
{
    auto w = makeWindow();
    activate(*w);
    auto* field = w->find<QQuickItem>("field");
    for (Qt::Key end : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(end);
        field->forceActiveFocus();
        QTest::keyClick(w->window.get(), end);
        // No wait here: the key itself moves the focus to the catcher before keyClick returns,
        // unlike the delayed return after a click.
        EXPECT_TRUE(w->catcher->hasActiveFocus());
        EXPECT_TRUE(w->offered.empty()) << "the key only ended the editing";
    }
    // While capturing the field's keys are the recording's.
    w->catcher->setCapturing(true);
    field->forceActiveFocus();
    QTest::keyClick(w->window.get(), Qt::Key_Escape);
    // The same Escape that ended the editing before is now offered as a trigger, and the field
    // keeps the focus.
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(w->offered.size(), 1u);
}

TEST_F(KeyboardInputTest, ADoublePressOfTheBackButtonGivesTwoCalls)
{
    auto w = makeWindow();
    activate(*w);
    QTest::mouseDClick(w->window.get(), Qt::BackButton, Qt::ControlModifier, QPoint(300, 250));
    // The second press of a double click reaches the window as part of a double-click sequence and
    // must still count as a press, or quick repeats of the button would lose every other call.
    ASSERT_EQ(w->offered.size(), 2u);
    for (const InputTrigger& trigger : w->offered) {
        EXPECT_EQ(trigger.kind, InputTrigger::Kind::mouse);
        EXPECT_EQ(trigger.code, 3);
        // The text counts from one while the code counts from zero here, so code 3 reads as 4. The
        // Control modifier is shown as ⌘.
        EXPECT_EQ(trigger.display, QStringLiteral("⌘Ratón 4"));
    }
}

TEST_F(KeyboardInputTest, AFocusTokenChangeTakesTheFocusBackAfterADelay)
{
    auto w = makeWindow();
    activate(*w);
    auto* field = w->find<QQuickItem>("field");
    // Entering the window (and the first token) takes the focus too.
    KESTRANE_WAIT_FOR(w->catcher->hasActiveFocus(), 2000);
    field->forceActiveFocus();
    ASSERT_FALSE(w->catcher->hasActiveFocus());

    // Created after the field took the focus, so the first signal it sees is the catcher getting
    // it back.
    QSignalSpy focused(w->catcher, &QQuickItem::activeFocusChanged);
    QElapsedTimer clock;
    clock.start();
    w->catcher->setFocusToken(7);
    // Nothing may move during the call itself; the change to token 7 only starts the delay.
    EXPECT_FALSE(w->catcher->hasActiveFocus());
    ASSERT_TRUE(focused.wait(2000));
    EXPECT_GE(clock.elapsed(), 80); // a coarse timer may fire a little early
    EXPECT_TRUE(w->catcher->hasActiveFocus());
    EXPECT_TRUE(w->window->activeFocusItem() == w->catcher);
}

// Runs the event loop until a take-back scheduled now would have run.
void waitPastATakeBack()
{
    QTimer witness;
    witness.setSingleShot(true);
    QSignalSpy fired(&witness, &QTimer::timeout);
    // Three times the delay, so a take-back that was already pending when this timer starts has
    // had its turn by the time it fires.
    witness.start(KeyboardInput::focusTakeBackDelayMs * 3);
    ASSERT_TRUE(fired.wait(2000));
}

TEST_F(KeyboardInputTest, NoTakeBackWhileAPopupIsOpenWhileCapturingOrForAnEqualToken)
{
    auto w = makeWindow();
    activate(*w);
    KESTRANE_WAIT_FOR(w->catcher->hasActiveFocus(), 2000);
    auto* field = w->find<QQuickItem>("field");

    // A popover keeps its focus.
    openPopup(*w, "plainPopup");
    field->forceActiveFocus();
    // A new token that would normally take the focus; the open popup is what prevents it.
    w->catcher->setFocusToken(1);
    waitPastATakeBack();
    EXPECT_TRUE(field->hasActiveFocus());
    closePopup(*w, "plainPopup");

    // The token already acted on, written again, and any token while capturing.
    w->catcher->setFocusToken(1);
    w->catcher->setCapturing(true);
    w->catcher->setFocusToken(2);
    waitPastATakeBack();
    EXPECT_TRUE(field->hasActiveFocus());

    // Capturing ends: the unseen token counts.
    QSignalSpy focused(w->catcher, &QQuickItem::activeFocusChanged);
    // Token 2 was written while capturing and merely waited. Ending the capture is enough to make
    // it act, without writing a new token.
    w->catcher->setCapturing(false);
    ASSERT_TRUE(focused.wait(2000));
    EXPECT_TRUE(w->catcher->hasActiveFocus());
}

TEST_F(KeyboardInputTest, QmlOwnersAnswerThroughTheInputSignal)
{
    auto w = makeWindow(R"(
import QtQuick
import Kestrane

Window {
    width: 200; height: 200
    property var received: []
    property string seen
    KeyboardInput {
        objectName: "catcher"
        onInput: (event) => { seen += event.kind + ":" + event.display + ";"; event.accepted = event.code === 5 }
    }
    Item {
        focus: true
        Keys.onPressed: (event) => { received.push(event.key) }
    }
}
)");
    // Removes the handler that makeWindow installed, so the QML signal decides instead. There
    // `event.accepted` plays the part of the handler's return value, and it is true for code 5
    // alone.
    w->catcher->setHandler({});
    activate(*w);
    QTest::keyClick(w->window.get(), Qt::Key_G);
    QTest::keyClick(w->window.get(), Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_EQ(w->window->property("seen").toString(), QStringLiteral("key:G;key:⇧Q;"));
    // The modifier press comes first and gives no trigger; the consumed G never arrives.
    EXPECT_EQ(w->received(), (QVariantList{Qt::Key_Shift, Qt::Key_Q}));
}

TEST_F(KeyboardInputTest, ACatcherThatLeftItsWindowSeesNothing)
{
    auto w = makeWindow();
    activate(*w);
    // This takes the catcher out of the window's scene but does not delete it, so the pointer
    // stays valid and the item can be put back below.
    w->catcher->setParentItem(nullptr);
    QTest::keyClick(w->window.get(), Qt::Key_G);
    EXPECT_TRUE(w->offered.empty());
    // G is bound and would normally be consumed; with the catcher outside the window it arrives at
    // the receiver.
    EXPECT_EQ(w->received(), QVariantList{Qt::Key_G});

    w->catcher->setParentItem(w->window->contentItem());
    QTest::keyClick(w->window.get(), Qt::Key_G);
    EXPECT_EQ(w->offered.size(), 1u);
    // Deleting the catcher while its window lives on must also end its hold on the window's
    // events: the next key has to be handled without it, and the count stays at 1.
    delete w->catcher;
    QTest::keyClick(w->window.get(), Qt::Key_G);
    EXPECT_EQ(w->offered.size(), 1u);
}

} // namespace

int main(int argc, char** argv) { return kestrane::testing::runWindowTests(argc, argv); }
