/*
 * Starts the application object with scripted dialogs, then turns item names into mouse, wheel and
 * key events on its windows. An action looks up an item, maps a point of it to window coordinates,
 * sends the event and runs the event loop so that its effects are in place when the call returns.
 * A failed lookup by name is recorded in the running test and yields null, and the input method
 * then sends nothing. Item and window pointers belong to the application, so they must not be used
 * after the Session is gone.
 */
#include "SessionHarness.h"

#include "AppTestSupport.h"

#include "JpegWriter.h"
#include "NefWriter.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"
#include "navigator/FolderText.h"
#include "previews/PreviewService.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPromise>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace kestrane::testing {

namespace {

// Scene coordinates of an item are those of its window, which is what the event functions expect.
// Without a local point the centre is taken: an item of 40 x 20 gives (20, 10) before mapping.
QPoint windowPoint(QQuickItem* item, std::optional<QPointF> local)
{
    const QPointF point = local.value_or(QPointF(item->width() / 2, item->height() / 2));
    return item->mapToScene(point).toPoint();
}

} // namespace

std::filesystem::path writeSessionFolder(const std::filesystem::path& folder, int nefCount, int jpegCount)
{
    std::filesystem::create_directories(folder);
    char name[32];
    for (int i = 1; i <= nefCount; ++i) {
        NefRecipe recipe;
        recipe.ifd0Thumbnail = encodeJpeg(160, 106, i);
        recipe.previewJpegs = {encodeJpeg(3000, 2000, i, 80)};
        char date[32];
        // The minute wraps at 60: photo 59 is taken at 10:59 and photo 60 at 10:00, so capture
        // times follow the names only up to 59 files.
        std::snprintf(date, sizeof date, "2024:05:01 10:%02d:00", i % 60);
        recipe.dateTimeOriginal = date;
        std::snprintf(name, sizeof name, "DSC_%04d.NEF", i);
        writeNef(folder / name, recipe);
    }
    for (int i = 1; i <= jpegCount; ++i) {
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        // JPEG seeds start at 101, which keeps them apart from the NEF seeds as long as there are
        // at most 100 NEFs.
        writeFile(folder / name, encodeJpeg(640, 427, 100 + i));
    }
    return folder;
}

QFuture<std::optional<std::filesystem::path>> ScriptedFolderChooser::chooseFolder(app::FolderChoice choice)
{
    asked.push_back(std::move(choice));
    std::optional<std::filesystem::path> answer;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    // The future is already finished when it is returned, and it keeps the answer after the local
    // promise is destroyed.
    QPromise<std::optional<std::filesystem::path>> promise;
    promise.start();
    promise.addResult(answer);
    promise.finish();
    return promise.future();
}

