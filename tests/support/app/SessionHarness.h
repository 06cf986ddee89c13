#pragma once
// The session test's world: the real application object with its real windows and the real engine
// services, offscreen, over a real folder written by the fixtures, driven only as a user would:
// key clicks to the focused window, mouse clicks and wheel turns at items found by objectName.
// Only the folder chooser (answers scripted) and the quit alerts ("Cancelar") are stand-ins.
//
// Main thread only. Settings are isolated by the window-test main; the model persists them only
// when the session is started with `persistSettings` (a later session then reads them back).

#include "library/LibraryServices.h"
#include "shell/KestraneCullingApp.h"

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QVariant>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kestrane::testing {

// `nefCount` NEFs "DSC_0001.NEF"... (capture times one minute apart, an IFD0 thumbnail and a
// 3000 x 2000 embedded preview, so that a 100 % zoom replaces the 2560 px preview) and `jpegCount`
// JPEGs "IMG_0001.JPG"... Returns `folder`.
std::filesystem::path writeSessionFolder(const std::filesystem::path& folder, int nefCount, int jpegCount = 0);

// Quit alerts whose every question is answered "Cancelar" (the busy notice shows nothing).
class CancellingAlerts final : public app::QuitAlerts {
public:
    void showBusy(const QString&) override {}
    app::QuitChoice askToSave(const QString&, const QString&) override { return app::QuitChoice::cancel; }
};

// The folder chooser windows, answered from a queue: each call takes the next answer (nothing
// left: the user cancelled) and records what was asked.
class ScriptedFolderChooser final : public app::FolderChooser {
public:
    QFuture<std::optional<std::filesystem::path>> chooseFolder(app::FolderChoice choice) override;

    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<app::FolderChoice> asked;
};

class Session {
public:
    // Starts the application, with "--folder folder" when a folder is given, its main window at
    // `mainSize`, and waits until the window is exposed.
    explicit Session(const std::filesystem::path& folder = {}, QSize mainSize = QSize(1380, 880),
                     bool persistSettings = false);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    app::KestraneCullingApp& app() { return *m_app; }
    app::LibraryModel& library();
    ScriptedFolderChooser& chooser() { return *m_chooser; }
    QQuickWindow* main() const;
    QQuickWindow* preview() const;
    QQuickWindow* settings() const;

    // Until the scan and the preparation are over and the windows have settled.
    bool waitReady(int timeoutMs = 30000);
    // A few rounds of the event loop (about 100 ms).
    void settle();

    // The first visible item of that name in the window; fails the test when there is none.
    QQuickItem* item(QQuickWindow* window, const QString& objectName) const;
    // Same, without failing: nullptr when absent or hidden.
    QQuickItem* findItem(QQuickWindow* window, const QString& objectName) const;
    // The visible item of that name whose QML property `property` equals `value` (a cell by its
    // "name" role, say); fails the test when there is none.
    QQuickItem* itemWhere(QQuickWindow* window, const QString& objectName, const char* property, const QVariant& value) const;

    // Real mouse events at the item's centre (or at `local`, in its own coordinates).
    void click(QQuickWindow* window, const QString& objectName, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {});
    void click(QQuickItem* item, std::optional<QPointF> local = std::nullopt, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {});
    void doubleClick(QQuickWindow* window, const QString& objectName);
    void doubleClick(QQuickItem* item, std::optional<QPointF> local = std::nullopt);
    // A wheel turn (angle delta in eighths of a degree, 120 a notch) over the item.
    void wheel(QQuickItem* item, QPoint angleDelta, std::optional<QPointF> local = std::nullopt);

    // Key clicks to the focused window (the main window when none has the focus).
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {});
    void type(const QString& text);
    QWindow* focusedWindow() const;

private:
    ScriptedFolderChooser* m_chooser = nullptr; // owned by the model's services
    std::unique_ptr<app::KestraneCullingApp> m_app;
};

} // namespace kestrane::testing
