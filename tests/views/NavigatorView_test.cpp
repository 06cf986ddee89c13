// The folder sidebar in an offscreen window of its own, over the real navigator model with a
// directory whose listings and creations the test finishes and a library that records what it
// opens: section rules, the footer and its buttons, the new-folder and message dialogs, tree
// rows (chevron, listing indicator, click and double click, context menu), the activation
// refresh, and grabs checked by a few pixel probes.
#include "AppTestSupport.h"
#include "NavigatorFakes.h"

#include "navigator/NavigatorModel.h"
#include "shell/QmlEngineSetup.h"
#include "views/ApplicationActivation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <map>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
using Path = std::filesystem::path;

namespace {

// The window that hosts the sidebar. show() hands in the two models as initial properties, and
// NavigatorView reads them through its bindings. Tests count on the fixed size: one compares a
// grab with 260 by 720 and probes a pixel at (3, 360), so a change here must be carried over
// there. The palette is spelled out so that the controls draw in the theme's colours and not in
// those of the desktop.
const QByteArray windowQml = R"(
import QtQuick
import QtQuick.Controls
import Kestrane

ApplicationWindow {
    width: 260; height: 720
    color: Theme.background
    palette.window: Theme.background
    palette.windowText: Theme.primaryText
    palette.base: "#232427"
    palette.text: Theme.primaryText
    palette.button: Theme.controlBackground
    palette.buttonText: Theme.primaryText
    palette.highlight: Theme.accent
    palette.placeholderText: Theme.tertiaryText
    property NavigatorModel navigatorModel
    property FolderOpening libraryModel
    NavigatorView {
        objectName: "sidebar"
        anchors.fill: parent
        navigator: navigatorModel
        library: libraryModel
    }
}
)";

// Every folder carries the tags "trabajo" and "Verde", so that label dots show.
class GreenTags final : public platform::ExtendedAttributesWrapper {
public:
    // Ignores the descriptor and the attribute name and follows the convention of the system call:
    // size 0 asks for the length, a buffer that is too small fails with ERANGE, anything else gets
    // the bytes and their count. The value is 13 bytes long, since "sizeof tags" is 14 with the
    // closing zero, which is neither counted nor copied. A buffer of 12 therefore fails and one of
    // 13 is enough.
    ssize_t fgetxattr(int, const char*, void* value, size_t size) override
    {
        static const char tags[] = "trabajo,Verde";
        if (size == 0)
            return sizeof tags - 1;
        if (size < sizeof tags - 1) {
            errno = ERANGE;
            return -1;
        }
        std::memcpy(value, tags, sizeof tags - 1);
        return sizeof tags - 1;
    }
};

