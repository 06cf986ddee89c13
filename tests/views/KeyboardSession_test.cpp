// Culling by keyboard in every state of the real application: its real windows, offscreen, over a
// real folder, driven only by key clicks to the focused window and clicks at the centre of named
// items. Each case is a way the keys were once lost: a text field that kept them, an open list
// that let them through, a folder chooser that left the window half alive, fields of the
// capture-time popover that a click could not reach, the program's own keys during a recording,
// imported triggers that could not be removed, a clicked button that Space pressed again, and an
// alert that Return did not answer.
#include "AppTestSupport.h"
#include "LibrarySidecarCheck.h"
#include "SessionHarness.h"

#include "library/LibraryModel.h"
#include "library/LibraryServices.h"
#include "navigator/NavigatorModel.h"
#include "records/Paths.h"
#include "shell/KestraneCullingApp.h"
#include "shortcuts/ShortcutFilePicker.h"
#include "shortcuts/ShortcutProfile.h"
#include "shortcuts/ShortcutStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
{
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, name, found);
}

// Every visible item of that name under `root`.
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    collect(root, name, found);
    return found;
}

bool isAncestor(const QQuickItem* ancestor, const QQuickItem* item)
{
    for (; item; item = item->parentItem()) {
        if (item == ancestor)
            return true;
    }
    return false;
}

// The one visible QFileDialog, or nullptr.
QFileDialog* openFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

class KeyboardSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        folder = writeSessionFolder(std::filesystem::path(temp.path().toStdString()) / "fotos", 4);
        session = std::make_unique<Session>(folder);
        ASSERT_TRUE(session->waitReady());
        ASSERT_TRUE(session->main());
        focusMain();
    }
    void TearDown() override
    {
        while (QFileDialog* dialog = openFileDialog())
            dialog->reject();
        session.reset();
    }

    Session& s() { return *session; }
    LibraryModel& library() { return s().library(); }
    ShortcutStore& store() { return *library().shortcuts(); }

    void focusMain() { focus(s().main()); }
    // The window the user clicks back into after a dialog closed.
    void focus(QQuickWindow* window)
    {
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window; }, 3000));
        s().settle();
    }

    std::filesystem::path photo(const QString& name) const
    {
        return standardizedPath(folder / name.toStdString());
    }
    int rating(const QString& name)
    {
        const auto found = library().marks().find(photo(name));
        return found == library().marks().end() ? 0 : found->second.rating;
    }
    // The contact-sheet cell of the photo.
    QQuickItem* cell(const QString& name)
    {
        return s().itemWhere(s().main(), QStringLiteral("sheetCell"), "name", name);
    }
    QQuickItem* focused() { return s().main()->activeFocusItem(); }
    bool catcherHasKeys()
    {
        return focused() == s().item(s().main(), QStringLiteral("keyboardInput"));
    }

    QTemporaryDir temp;
    std::filesystem::path folder;
    std::unique_ptr<Session> session;
};

// A click on a photo gives the keys back; Escape or Return end the editing of the field.
TEST_F(KeyboardSessionTest, TheNameFieldGivesTheKeysBack)
{
    ASSERT_TRUE(library().showSheet());
    s().click(s().main(), QStringLiteral("searchField"));
    s().type(QStringLiteral("DSC"));
    ASSERT_EQ(library().search(), QStringLiteral("DSC"));
    // A click on a photo of the contact sheet or of the filmstrip: the next digit rates it.
    for (const char* cells : {"stripCell", "sheetCell"}) {
        SCOPED_TRACE(cells);
        s().click(s().main(), QStringLiteral("searchField"));
        s().click(s().itemWhere(s().main(), QString::fromLatin1(cells), "name", QStringLiteral("DSC_0002.NEF")));
        s().settle();
        s().key(Qt::Key_3);
        EXPECT_EQ(rating(QStringLiteral("DSC_0002.NEF")), 3);
        EXPECT_EQ(library().search(), QStringLiteral("DSC"));
        EXPECT_EQ(library().visibleCount(), 4);
        s().key(Qt::Key_0);
    }

    int stars = 1;
    for (Qt::Key end : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(end);
        s().click(s().main(), QStringLiteral("searchField"));
        ASSERT_FALSE(catcherHasKeys());
        s().key(end);
        EXPECT_TRUE(catcherHasKeys());
        s().key(Qt::Key(Qt::Key_0 + stars));
        EXPECT_EQ(rating(QStringLiteral("DSC_0002.NEF")), stars);
        EXPECT_EQ(library().search(), QStringLiteral("DSC"));
        EXPECT_FALSE(s().preview()) << "Return only ended the editing";
        ++stars;
    }
    // The last rating reaches the sidecar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return library().dirtyCount() == 0 && !library().isSaving(); }, 10000));
    if (haveExiftool()) {
        const auto marks = exiftoolMarks(folder / "DSC_0002.xmp");
        ASSERT_TRUE(marks.has_value());
        EXPECT_EQ(marks->rating, 2);
    }
}