Session::Session(const std::filesystem::path& folder, QSize mainSize, bool persistSettings)
{
    app::KestraneCullingApp::Options options;
    options.arguments = {QStringLiteral("kestrane")};
    if (!folder.empty())
        options.arguments << QStringLiteral("--folder") << app::folderText(folder);
    options.currentDirectory = QDir::currentPath();
    // The raw pointer is kept before ownership moves into the services, so that a test can queue
    // answers later. chooser() is usable only once this factory has run, and only while the
    // model's services live.
    options.makeLibrary = [this, persistSettings] {
        app::LibraryServices services = app::realLibraryServices(PreviewService::shared());
        auto chooser = std::make_unique<ScriptedFolderChooser>();
        m_chooser = chooser.get();
        services.chooser = std::move(chooser);
        return std::make_unique<app::LibraryModel>(std::move(services), persistSettings);
    };
    options.alerts = std::make_unique<CancellingAlerts>();
    // With an empty exit hook, the test program keeps running when the application calls it.
    options.exit = [] {};
    m_app = std::make_unique<app::KestraneCullingApp>(std::move(options));
    // A failed expectation is recorded but does not leave the constructor, hence the separate
    // check for a main window below.
    EXPECT_TRUE(m_app->start());
    if (QQuickWindow* window = m_app->mainWindow()) {
        window->resize(mainSize);
        // Key clicks go to the focused window, so activation is requested before any test input.
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    settle();
}

Session::~Session()
{
    // Destroying the application here, not with the members after the body, lets the events it
    // leaves behind be handled by the two calls below.
    m_app.reset();
    // Let the windows' deferred deletes and the services' last answers run before the next case.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

app::LibraryModel& Session::library() { return *m_app->library(); }
QQuickWindow* Session::main() const { return m_app->mainWindow(); }
QQuickWindow* Session::preview() const { return m_app->previewWindow(); }
QQuickWindow* Session::settings() const { return m_app->settingsWindow(); }

bool Session::waitReady(int timeoutMs)
{
    // The event loop keeps running between checks, so queued work can go on during the wait. A
    // timeout still settles the windows and returns false without failing the test itself.
    const bool ready = QTest::qWaitFor([&] { return !library().isScanning() && !library().isPreparing(); }, timeoutMs);
    settle();
    return ready;
}

void Session::settle()
{
    // Several short rounds are used because an event handled in one can post more work or start a
    // timer for the next. Five waits of 20 ms make up the 100 ms.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

QQuickItem* Session::findItem(QQuickWindow* window, const QString& objectName) const
{
    return window ? findNamedItem(window->contentItem(), objectName, true) : nullptr;
}

QQuickItem* Session::item(QQuickWindow* window, const QString& objectName) const
{
    QQuickItem* found = findItem(window, objectName);
    // ADD_FAILURE() marks the test as failed without stopping it, so callers must still handle the
    // null result.
    if (!found)
        ADD_FAILURE() << "no visible item named " << objectName.toStdString() << " in window "
                      << (window ? window->objectName().toStdString() : std::string("(none)"));
    return found;
}

QQuickItem* Session::itemWhere(QQuickWindow* window, const QString& objectName, const char* property,
                               const QVariant& value) const
{
    QQuickItem* found = window ? findInVisualTree(
                                     window->contentItem(),
                                     [&](const QQuickItem& candidate) {
                                         // An item that lacks the property yields an invalid
                                         // QVariant, which does not equal a valid value, so it is
                                         // passed over.
                                         return candidate.objectName() == objectName && candidate.property(property) == value;
                                     },
                                     true)
                               : nullptr;
    if (!found)
        ADD_FAILURE() << "no visible item named " << objectName.toStdString() << " with " << property << " = "
                      << value.toString().toStdString();
    return found;
}

void Session::click(QQuickWindow* window, const QString& objectName, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // A miss has already been reported by item(), so nothing more is said here.
    if (QQuickItem* target = item(window, objectName))
        click(target, std::nullopt, button, modifiers);
}

void Session::click(QQuickItem* item, std::optional<QPointF> local, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // Unlike the overload taking a name, this one skips a null item, or one outside a window,
    // without failing the test.
    if (!item || !item->window())
        return;
    QTest::mouseClick(item->window(), button, modifiers, windowPoint(item, local));
    settle();
}

void Session::doubleClick(QQuickWindow* window, const QString& objectName)
{
    if (QQuickItem* target = item(window, objectName))
        doubleClick(target);
}

void Session::doubleClick(QQuickItem* item, std::optional<QPointF> local)
{
    if (!item || !item->window())
        return;
    QTest::mouseDClick(item->window(), Qt::LeftButton, {}, windowPoint(item, local));
    settle();
}

void Session::wheel(QQuickItem* item, QPoint angleDelta, std::optional<QPointF> local)
{
    if (!item || !item->window())
        return;
    QQuickWindow* window = item->window();
    const QPointF position = windowPoint(item, local);
    // The pixel delta stays null and there is no scroll phase, as with a plain mouse wheel, so
    // handlers have only the angle delta to go by.
    QWheelEvent event(position, window->mapToGlobal(position), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent() delivers before it returns, which is why the event can live on the stack;
    // postEvent() would need one on the heap.
    QCoreApplication::sendEvent(window, &event);
    settle();
}

QWindow* Session::focusedWindow() const
{
    // The main window can be null too, so callers check the result.
    QWindow* focused = QGuiApplication::focusWindow();
    return focused ? focused : main();
}

void Session::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (QWindow* window = focusedWindow())
        QTest::keyClick(window, key, modifiers);
    settle();
}

// The window is chosen once, so a character that moves the focus does not redirect those after it.
void Session::type(const QString& text)
{
    // QTest has no string typing into a QWindow: one key click per character (ASCII is enough
    // for what the tests type).
    if (QWindow* window = focusedWindow())
        for (QChar character : text)
            QTest::keyClick(window, character.toLatin1());
    settle();
}

} // namespace kestrane::testing
