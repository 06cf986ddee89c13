// The shortcut settings content in an offscreen window of its own over a real shortcut store
// (no persistence, a fake file picker): the rows of the defaults, recording and its moves,
// conflicts and Escape, reset during a recording, remove and change, what passes on while not
// recording, the end of a recording when the window goes away, Linux texts, and grabs checked
// by a few pixel probes.
#include "AppTestSupport.h"
#include "ShortcutTestSupport.h"

#include "shell/QmlEngineSetup.h"
#include "shortcuts/ShortcutStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Shows the settings content in a real window over a ShortcutStore and drives it with simulated
// clicks and key presses. SetUp builds the store and window and waits for keyboard focus; the
// tests then go through record(), which clicks a row's record button, and press(), which sends the
// key to bind. Results are checked on both sides: the store's state, and the texts, sizes and
// visibility of items found by objectName. Row contents are looked up again after a change,
// because looking up a row may scroll the list.
const QByteArray windowQml = R"(
import QtQuick
import QtQuick.Controls
import Kestrane

ApplicationWindow {
    width: 660; height: 650
    color: Theme.background
    palette.window: Theme.background
    palette.windowText: Theme.primaryText
    palette.base: "#232427"
    palette.text: Theme.primaryText
    palette.button: Theme.controlBackground
    palette.buttonText: Theme.primaryText
    palette.highlight: Theme.accent
    palette.highlightedText: "#000000"
    property ShortcutStore shortcutStore
    property var passed: []
    Item {
        anchors.fill: parent
        Keys.onPressed: (event) => { if (event.key !== Qt.Key_Control) passed.push(event.key) }
        ShortcutSettings { objectName: "settings"; store: shortcutStore }
    }
}
)";