// Holds the sidebar's window and the fakes behind it. A test that needs favourites, recent folders
// or labels calls makeNavigator() and fills the model before show(); otherwise show() makes an
// empty one. Folder listings and creations stay pending until the test finishes them through
// `directory`, so the states in between can be looked at.
class NavigatorViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whatever an earlier test stored must not be read back as favourites or recent folders of
        // this one.
        QSettings().clear();
        configureQmlEngine(engine);
        locations.home = home.path().toStdString();
        locations.volumes = {MountedVolume{"/media/ana/TARJETA", QStringLiteral("TARJETA")}};
    }

    // Runs while the navigator, the library and the engine still exist, so the window never
    // outlives the objects its bindings read.
    void TearDown() override { closeWindow(); }

    // The scene graph frees a window's textures with deleteLater: let it run.
    void closeWindow()
    {
        // A test may come here before it has shown a window, as the first round of
        // SectionsFollowTheirShowRules does.
        if (!window)
            return;
        // The pointer gives up ownership first, or the window would be deleted twice: once by the
        // event loop and once by the unique_ptr.
        window.release()->deleteLater();
        // Deferred deletions have to be asked for by name, because processEvents() outside a
        // running event loop does not carry them out. The first call deletes the window, and the
        // last one takes care of deletions posted while the window went away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Replaces the navigator and points `directory` at the new fake. Call it before show(): an
    // open window keeps the pointer it was given. Without `attributes` the folders have no labels.
    void makeNavigator(platform::ExtendedAttributes* attributes = nullptr)
    {
        auto fake = std::make_unique<NavigatorFakeDirectory>();
        // Taken before the move below, after which the navigator's services own the fake. The
        // pointer is good for as long as that navigator lives.
        directory = fake.get();
        NavigatorServices services;
        services.directory = std::move(fake);
        services.locations = &locations;
        services.attributes = attributes ? attributes : &noLabels;
        navigator = std::make_unique<NavigatorModel>(false, std::move(services));
    }

    // Creates the window over the current navigator and library and returns once it is active,
    // which key presses and focus checks depend on. State set in `library` beforehand, such as the
    // open folder, is there from the first frame.
    void show()
    {
        if (!navigator)
            makeNavigator();
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/test/NavigatorWindow.qml")));
        // Initial properties are in place before the bindings are first evaluated, so the sidebar
        // does not start out with null models. The library is cast to FolderOpening* because the
        // variant must carry the type that the QML property declares. If creation fails the cast
        // gives null, and the assertion below prints the component's errors.
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{"navigatorModel", QVariant::fromValue(navigator.get())},
             {"libraryModel", QVariant::fromValue(static_cast<FolderOpening*>(&library))}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A shown item of that name first (the rows of the sidebar's list, headings included, are
    // items of the list only), else any object of that name (dialogs, menus, hidden items).
    template <typename T = QQuickItem>
    T* find(const char* name) const
    {
        if (auto* shownItem = qobject_cast<T*>(findNamedItem(window->contentItem(), QString::fromLatin1(name), true)))
            return shownItem;
        // Also reached for items that exist but are hidden, so shown(find("footer")) is false for
        // a hidden footer instead of failing to find it. Null when nothing of that name and type
        // exists.
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    // The rows of the sidebar's list that exist as items (the ones on screen and a few beyond).
    std::vector<QQuickItem*> listRows() const
    {
        std::vector<QQuickItem*> rows;
        auto* list = find<QQuickItem>("folderList");
        auto* content = list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
        if (!content)
            return rows;
        // The list takes in model changes once a frame; the rows asked about are those of now.
        QMetaObject::invokeMethod(list, "forceLayout");
        // The order of childItems() is not the order on screen, so tests that care about order
        // compare top(). Hidden items and those with a negative index stand for no current row and
        // are left out.
        for (QQuickItem* item : content->childItems())
            if (item->objectName() == QLatin1String("sidebarRow") && item->isVisible()
                && item->property("index").toInt() >= 0)
                rows.push_back(item);
        return rows;
    }

    // Rows of a section by folder path (tree rows and list entries alike): the row that the
    // list shows for it. The same folder may have a row in another section (the open folder, a
    // favourite), so the section is part of the question.
    std::vector<QQuickItem*> rowsOf(const char* sectionRows, const QString& path) const
    {
        // Translates the names used by the tests into the value of each row's `section` property.
        // A name that is not in the map makes at() below throw, so a misspelt section cannot pass
        // for an empty one.
        static const std::map<std::string, QString> sections = {
            {"favoritesRows", QStringLiteral("favorites")},
            {"openFolderRows", QStringLiteral("openFolder")},
            {"locationRows", QStringLiteral("locations")},
            {"recentRows", QStringLiteral("recent")},
        };
        // Collects the `content` item inside each sidebarRow, not the sidebarRow itself; the
        // chevron, the buttons and the colours are looked up from there. Headings are skipped by
        // their kind because they belong to the same list.
        std::vector<QQuickItem*> rows;
        const QString section = sections.at(sectionRows);
        for (QQuickItem* item : listRows())
            if (item->property("kind").toString() != QLatin1String("heading")
                && item->property("section").toString() == section && item->property("path").toString() == path)
                rows.push_back(item->property("content").value<QQuickItem*>());
        return rows;
    }
    // The first match, or null when the folder has no row in that section or its row is too far
    // off screen to exist as an item.
    QQuickItem* row(const char* repeater, const QString& path) const
    {
        auto rows = rowsOf(repeater, path);
        return rows.empty() ? nullptr : rows.front();
    }
    // Searches hidden descendants too, so finding a child does not mean that it can be seen;
    // combine it with shown() for that. A null item gives null, which lets calls be chained.
    static QQuickItem* child(QQuickItem* item, const char* name)
    {
        return item ? item->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }
    // False for null as well, and for an item whose parent is hidden, since isVisible() takes the
    // ancestors into account.
    static bool shown(QQuickItem* item) { return item && item->isVisible(); }
    // Where an item stands in the window, top edge.
    static qreal top(QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); }

    QPoint centre(QQuickItem* item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // Sends the click to the window at the item's centre, not to the item. Whatever lies on top at
    // that point receives it, so the item has to be on screen and uncovered.
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        QTest::mouseClick(window.get(), button, {}, centre(item));
    }
    // The sequence contains an ordinary first click, so a row is selected as well as opened.
    void doubleClick(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        QTest::mouseDClick(window.get(), Qt::LeftButton, {}, centre(item));
    }
    // Drags the sidebar's scroll bar handle with the mouse past the bottom of the bar.
    void dragScrollBarToTheEnd()
    {
        auto* bar = find("folderListScrollBar");
        ASSERT_TRUE(shown(bar));
        auto* handle = bar->property("contentItem").value<QQuickItem*>();
        const QPoint grip = centre(handle);
        const QPoint end = bar->mapToScene(QPointF(bar->width() / 2, bar->height() + 40)).toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, grip);
        // A short move first gets the drag under way; the long one then goes 40 below the bar, so
        // the handle ends up against its lower stop however long the list is.
        QTest::mouseMove(window.get(), grip + QPoint(0, 20));
        QTest::mouseMove(window.get(), end);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, end);
        settle();
    }
    // The keys go to the window and from there to the item with focus, so wait for the field's
    // focus first. Each byte is sent as a key of its own, which limits the text to ASCII.
    void typeText(const char* text)
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window.get(), *c);
    }
    // The second round handles events that the first one posted. It does not wait for time to
    // pass: animations and dialog transitions need KESTRANE_WAIT_FOR.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Finishes the newest pending listing of the folder with these entries and lets the sidebar
    // take them in. If none is pending, nothing is answered.
    void answerLast(const Path& folder, std::vector<DirectoryEntry> entries)
    {
        // Counts down without letting the unsigned index wrap: with three listings it visits 2, 1
        // and 0, and with none the body is not entered. The loop has to stop after a match,
        // because the entries have been moved away.
        for (std::size_t i = directory->listings.size(); i-- > 0;)
            if (directory->listings[i].folder == folder && !directory->listings[i].finished) {
                directory->finishListing(i, std::move(entries));
                break;
            }
        settle();
    }
    QString homePath() const { return home.path(); }

    // The image is in device pixels, so positions taken from items need the window's
    // devicePixelRatio when that is not 1. The saved file is for looking at; the tests use only
    // the returned image.
    QImage grab(const char* file)
    {
        QImage image = window->grabWindow();
        image.save(QStringLiteral("/tmp/sb/%1.png").arg(QString::fromLatin1(file)));
        return image;
    }

    // The order of the members matters, as they are destroyed from the last to the first. The
    // navigator keeps pointers to `locations` and `noLabels` and so comes after them, and
    // `noLabels` comes after the object it wraps.
    QTemporaryDir home;
    QQmlEngine engine;
    NavigatorFakeLocations locations;
    NavigatorNoUserAttributes noAttributes;
    platform::ExtendedAttributesWrapper noLabels{noAttributes};
    // Not owned: belongs to the current navigator and is set anew by each makeNavigator().
    NavigatorFakeDirectory* directory = nullptr;
    std::unique_ptr<NavigatorModel> navigator;
    NavigatorFakeLibrary library;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(NavigatorViewTest, SectionsFollowTheirShowRules)
{
    struct Case {
        bool favorite;
        bool open;
        bool recent;
    };
    // Each combination gets its own window and navigator. The third case also proves that nothing
    // is carried over: the second adds a favourite, and the third expects the favourites heading
    // to be gone.
    for (const Case& c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
                          Case{false, false, true}, Case{true, true, true}}) {
        SCOPED_TRACE(::testing::Message() << c.favorite << c.open << c.recent);
        // The window goes first, because its bindings still point at the navigator that the next
        // line destroys.
        closeWindow();
        navigator.reset();
        library.current.reset();
        makeNavigator();
        if (c.favorite)
            navigator->favorite(Path("/fotos/boda"));
        if (c.recent)
            navigator->record(Path("/fotos/viaje"));
        if (c.open)
            library.current = Path("/fotos/abierta");
        show();
        EXPECT_EQ(shown(find("favoritesHeading")), c.favorite);
        EXPECT_EQ(shown(find("openFolderHeading")), c.open);
        EXPECT_TRUE(shown(find("locationsHeading")));
        EXPECT_TRUE(shown(find("recentHeading"))); // also with no recent folder
        EXPECT_EQ(rowsOf("favoritesRows", "/fotos/boda").size(), c.favorite ? 1u : 0u);
        EXPECT_EQ(rowsOf("openFolderRows", "/fotos/abierta").size(), c.open ? 1u : 0u);
        EXPECT_EQ(rowsOf("recentRows", "/fotos/viaje").size(), c.recent ? 1u : 0u);
        EXPECT_TRUE(row("locationRows", homePath()));
        EXPECT_TRUE(row("locationRows", "/media/ana/TARJETA"));
    }
}