// While a drop-down list is open its keys are its own: a digit rates nothing, Return chooses.
TEST_F(KeyboardSessionTest, AnOpenListTakesTheKeys)
{
    struct Case {
        const char* place; // the item that holds the list
        std::function<QString(LibraryModel&)> order;
    };
    const Case cases[] = {
        {"filterBarPlace", [](LibraryModel& m) { return m.photoOrderText(); }},
        {"leftColumn", [](LibraryModel& m) { return m.navigator()->property("dateOrder").toString(); }},
    };
    s().key(Qt::Key_Right);
    const QString selected = library().selectedIDText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const auto pickers = itemsNamed(s().item(s().main(), QString::fromLatin1(c.place)), QStringLiteral("orderPicker"));
        ASSERT_EQ(pickers.size(), 1);
        const QString before = c.order(library());
        s().click(pickers.first());
        ASSERT_TRUE(pickers.first()->property("popup").value<QObject*>()->property("visible").toBool());
        s().key(Qt::Key_4);
        EXPECT_EQ(rating(QString::fromStdString(std::filesystem::path(selected.toStdString()).filename().string())), 0);
        // Twice: the entry under the pointer may be the one highlighted first.
        s().key(Qt::Key_Down);
        s().key(Qt::Key_Down);
        s().key(Qt::Key_Return);
        s().settle();
        EXPECT_FALSE(pickers.first()->property("popup").value<QObject*>()->property("visible").toBool());
        EXPECT_NE(c.order(library()), before);
        EXPECT_FALSE(s().preview());
        EXPECT_EQ(library().selectedIDText(), selected);
    }
}