// gtest creates a new fixture object for each test, so bindings, recordings and pending conflicts
// do not carry over from one test to the next.
class ShortcutSettingsTest : public ::testing::Test {
protected:
    // The store must exist before the window, which receives a raw pointer to it. The last wait
    // matters as much as the rest: a key sent before the catcher has the focus would not reach the
    // recorder.
    void SetUp() override
    {
        configureQmlEngine(engine);
        // The state is shared between the test and the fake picker. The picker itself moves into
        // the store, so this reference is how a test counts its requests and answers them.
        pickerState = std::make_shared<ShortcutFakePicker::State>();
        store = std::make_unique<ShortcutStore>(false, std::make_unique<ShortcutFakePicker>(pickerState));
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/test/SettingsWindow.qml")));
        // Initial properties are set before the component completes, so the settings get their
        // store during creation and not by a later assignment. The cast gives null if creation
        // failed or the root is not a window.
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"shortcutStore", QVariant::fromValue(store.get())}})));
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // window.
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The catcher takes the focus shortly after entering the window.
        KESTRANE_WAIT_FOR(find("settingsCatcher")->hasActiveFocus(), 2000);
    }

    // Searches the QObject tree, which suits the fixed items. List delegates are looked up through
    // row() and children() instead, which walk the visual tree. The result is null when no name
    // matches.
    QQuickItem* find(const char* name) const { return window->findChild<QQuickItem*>(QString::fromLatin1(name)); }

    // The row of `action`, scrolled into view.
    QQuickItem* row(const char* action)
    {
        auto* list = find("actionList");
        // The index comes from the model's row data and not from the items, because a row outside
        // the visible part of the list may have no item yet.
        const QVariantList rows =
            window->findChild<QObject*>(QStringLiteral("settingsModel"))->property("rows").toList();
        // Mode 0 is ListView.Beginning, which puts the row at the top as far as the list's end
        // allows.
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].toMap().value("action").toString() == QLatin1String(action))
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 0));
        const QString name = QStringLiteral("row_") + QLatin1String(action);
        QQuickItem* found = nullptr;
        // Scrolling may create the row's item only later, so the event loop runs until the item
        // exists and is visible, for at most two seconds.
        const bool appeared = QTest::qWaitFor([&] {
            found = findNamedItem(list, name);
            return found && found->isVisible();
        }, 2000);
        // Lets events still queued by the scroll run before a caller measures or clicks the row.
        QCoreApplication::processEvents();
        // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns
        // a value. After a failure the result may be null; children() accepts that and returns an
        // empty vector.
        EXPECT_TRUE(appeared && found) << name.toStdString();
        return found;
    }
    // Depth-first search in childItems() order, so two calls on the same unchanged row list their
    // matches in the same order. The last test relies on this to pair triggers with their remove
    // buttons.
    static std::vector<QQuickItem*> children(QQuickItem* item, const char* name, bool visibleOnly = true)
    {
        std::vector<QQuickItem*> result;
        const QString wanted = QString::fromLatin1(name);
        // A std::function and not a plain lambda, because the walk has to call itself by name.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                if (child->objectName() == wanted && (!visibleOnly || child->isVisible()))
                    result.push_back(child);
                walk(child);
            }
        };
        if (item)
            walk(item);
        return result;
    }
    // A missing item reads as an empty text, so the comparison fails and the test does not crash.
    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }
    // Finds the row afresh, and so may scroll the list. If the button is missing, at(0) throws,
    // which gtest reports as a failure.
    QString recordText(const char* action) { return text(children(row(action), "recordButton").at(0)); }
    // The texts of the row's changeable triggers in visual order. Basic triggers are left out, as
    // they have another object name.
    std::vector<QString> additional(const char* action)
    {
        std::vector<QString> result;
        for (QQuickItem* button : children(row(action), "changeTrigger"))
            result.push_back(text(button));
        return result;
    }

    // A fatal failure here leaves only this helper; the calling test goes on.
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        // An item just created may still have no width, and its computed centre would then be the
        // wrong place to click.
        KESTRANE_WAIT_FOR(item->isVisible() && item->width() > 0, 2000);
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void record(const char* action) { click(children(row(action), "recordButton").at(0)); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(window.get(), key, modifiers); }

    // F5 as an additional trigger of copy ("Copiar").
    void bindF5ToCopy()
    {
        record("copy");
        press(Qt::Key_F5);
        ASSERT_EQ(additional("copy"), std::vector<QString>{"F5"});
    }

    // The saved PNG is for looking at; the checks use the returned image. Its size is in device
    // pixels, unlike item positions.
    QImage grab(const char* file)
    {
        QImage image = window->grabWindow();
        image.save(QStringLiteral("/tmp/sb/%1.png").arg(QString::fromLatin1(file)));
        return image;
    }
    // Orange pixels (the message) anywhere in a band of rows.
    static int orangePixels(const QImage& image, int top, int bottom)
    {
        int count = 0;
        // The band is clamped to the image, so a range that reaches past an edge is cut short and
        // not read out of bounds.
        for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The comparison adds 1 or 0. Red 255, green 150, blue 0 counts; a light grey of
                // 220, 220, 220 does not, because its green and blue are too high.
                count += c.red() > 200 && c.green() > 120 && c.green() < 190 && c.blue() < 60;
            }
        return count;
    }

    // Members are destroyed in reverse order: the window goes first, then the store it points to,
    // and the engine last. Keep this order when adding members.
    QQmlEngine engine;
    std::shared_ptr<ShortcutFakePicker::State> pickerState;
    std::unique_ptr<ShortcutStore> store;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(ShortcutSettingsTest, TheDefaultsListEveryActionWithItsBasicTriggerInLinuxTerms)
{
    auto* settings = find("settings");
    EXPECT_EQ(settings->width(), 660);
    EXPECT_EQ(settings->height(), 650);
    EXPECT_EQ(text(find("title")), "Atajos — teclado y ratón");
    // The count includes rows scrolled out of view. It is a literal, so adding or removing a
    // listed action means changing it here.
    EXPECT_EQ(find("actionList")->property("count").toInt(), 28);

    auto* open = row("openFolder");
    ASSERT_EQ(children(open, "basicTrigger").size(), 1u);
    EXPECT_EQ(text(children(open, "basicTrigger")[0]), "Ctrl+O");
    EXPECT_TRUE(children(open, "changeTrigger").empty()); // a basic trigger offers no button
    EXPECT_EQ(text(children(open, "actionTitle").at(0)), "Abrir carpeta");
    EXPECT_EQ(text(children(row("rating5"), "basicTrigger").at(0)), "Mayús+5");

    // The checks on the "openFolder" item are finished by now, since this lookup may scroll that
    // row away.
    auto* copy = row("copy"); // no binding at all: the title and "Añadir"
    EXPECT_TRUE(children(copy, "basicTrigger").empty());
    EXPECT_TRUE(children(copy, "changeTrigger").empty());
    EXPECT_EQ(recordText("copy"), "Añadir");
    EXPECT_EQ(children(copy, "recordButton").at(0)->width(), 155);
    EXPECT_FALSE(find("messageBar")->isVisible());

    // Called only to scroll, so that the grab shows a known part of the list.
    row("next");
    const QImage image = grab("settings-rest");
    // With a device pixel ratio of 2 the grab is 1320 by 1300.
    EXPECT_EQ(image.size(), QSize(660, 650) * window->devicePixelRatio());
    const QColor corner = image.pixelColor(5, 5);
    // The tolerance allows small rendering differences: 0.105 ± 0.02 accepts red values from 22 to
    // 31 out of 255.
    EXPECT_NEAR(corner.redF(), 0.105, 0.02);
    EXPECT_NEAR(corner.blueF(), 0.12, 0.02);
    // With no message there is no orange at all, so the orange counted in the conflict test comes
    // from the message bar.
    EXPECT_EQ(orangePixels(image, 0, image.height()), 0);
}