// show() is called with no folder in `library` and a fresh navigator, so there is neither a
// selection nor an open folder for the buttons to act on.
TEST_F(NavigatorViewTest, NothingSelectedAndNothingOpenDisablesNewFolderAndHidesTheFooter)
{
    show();
    EXPECT_FALSE(find("newFolderButton")->isEnabled());
    EXPECT_FALSE(shown(find("footer")));
    EXPECT_TRUE(shown(find("hint")));
    EXPECT_EQ(find("hint")->property("text").toString(),
              "Un clic selecciona; doble clic abre una pestaña. Las flechas despliegan las carpetas.");
}

TEST_F(NavigatorViewTest, WithAFolderOpenTheFooterActsOnItAndGoesUpWithoutOpening)
{
    library.current = Path("/fotos/boda");
    show();
    ASSERT_TRUE(shown(find("footer")));
    EXPECT_EQ(find("footerPath")->property("text").toString(), "/fotos/boda");
    // A press on the path must not take the keyboard focus.
    EXPECT_FALSE(find("footerPath")->property("activeFocusOnPress").toBool());
    auto* favorite = find("favoriteButton");
    EXPECT_EQ(favorite->property("text").toString(), "Añadir a favoritos");
    click(favorite);
    EXPECT_EQ(navigator->favorites(), std::vector<Path>{"/fotos/boda"});
    EXPECT_EQ(favorite->property("text").toString(), "Quitar de favoritos");
    click(favorite);
    EXPECT_TRUE(navigator->favorites().empty());
    EXPECT_EQ(favorite->property("text").toString(), "Añadir a favoritos");

    // Nothing is selected yet, so the step up starts from the open folder: /fotos/boda leads to
    // /fotos, which is selected, expanded and listed once while the library opens nothing.
    click(find("upButton"));
    EXPECT_EQ(navigator->selected(), Path("/fotos"));
    EXPECT_TRUE(navigator->expanded().contains(Path("/fotos")));
    EXPECT_EQ(directory->listingsOf(Path("/fotos")), 1u);
    EXPECT_TRUE(library.opened.empty());
    EXPECT_EQ(find("footerPath")->property("text").toString(), "/fotos"); // the selection now leads

    // The first click goes from /fotos to "/", and the second has nowhere further to go.
    click(find("upButton"));
    click(find("upButton")); // at the root the parent of "/" is "/"
    EXPECT_EQ(navigator->selected(), Path("/"));
    EXPECT_TRUE(navigator->expanded().contains(Path("/")));

    ASSERT_TRUE(find("newFolderButton")->isEnabled());
    // Without this the new folder would go into the selected "/". With the selection cleared, the
    // open folder is the parent again.
    navigator->setSelected(std::nullopt);
    click(find("newFolderButton"));
    EXPECT_EQ(navigator->createParent(), Path("/fotos/boda"));
    EXPECT_EQ(navigator->newName(), "Selección");
    auto* dialog = find<QObject>("newFolderDialog");
    // A popup's `opened` turns true only when its enter transition has ended, while `visible`
    // stays true until its exit transition has ended. That is why tests wait for `opened` before
    // using a dialog and for `visible` to turn false after closing it.
    KESTRANE_WAIT_FOR(dialog->property("opened").toBool(), 2000);
    EXPECT_EQ(find("newFolderMessage")->property("text").toString(), "/fotos/boda");
}