// The open-folder chooser and the shortcut pickers leave every window working and stay above the
// window that asked; the destination chooser blocks every window until it closes.
TEST_F(KeyboardSessionTest, FolderChoosersEitherBlockOrLeaveTheKeysWorking)
{
    s().click(cell(QStringLiteral("DSC_0003.NEF")));
    const QString current = QStringLiteral("DSC_0003.NEF");
    const auto chooser = dialogFolderChooser();

    // "Abrir carpeta": modeless, above the main window; keys still rate.
    auto opened = chooser->chooseFolder(FolderChoice{QStringLiteral("Abrir carpeta"), {}, {}, false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return openFileDialog(); }, 3000));
    EXPECT_EQ(openFileDialog()->windowHandle()->transientParent(), s().main());
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    focusMain();
    s().key(Qt::Key_2);
    EXPECT_EQ(rating(current), 2);
    openFileDialog()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.isFinished(); }, 3000));

    // "Elegir destino": application-modal; the main window takes neither clicks nor keys.
    auto destination = chooser->chooseFolder(FolderChoice{QStringLiteral("Elegir destino"), {}, {}, true});
    ASSERT_TRUE(QTest::qWaitFor([&] { return openFileDialog(); }, 3000));
    QFileDialog* dialog = openFileDialog();
    EXPECT_EQ(dialog->windowHandle()->transientParent(), s().main());
    EXPECT_EQ(QGuiApplication::modalWindow(), dialog->windowHandle());
    const bool descending = library().descending();
    s().click(s().main(), QStringLiteral("directionButton"));
    QTest::keyClick(s().main(), Qt::Key_4);
    s().settle();
    EXPECT_EQ(library().descending(), descending);
    EXPECT_EQ(rating(current), 2);
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return destination.isFinished(); }, 3000));
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    // The keys are back in the main window without a click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == s().main(); }, 3000));
    s().key(Qt::Key_4);
    EXPECT_EQ(rating(current), 4);

    // The shortcut import picker: above the settings window, which keeps its keys.
    s().key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s().settings() && QGuiApplication::focusWindow() == s().settings(); }, 3000));
    s().click(s().settings(), QStringLiteral("importButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openFileDialog(); }, 3000));
    EXPECT_EQ(openFileDialog()->windowHandle()->transientParent(), s().settings());
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    openFileDialog()->reject();
}

// Every one of the ten fields of the popover takes the caret where it is clicked, and typing goes
// there; the catcher stays aside while the popover is open.
TEST_F(KeyboardSessionTest, ACaptureTimeFieldTakesTheCaretWhereItIsClicked)
{
    s().click(cell(QStringLiteral("DSC_0001.NEF")));
    s().click(s().main(), QStringLiteral("dateButton"));
    s().settle();
    ASSERT_TRUE(s().item(s().main(), QStringLiteral("captureSwitch")));
    for (const char* end : {"captureFrom", "captureTo"}) {
        for (const char* field : {"Day", "Month", "Year", "Hour", "Minute"}) {
            const QString name = QString::fromLatin1(end) + QString::fromLatin1(field);
            SCOPED_TRACE(name.toStdString());
            QQuickItem* box = s().item(s().main(), name);
            // On the first digit, left of the middle, where a user aims.
            s().click(box, QPointF(box->width() / 4, box->height() / 2));
            EXPECT_TRUE(isAncestor(box, focused()));
            EXPECT_TRUE(focused() && focused()->inherits("QQuickTextInput"));
        }
    }
    QQuickItem* year = s().item(s().main(), QStringLiteral("captureToYear"));
    s().click(year, QPointF(year->width() / 4, year->height() / 2));
    s().key(Qt::Key_A, Qt::ControlModifier);
    s().type(QStringLiteral("1960"));
    s().key(Qt::Key_Tab);
    s().settle();
    EXPECT_EQ(library().timeToDate().toUTC().date().year(), 1960);
    EXPECT_EQ(s().item(s().main(), QStringLiteral("captureFromDay"))->property("value").toInt(),
              library().timeFromDate().toUTC().date().day());
    EXPECT_EQ(rating(QStringLiteral("DSC_0001.NEF")), 0) << "the digits were the popover's";
}

// During a recording Ctrl+Q, Ctrl+W and Ctrl+comma are tried like any key and refused.
TEST_F(KeyboardSessionTest, TheProgramsOwnKeysAreRefusedDuringARecording)
{
    s().key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s().settings() && QGuiApplication::focusWindow() == s().settings(); }, 3000));
    QQuickItem* row = s().item(s().settings(), QStringLiteral("row_sheet"));
    const auto record = itemsNamed(row, QStringLiteral("recordButton"));
    ASSERT_EQ(record.size(), 1);
    for (Qt::Key reserved : {Qt::Key_Q, Qt::Key_W, Qt::Key_Comma}) {
        SCOPED_TRACE(reserved);
        s().click(record.first());
        ASSERT_TRUE(store().recording());
        s().key(reserved, Qt::ControlModifier);
        ASSERT_FALSE(s().app().exited());
        ASSERT_TRUE(s().settings());
        EXPECT_TRUE(store().recording()) << "a refused key leaves the recording running";
        EXPECT_EQ(s().item(s().settings(), QStringLiteral("message"))->property("text").toString(),
                  QStringLiteral("Este atajo está reservado para las ventanas y aplicaciones de Linux"));
        s().key(Qt::Key_Escape);
        EXPECT_FALSE(store().recording());
    }
    EXPECT_EQ(store().profile().toJson(), ShortcutProfile::defaults().toJson());
}