TEST_F(ShortcutSettingsTest, RecordingMovesBetweenRowsAndTheNextKeyIsTaken)
{
    record("copy");
    // recording() is an optional, and an empty one compares unequal, so this also proves that a
    // recording is running.
    EXPECT_EQ(store->recording(), ActionID::copy);
    EXPECT_EQ(recordText("copy"), "Pulsa tecla / botón…");
    // Starts while "copy" is still recording. Only one action records at a time, so the first row
    // must fall back to its idle text.
    record("move");
    EXPECT_EQ(store->recording(), ActionID::move);
    EXPECT_EQ(recordText("copy"), "Añadir");
    EXPECT_EQ(recordText("move"), "Pulsa tecla / botón…");
    grab("settings-recording");

    press(Qt::Key_F6, Qt::ControlModifier);
    EXPECT_FALSE(store->recording().has_value());
    EXPECT_EQ(additional("move"), std::vector<QString>{"Ctrl+F6"});
    EXPECT_EQ(recordText("move"), "Añadir");
    EXPECT_EQ(window->property("passed").toList().size(), 0); // consumed by the store

    // Escape ends a recording without a change.
    record("move");
    press(Qt::Key_Escape);
    EXPECT_FALSE(store->recording().has_value());
    EXPECT_EQ(additional("move"), std::vector<QString>{"Ctrl+F6"});
}

TEST_F(ShortcutSettingsTest, ChangingAndRemovingAdditionalTriggers)
{
    bindF5ToCopy();
    grab("settings-additional");
    // Clicking an existing trigger records for the same action but also sets editingTrigger, so
    // the next key replaces F5 and is not added beside it.
    click(children(row("copy"), "changeTrigger").at(0));
    EXPECT_EQ(store->recording(), ActionID::copy);
    ASSERT_TRUE(store->editingTrigger().has_value());
    EXPECT_EQ(store->editingTrigger()->display, "F5");
    press(Qt::Key_F7);
    EXPECT_EQ(additional("copy"), std::vector<QString>{"F7"});

    click(children(row("copy"), "removeTrigger").at(0));
    EXPECT_TRUE(additional("copy").empty());
    EXPECT_FALSE(store->profile().action(keyTrigger(98)).has_value());
}

TEST_F(ShortcutSettingsTest, EscapeDuringAPendingConflictKeepsTheBarWhichCancelarClears)
{
    bindF5ToCopy();
    // F5 already belongs to "copy", so pressing it here leaves a conflict waiting for an answer
    // and binds nothing.
    record("move");
    press(Qt::Key_F5);
    ASSERT_TRUE(store->conflict().has_value());
    ASSERT_TRUE(find("messageBar")->isVisible());
    EXPECT_EQ(text(find("message")), "Ya está asignado a " + title(ActionID::copy));
    EXPECT_TRUE(find("replaceButton")->isVisible());
    EXPECT_TRUE(find("cancelConflictButton")->isVisible());
    EXPECT_EQ(recordText("move"), "Pulsa tecla / botón…"); // the recording goes on
    const QImage image = grab("settings-conflict");
    const QQuickItem* bar = find("messageBar");
    // Item positions are logical while the grab is in device pixels. A bar at y 600 with height 40
    // and ratio 2 covers image rows 1200 to 1280.
    const int barTop = int(bar->mapToScene(QPointF(0, 0)).y() * window->devicePixelRatio());
    EXPECT_GT(orangePixels(image, barTop, barTop + int(bar->height() * window->devicePixelRatio())), 20);

    press(Qt::Key_Escape);
    EXPECT_FALSE(store->recording().has_value());
    EXPECT_TRUE(find("messageBar")->isVisible());
    EXPECT_TRUE(find("replaceButton")->isVisible());
    click(find("replaceButton")); // nothing is recording: no change
    EXPECT_EQ(additional("copy"), std::vector<QString>{"F5"});
    EXPECT_TRUE(additional("move").empty());

    click(find("cancelConflictButton"));
    EXPECT_FALSE(find("messageBar")->isVisible());
    EXPECT_FALSE(store->conflict().has_value());
    EXPECT_FALSE(store->error().has_value());
}