TEST_F(NavigatorViewTest, CrearCreatesTheNamedFolderShowsItsMessageAndMakesItRecent)
{
    library.current = home.path().toStdString();
    show();
    click(find("newFolderButton"));
    auto* dialog = find<QObject>("newFolderDialog");
    KESTRANE_WAIT_FOR(dialog->property("opened").toBool(), 2000);
    auto* field = find("newFolderName");
    EXPECT_EQ(field->property("text").toString(), "Selección");
    EXPECT_EQ(field->property("placeholderText").toString(), "Nombre de la carpeta");
    KESTRANE_WAIT_FOR(field->hasActiveFocus(), 2000);
    // Selects the proposed name so that typing replaces it. Without this step the text would be
    // added after "Selección", as the test of the cancel button shows.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    typeText("Boda 2024");
    EXPECT_EQ(navigator->newName(), "Boda 2024");
    grab("new-folder-dialog");

    click(find("createButton"));
    ASSERT_EQ(directory->creations.size(), 1u);
    EXPECT_EQ(directory->creations[0].parent, Path(homePath().toStdString()));
    EXPECT_EQ(directory->creations[0].name, "Boda 2024");
    // The dialog closes as soon as the creation is requested. The fake has not answered yet; the
    // message appears only after finishCreation() below.
    KESTRANE_WAIT_FOR(!dialog->property("visible").toBool(), 2000);

    const Path created = Path(homePath().toStdString()) / "Boda 2024";
    directory->finishCreation(0, created);
    settle();
    auto* message = find<QObject>("messageDialog");
    KESTRANE_WAIT_FOR(message->property("opened").toBool(), 2000);
    EXPECT_EQ(find("messageText")->property("text").toString(),
              "Carpeta creada: " + QString::fromStdString(created.string()));
    // Must be fatal: front() on an empty list is undefined.
    ASSERT_FALSE(navigator->recent().empty());
    EXPECT_EQ(navigator->recent().front(), created);
    EXPECT_TRUE(row("recentRows", QString::fromStdString(created.string())));
    grab("message-dialog");

    click(find("okButton"));
    EXPECT_FALSE(navigator->message().has_value());
    KESTRANE_WAIT_FOR(!message->property("visible").toBool(), 2000);

    // Return answers "Aceptar" too.
    navigator->setMessage(QStringLiteral("Carpeta creada: otra"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return message->property("opened").toBool(); }, 2000));
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_FALSE(navigator->message().has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !message->property("visible").toBool(); }, 2000));
}