// Triggers imported with modifier bits beyond the four (caps lock, numeric pad, function) can be
// removed and changed from their buttons.
TEST_F(KeyboardSessionTest, ImportedTriggersWithExtraModifierBitsCanBeRemovedAndChanged)
{
    ShortcutProfile imported = ShortcutProfile::defaults();
    const InputTrigger capsK{InputTrigger::Kind::key, 40, 0x10000 | 0x200000, QStringLiteral("K")};
    const InputTrigger padL{InputTrigger::Kind::key, 37, 0x200000 | 0x800000 | commandModifier, QStringLiteral("⌘L")};
    imported.bindings.push_back({ActionID::sheet, capsK});
    imported.bindings.push_back({ActionID::preview, padL});
    const QString file = temp.filePath(QStringLiteral("atajos.json"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(imported.toJson());
    }
    s().key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s().settings() && QGuiApplication::focusWindow() == s().settings(); }, 3000));
    s().click(s().settings(), QStringLiteral("importButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openFileDialog(); }, 3000));
    // What a user does in the dialog: type the file's path in the name field and press Return.
    auto* nameField = openFileDialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(nameField);
    QTest::keyClicks(nameField, file);
    QTest::keyClick(nameField, Qt::Key_Return);
    focus(s().settings());
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().profile().bindings.size() == imported.bindings.size(); }, 3000))
        << store().error().value_or(QString()).toStdString() << " dialog open: " << (openFileDialog() != nullptr);
    s().settle();

    const auto bound = [&](const InputTrigger& trigger) {
        const auto& bindings = store().profile().bindings;
        return std::any_of(bindings.begin(), bindings.end(), [&](const ShortcutBinding& b) { return b.trigger == trigger; });
    };
    // Remove the caps-lock one.
    const auto removes = itemsNamed(s().item(s().settings(), QStringLiteral("row_sheet")), QStringLiteral("removeTrigger"));
    ASSERT_EQ(removes.size(), 1);
    s().click(removes.first());
    EXPECT_FALSE(bound(capsK));
    // Change the numeric-pad one to J.
    const auto changes = itemsNamed(s().item(s().settings(), QStringLiteral("row_preview")), QStringLiteral("changeTrigger"));
    ASSERT_EQ(changes.size(), 1);
    s().click(changes.first());
    ASSERT_TRUE(store().recording());
    s().key(Qt::Key_J);
    EXPECT_FALSE(store().recording());
    EXPECT_FALSE(bound(padL));
    EXPECT_EQ(store().actionFor(InputTrigger{InputTrigger::Kind::key, 38, 0, {}}), ActionID::preview);
}

// A clicked button keeps no key: Space after the click presses nothing again.
TEST_F(KeyboardSessionTest, AClickedButtonKeepsNoKeys)
{
    struct Case {
        const char* button;
        std::function<QVariant(Session&)> state;
    };
    const Case cases[] = {
        {"favoriteButton", [](Session& s) { return QVariant(s.library().navigator()->property("favorites")); }},
        {"directionButton", [](Session& s) { return QVariant(s.library().descending()); }},
        {"ratingFilter2", [](Session& s) { return QVariant(s.library().minimumRating()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const QVariant before = c.state(s());
        s().click(s().main(), QString::fromLatin1(c.button));
        s().settle();
        const QVariant after = c.state(s());
        ASSERT_NE(after, before);
        EXPECT_TRUE(catcherHasKeys());
        s().key(Qt::Key_Space);
        s().settle();
        EXPECT_EQ(c.state(s()), after);
    }
}

// Return answers the default button of the folder-error alert, as Escape and the button do.
TEST_F(KeyboardSessionTest, ReturnAnswersTheFolderErrorAlert)
{
    int gone = 0;
    for (Qt::Key answer : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(answer);
        // A folder that is gone when it is opened.
        s().chooser().answers.push_back(
            std::filesystem::path(temp.filePath(QStringLiteral("borrada%1").arg(++gone)).toStdString()));
        s().key(Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !library().folderErrorText().isEmpty(); }, 3000));
        s().settle();
        ASSERT_TRUE(s().item(s().main(), QStringLiteral("folderErrorAccept")));
        s().key(answer);
        s().settle();
        EXPECT_TRUE(library().folderErrorText().isEmpty());
        EXPECT_FALSE(s().preview());
        EXPECT_TRUE(itemsNamed(s().main()->contentItem(), QStringLiteral("folderErrorAccept")).isEmpty());
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runWindowTests(argc, argv);
}