TEST_F(ShortcutSettingsTest, ReservedKeysReadLinuxOnScreen)
{
    record("copy");
    // A reserved key gives an error without a conflict, so there is nothing to replace, and the
    // recording stays open for another key.
    press(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(store->error().has_value());
    EXPECT_EQ(text(find("message")), "Este atajo está reservado para las ventanas y aplicaciones de Linux");
    EXPECT_FALSE(find("replaceButton")->isVisible());
    EXPECT_EQ(store->recording(), ActionID::copy);
}

TEST_F(ShortcutSettingsTest, ResetDuringARecordingDropsAdditionalTriggersAndKeepsRecording)
{
    bindF5ToCopy();
    record("move");
    click(find("resetButton"));
    EXPECT_TRUE(additional("copy").empty());
    EXPECT_EQ(recordText("move"), "Pulsa tecla / botón…");
    EXPECT_EQ(store->recording(), ActionID::move);
}

TEST_F(ShortcutSettingsTest, ABoundKeyPassesOnWhileNotRecordingAndTheButtonsReachTheStore)
{
    const auto before = store->profile().bindings.size();
    press(Qt::Key_G); // bound to "sheet" in the main window; here nothing happens
    press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(store->profile().bindings.size(), before);
    EXPECT_FALSE(store->recording().has_value());
    EXPECT_FALSE(store->error().has_value());
    // QTest sends the Ctrl press as a key event of its own, which the window's handler skips, so
    // Ctrl+O adds only O to the list.
    EXPECT_EQ(window->property("passed").toList(), (QVariantList{int(Qt::Key_G), int(Qt::Key_O)}));

    click(find("importButton"));
    EXPECT_EQ(pickerState->importRequests, 1);
    answer(*pickerState, QString());
    click(find("exportButton"));
    EXPECT_EQ(pickerState->exportRequests, 1);
    answer(*pickerState, QString());
}

TEST_F(ShortcutSettingsTest, HidingTheWindowEndsTheRecordingAndKeepsTheMessage)
{
    bindF5ToCopy();
    record("move");
    press(Qt::Key_F5);
    ASSERT_TRUE(store->conflict().has_value());
    window->hide();
    // The recording may end only after the hide has been processed, so this waits and does not
    // check at once.
    KESTRANE_WAIT_FOR(!store->recording().has_value(), 2000);
    EXPECT_TRUE(store->conflict().has_value());
    EXPECT_TRUE(store->error().has_value());
    window->show();
    // The conflict is still held by the store, so the bar is back without a new key press.
    EXPECT_TRUE(find("messageBar")->isVisible());
}

TEST_F(ShortcutSettingsTest, RowsWithManyTriggersKeepEveryTriggerAndTheirButtonInTheWindow)
{
    // Three modifiers make the trigger texts long, which puts the row layout under strain.
    const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    struct Case {
        const char* action;
        std::vector<Qt::Key> keys;
    };
    // No key appears twice across the cases. A repeated one would raise a conflict and leave its
    // row a trigger short.
    const std::vector<Case> cases = {
        {"selectAll", {Qt::Key_F1, Qt::Key_F2}},
        {"move", {Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7}},
    };
    for (const Case& c : cases)
        for (Qt::Key key : c.keys) {
            record(c.action);
            press(key, all);
        }
    const QRectF inside(0, 0, window->width(), window->height());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_EQ(additional(c.action).size(), c.keys.size());
        QQuickItem* at = row(c.action);
        std::vector<QRectF> places;
        for (const char* name : {"actionTitle", "basicTrigger", "changeTrigger", "removeTrigger", "recordButton"})
            for (QQuickItem* item : children(at, name)) {
                const QRectF place(item->mapToScene(QPointF(0, 0)), item->size());
                // Rectangles that only touch do not intersect, so neighbours may share an edge.
                // Comparing with the earlier places alone covers each pair once: four items need
                // 0+1+2+3 = 6 checks.
                EXPECT_TRUE(inside.contains(place)) << name << " " << text(item).toStdString();
                for (const QRectF& other : places)
                    EXPECT_FALSE(place.intersects(other)) << name << " " << text(item).toStdString();
                places.push_back(place);
            }
        QQuickItem* button = children(at, "recordButton").at(0);
        EXPECT_EQ(button->width(), 155);
        EXPECT_EQ(text(button), "Añadir");
        // The implicit width is what the text needs and the width is what it got. Half a pixel is
        // allowed for rounding.
        const auto* label = button->property("contentItem").value<QQuickItem*>();
        EXPECT_LE(label->implicitWidth(), label->width() + 0.5) << "\"Añadir\" is shown whole";
    }
    grab("settings-many-triggers");

    // The fifth trigger of "move" can be seen and removed.
    const QString fifth = additional("move").back();
    // The last remove button belongs to the last trigger text, as both lists follow the same
    // visual order.
    click(children(row("move"), "removeTrigger").back());
    const std::vector<QString> left = additional("move");
    EXPECT_EQ(left.size(), 4u);
    EXPECT_EQ(std::count(left.begin(), left.end(), fifth), 0);
}

} // namespace

int main(int argc, char** argv) { return kestrane::testing::runWindowTests(argc, argv); }