TEST_F(NavigatorViewTest, CancelarCreatesNothingAndTheNextDialogProposesSeleccionAgain)
{
    show();
    const QString folder = homePath();
    auto* homeRow = row("locationRows", folder);
    ASSERT_TRUE(homeRow);
    // Nothing is selected or open here, so the parent of the new folder can only come from the row
    // that was clicked.
    click(child(homeRow, "rowLine"), Qt::RightButton);
    auto* menu = find<QObject>("contextMenu");
    KESTRANE_WAIT_FOR(menu->property("opened").toBool(), 2000);
    auto* newFolder = window->findChild<QQuickItem*>("firstItem");
    ASSERT_TRUE(newFolder);
    EXPECT_EQ(newFolder->property("text").toString(), "Nueva carpeta…");
    click(newFolder);
    EXPECT_EQ(navigator->createParent(), Path(folder.toStdString()));
    auto* dialog = find<QObject>("newFolderDialog");
    KESTRANE_WAIT_FOR(dialog->property("opened").toBool(), 2000);
    KESTRANE_WAIT_FOR(find("newFolderName")->hasActiveFocus(), 2000);
    typeText("otra");
    // The typed text follows the proposed name, so the field opens with the cursor at the end and
    // nothing selected.
    EXPECT_EQ(navigator->newName(), "Selecciónotra");

    click(find("cancelButton"));
    KESTRANE_WAIT_FOR(!dialog->property("visible").toBool(), 2000);
    EXPECT_FALSE(navigator->createParent().has_value());
    EXPECT_TRUE(directory->creations.empty());
    EXPECT_FALSE(navigator->message().has_value());

    click(child(homeRow, "rowLine"), Qt::RightButton);
    KESTRANE_WAIT_FOR(menu->property("opened").toBool(), 2000);
    click(window->findChild<QQuickItem*>("firstItem"));
    KESTRANE_WAIT_FOR(dialog->property("opened").toBool(), 2000);
    // The cancelled dialog left "Selecciónotra" in the model, so this passes only if opening the
    // dialog proposes the name afresh.
    EXPECT_EQ(find("newFolderName")->property("text").toString(), "Selección");

    // Escape dismisses it as well, clearing the parent.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    KESTRANE_WAIT_FOR(!dialog->property("visible").toBool(), 2000);
    EXPECT_FALSE(navigator->createParent().has_value());
    EXPECT_TRUE(directory->creations.empty());
}

TEST_F(NavigatorViewTest, AFolderBothFavouriteAndRecentGivesTwoRowsBothHighlighted)
{
    navigator = nullptr;
    makeNavigator();
    navigator->favorite(Path("/fotos/boda"));
    navigator->record(Path("/fotos/boda"));
    navigator->record(Path("/fotos/viaje"));
    show();
    auto* favorite = row("favoritesRows", "/fotos/boda");
    auto* recent = row("recentRows", "/fotos/boda");
    ASSERT_TRUE(favorite && recent);
    // Alpha 0 means no tint, which is how an unselected row is told from a selected one here.
    EXPECT_EQ(favorite->property("color").value<QColor>().alpha(), 0);
    // Selection goes by path, not by row, so a click on the recent row must tint the favourite as
    // well.
    click(child(recent, "entryButton"));
    EXPECT_EQ(navigator->selected(), Path("/fotos/boda"));
    EXPECT_TRUE(library.opened.empty()); // a single click only selects
    EXPECT_GT(favorite->property("color").value<QColor>().alpha(), 0);
    EXPECT_GT(recent->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(row("recentRows", "/fotos/viaje")->property("color").value<QColor>().alpha(), 0);

    doubleClick(child(row("recentRows", "/fotos/viaje"), "entryButton"));
    EXPECT_EQ(navigator->selected(), Path("/fotos/viaje"));
    EXPECT_EQ(library.opened, std::vector<Path>{"/fotos/viaje"});
}

TEST_F(NavigatorViewTest, TreeRowsExpandListSelectOpenAndFollowTheOrder)
{
    GreenTags tags;
    navigator = nullptr;
    makeNavigator(&tags);
    show();
    const Path homeFolder(homePath().toStdString());
    // The listings come from the fake, but labels are read through an open file descriptor, so
    // these folders have to exist on disk.
    for (const char* folder : {"a", "b", "b/x", "b/y"})
        std::filesystem::create_directories(homeFolder / folder);
    auto* homeRow = row("locationRows", homePath());
    ASSERT_TRUE(homeRow);
    auto* chevron = child(homeRow, "chevron");
    EXPECT_EQ(chevron->width(), 28);
    EXPECT_EQ(chevron->height(), 28);
    EXPECT_EQ(homeRow->property("iconName").toString(), "drive");

    // The corner of the 28 × 28 square takes the click too.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, chevron->mapToScene(QPointF(2, 26)).toPoint());
    EXPECT_TRUE(navigator->expanded().contains(homeFolder));
    EXPECT_TRUE(shown(child(homeRow, "loadingIndicator")));
    EXPECT_TRUE(child(homeRow, "loadingIndicator")->property("running").toBool());
    // Big enough to read as a spinner, not a speck, once it has faded in.
    auto* spinner = child(homeRow, "loadingIndicator")->property("contentItem").value<QQuickItem*>();
    EXPECT_GE(spinner->width(), 16);
    KESTRANE_WAIT_FOR(spinner->opacity() > 0.99, 2000);
    grab("sidebar-loading");
    // The entries arrive as b, a, with b carrying the earlier date (10 against 20). By name a
    // stands first, and by date b does, so each order can be told from the other and from the
    // order of arrival.
    answerLast(homeFolder, {navigatorEntry(homeFolder / "b", 10), navigatorEntry(homeFolder / "a", 20)});
    EXPECT_FALSE(shown(child(homeRow, "loadingIndicator")));

    auto* a = row("locationRows", homePath() + "/a");
    auto* b = row("locationRows", homePath() + "/b");
    ASSERT_TRUE(a && b);
    KESTRANE_WAIT_FOR(top(a) < top(b), 2000);
    EXPECT_EQ(a->property("iconName").toString(), "folder");
    EXPECT_EQ(child(a, "rowContent")->x(), 12);
    EXPECT_TRUE(shown(child(a, "dot"))) << "the label read when the row appeared shows the dot";

    click(child(b, "chevron"));
    answerLast(homeFolder / "b", {navigatorEntry(homeFolder / "b/y", 1), navigatorEntry(homeFolder / "b/x", 2)});
    navigator->setDateOrder(true);
    settle();
    // The rows are looked up again because the list may use other items for them after the
    // reordering.
    a = row("locationRows", homePath() + "/a");
    b = row("locationRows", homePath() + "/b");
    auto* x = row("locationRows", homePath() + "/b/x");
    auto* y = row("locationRows", homePath() + "/b/y");
    ASSERT_TRUE(a && b && x && y);
    KESTRANE_WAIT_FOR(top(b) < top(a), 2000); // b is older
    KESTRANE_WAIT_FOR(top(y) < top(x), 2000);
    // Each level adds 12: the folder a, one level below the home folder, starts at 12, and b/x,
    // two levels below, at 24.
    EXPECT_EQ(child(x, "rowContent")->x(), 24);

    doubleClick(child(a, "folderButton"));
    EXPECT_EQ(navigator->selected(), Path(homeFolder / "a"));
    EXPECT_EQ(library.opened, std::vector<Path>{homeFolder / "a"});
    EXPECT_GT(child(a, "rowLine")->property("color").value<QColor>().alpha(), 0);
    const QImage image = grab("sidebar-expanded");
    EXPECT_EQ(image.size(), QSize(260, 720) * window->devicePixelRatio());
    // A point near the right end of the row and just below its top edge, away from the icon and
    // the name, so the pixel shows the tint and not a letter.
    const QPoint probe = child(a, "rowLine")->mapToScene(QPointF(child(a, "rowLine")->width() - 4, 3)).toPoint();
    const QColor tint = image.pixelColor(probe);
    EXPECT_GT(tint.red(), tint.blue() + 8) << "the selection tint is the warm accent";
    const QColor plain = image.pixelColor(3, 360);
    // On the scale of 0 to 255 this is a red of about 27 and, below, a blue of about 31, each give
    // or take 5.
    EXPECT_NEAR(plain.redF(), 0.105, 0.02);
    EXPECT_NEAR(plain.blueF(), 0.12, 0.02);

    // Collapsing removes the child rows at once; a second chevron click lists again.
    click(child(homeRow, "chevron"));
    KESTRANE_WAIT_FOR(!row("locationRows", homePath() + "/a"), 2000);
    EXPECT_TRUE(row("openFolderRows", homePath() + "/a")) << "the open folder keeps its own row";
    click(child(homeRow, "chevron"));
    // No listing is answered after this click, so the rows can only come from the result that the
    // navigator kept.
    KESTRANE_WAIT_FOR(row("locationRows", homePath() + "/a"), 2000); // the cached listing
}

TEST_F(NavigatorViewTest, TheSortRowDrivesTheNavigatorOrder)
{
    navigator = nullptr;
    makeNavigator();
    navigator->favorite(Path("/z"));
    navigator->favorite(Path("/a"));
    show();
    auto* invert = find("invertButton");
    EXPECT_EQ(invert->property("text").toString(), "↑");
    click(invert);
    EXPECT_TRUE(navigator->descending());
    EXPECT_EQ(invert->property("text").toString(), "↓");
    auto* picker = find("orderPicker");
    // Index 0 is the order by name and 1 the order by date. The change below is made in the model,
    // which shows that the picker follows it.
    EXPECT_EQ(picker->property("currentIndex").toInt(), 0);
    navigator->setDateOrder(true);
    EXPECT_EQ(picker->property("currentIndex").toInt(), 1);
    // Favourites keep their stored order.
    KESTRANE_WAIT_FOR(top(row("favoritesRows", "/z")) < top(row("favoritesRows", "/a")), 2000);
    // Locations are reversed: the volume before the home folder.
    KESTRANE_WAIT_FOR(top(row("locationRows", "/media/ana/TARJETA")) < top(row("locationRows", homePath())), 2000);
}

TEST_F(NavigatorViewTest, TheApplicationBecomingActiveRefreshesTheNavigator)
{
    // The offscreen platform keeps the application active whatever its windows do, so the test
    // gives the sidebar's activation object the states a desktop would report.
    show();
    auto* activation = window->findChild<ApplicationActivation*>(QStringLiteral("applicationActivation"));
    ASSERT_TRUE(activation);
    // Created after show(), so signals sent while the window was being built are not counted.
    QSignalSpy roots(navigator.get(), &NavigatorModel::rootsChanged);
    activation->applicationStateChanged(Qt::ApplicationInactive);
    activation->applicationStateChanged(Qt::ApplicationHidden);
    settle();
    EXPECT_EQ(roots.count(), 0) << "leaving the active state refreshes nothing";
    activation->applicationStateChanged(Qt::ApplicationActive);
    KESTRANE_WAIT_FOR(roots.count() == 1, 2000);
    // The object hears the application itself.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    KESTRANE_WAIT_FOR(roots.count() == 2, 2000);
}

TEST_F(NavigatorViewTest, AFolderWithThousandsOfSubFoldersGetsRowItemsOnlyForTheScreen)
{
    show();
    const Path homeFolder(homePath().toStdString());
    click(child(row("locationRows", homePath()), "chevron"));
    constexpr int subFolders = 30000;
    std::vector<DirectoryEntry> entries;
    entries.reserve(subFolders);
    // Numbers padded to five digits sort by name as they do by value, so "carpeta 00000" is the
    // first sub-folder and "carpeta 29999" the last.
    for (int i = 0; i < subFolders; ++i)
        entries.push_back(navigatorEntry(homeFolder / QStringLiteral("carpeta %1").arg(i, 5, 10, QLatin1Char('0')).toStdString()));
    answerLast(homeFolder, std::move(entries));
    auto* list = find("folderList");
    // More than the sub-folders alone, as the headings and the locations are rows of the same
    // list.
    KESTRANE_WAIT_FOR(list->property("count").toInt() > subFolders, 2000);

    // Every row item that exists, shown or kept for reuse, stays within what the viewport and the
    // list's cache reach can hold (a heading, the smallest row, is more than 20 high).
    auto* content = list->property("contentItem").value<QQuickItem*>();
    // Goes through the children directly, because listRows() leaves out the hidden ones and those
    // count here as well.
    const auto rowItems = [&] {
        int items = 0;
        for (QQuickItem* item : content->childItems())
            items += item->objectName() == QLatin1String("sidebarRow");
        return items;
    };
    // The cache reaches above and below the viewport, hence twice. A list 600 high with a
    // cacheBuffer of 320 would allow (600 + 640) / 20 + 2 = 64 items, against 30000 sub-folders.
    // The 2 covers rows cut off at the edges.
    const int bound = int((list->height() + 2 * list->property("cacheBuffer").toReal()) / 20) + 2;
    EXPECT_LE(rowItems(), bound);
    EXPECT_TRUE(row("locationRows", homePath() + "/carpeta 00000"));

    // The scroll bar shows, and dragging its handle to the bottom brings the last sub-folder
    // into view, still with rows only for the screen.
    ASSERT_TRUE(shown(find("folderListScrollBar")));
    dragScrollBarToTheEnd();
    // row() finds only rows that exist as items, so a result here means that the list has really
    // moved to its end.
    KESTRANE_WAIT_FOR(row("locationRows", homePath() + "/carpeta 29999"), 2000);
    EXPECT_EQ(row("locationRows", homePath() + "/carpeta 29999")->property("indent").toInt(), 12);
    EXPECT_LE(rowItems(), bound);
    grab("sidebar-thousands-end");
}

TEST_F(NavigatorViewTest, ADoubleClickOnTheLastRowWithNothingSelectedOpensThatRow)
{
    navigator = nullptr;
    makeNavigator();
    // Enough rows to overflow the viewport. The newest recent folder comes first, so number 0,
    // recorded first, ends up last.
    for (int i = 0; i < 20; ++i)
        navigator->record(Path(QStringLiteral("/fotos/viaje %1").arg(i).toStdString()));
    show();
    auto* list = find("folderList");
    dragScrollBarToTheEnd();
    ASSERT_TRUE(list->property("atYEnd").toBool());
    // The last row of the list: the oldest recent folder, at the bottom of the viewport.
    QQuickItem* last = row("recentRows", "/fotos/viaje 0");
    ASSERT_TRUE(last);
    auto* button = child(last, "entryButton");
    const QPoint point = centre(button);
    ASSERT_FALSE(shown(find("footer")));

    // A user's double click: two presses close in time and place, the event loop running in
    // between (so that the first click's selection brings up the footer before the second).
    const auto pressAndRelease = [&](ulong time) {
        // On the press the left button is both held and the one that changed; on the release below
        // it is still the one that changed, but none is held any more. The times are passed in by
        // hand because they decide whether two presses make a double click.
        qt_handleMouseEvent(window.get(), point, window->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                            QEvent::MouseButtonPress, {}, time);
        qt_handleMouseEvent(window.get(), point, window->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                            QEvent::MouseButtonRelease, {}, time + 1);
        QCoreApplication::processEvents();
    };
    // A second after the drag's last event, so that the first press here is not paired with the
    // press that took the scroll bar.
    const ulong time = ulong(QTest::lastMouseTimestamp) + 1000;
    pressAndRelease(time);
    EXPECT_EQ(navigator->selected(), Path("/fotos/viaje 0"));
    auto* footer = find("footer");
    // Makes sure that the second press really meets the footer; if the footer came up elsewhere,
    // the test would prove nothing.
    const auto underPointer = [&](QQuickItem* item) {
        return shown(item) && QRectF(item->mapToScene(QPointF(0, 0)), item->size()).contains(point);
    };
    KESTRANE_WAIT_FOR(underPointer(footer), 2000); // the footer came up under the pointer
    // 100 ms after the first press, close enough for a double click.
    pressAndRelease(time + 100);
    // Moves QTest's own clock past the events sent by hand, so that its next click is neither
    // older than they are nor paired with them.
    QTest::lastMouseTimestamp = int(time + 1000);
    settle();

    EXPECT_EQ(library.opened, std::vector<Path>{"/fotos/viaje 0"});
    EXPECT_EQ(navigator->selected(), Path("/fotos/viaje 0")) << "it did not go up a level";
    EXPECT_FALSE(navigator->expanded().contains(Path("/fotos")));

    // Outside the double-click interval, the footer's buttons are the footer's again.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    click(find("upButton"));
    EXPECT_EQ(navigator->selected(), Path("/fotos"));
    // Going up selects /fotos but opens nothing, so the double click's folder remains the only
    // one.
    EXPECT_EQ(library.opened.size(), 1u);
}

TEST_F(NavigatorViewTest, AListingErrorShowsUnderItsRowWithoutWarnings)
{
    show();
    const Path homeFolder(homePath().toStdString());
    auto* homeRow = row("locationRows", homePath());
    click(child(homeRow, "chevron"));
    // The same search as in answerLast(), which can only deliver entries; here the listing ends
    // with an error.
    for (std::size_t i = directory->listings.size(); i-- > 0;)
        if (directory->listings[i].folder == homeFolder && !directory->listings[i].finished) {
            directory->finishListing(i, SystemError::fromErrno(EACCES));
            break;
        }
    settle();
    auto* error = child(homeRow, "errorText");
    KESTRANE_WAIT_FOR(shown(error), 2000);
    EXPECT_EQ(error->property("text").toString(), SystemError::fromErrno(EACCES).message());
    // The padding is added because the item itself starts further left; the text begins at 12, the
    // indent of the row's sub-folders.
    EXPECT_EQ(error->mapToItem(homeRow, QPointF(error->property("leftPadding").toReal(), 0)).x(), 12);
    EXPECT_GT(error->height(), 0);
    const QImage image = grab("sidebar-listing-error");
    const QPointF textAt = error->mapToScene(QPointF(error->property("leftPadding").toReal() + 2, error->height() / 2));
    bool orange = false;
    // One fixed point could fall between two letters, so up to 60 positions along the middle of
    // the line are tried, and the first orange pixel ends the search.
    for (int dx = 0; dx < 60 && !orange; ++dx) {
        const QColor c = image.pixelColor((textAt + QPointF(dx, 0)).toPoint() * window->devicePixelRatio());
        orange = c.red() > 150 && c.green() > 70 && c.blue() < 80;
    }
    EXPECT_TRUE(orange) << "the error text is drawn in orange";
    // Collapsing and expanding again retries the listing.
    click(child(homeRow, "chevron"));
    click(child(homeRow, "chevron"));
    // The failed listing and the new one: an error is not kept for the next expansion as a
    // successful listing is.
    EXPECT_EQ(directory->listingsOf(homeFolder), 2u);
    settle();
    EXPECT_TRUE(takeQmlWarnings().isEmpty());
}

} // namespace

int main(int argc, char** argv) { return kestrane::testing::runWindowTests(argc, argv); }
