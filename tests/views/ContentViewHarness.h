#pragma once
// What the window tests share: the real application object over the real model (settings not
// persisted) and a generated folder of JPEG photos, quit alerts that answer "Cancelar", lookups
// by objectName, grabs written under /tmp/kestrane-views and pixel probes.
#include "AppTestSupport.h"
#include "JpegWriter.h"
#include "SessionHarness.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"
#include "previews/PreviewService.h"
#include "shell/KestraneCullingApp.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace kestrane::testing {

// A folder of `count` small JPEG photos named IMG_0001.jpg...
inline void writePhotos(const std::filesystem::path& folder, int count)
{
    std::filesystem::create_directories(folder);
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        writeFile(folder / name, encodeJpeg(64, 48, i));
    }
}

class WindowWorld {
public:
    explicit WindowWorld(int photoCount = 6)
    {
        writePhotos(folder.path() / "Boda", photoCount);
        app::KestraneCullingApp::Options options;
        options.arguments = {QStringLiteral("kestrane")};
        options.currentDirectory = QDir::currentPath();
        options.makeLibrary = [] { return std::make_unique<app::LibraryModel>(PreviewService::shared(), false); };
        options.alerts = std::make_unique<CancellingAlerts>();
        options.exit = [] {};
        application = std::make_unique<app::KestraneCullingApp>(std::move(options));
        EXPECT_TRUE(application->start());
        if (QQuickWindow* window = application->mainWindow()) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        }
    }

    app::LibraryModel& library() { return *application->library(); }
    QQuickWindow* main() { return application->mainWindow(); }
    std::filesystem::path photos() const { return folder.path() / "Boda"; }

    // Opens the folder and waits until its scan and preparation are over.
    void openAndWait(const std::filesystem::path& path)
    {
        library().open(path);
        waitReady();
    }
    void waitReady()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !library().isScanning() && !library().isPreparing(); }, 10000));
    }

    QQuickWindow* openPreview()
    {
        application->openPreviewWindow();
        QQuickWindow* preview = application->previewWindow();
        EXPECT_NE(preview, nullptr);
        if (preview) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(preview));
        }
        return preview;
    }

    TempFolder folder;
    std::unique_ptr<app::KestraneCullingApp> application;
};

// The visual tree holds what Repeaters and Loaders make; the object tree holds the rest.
inline QObject* findNamed(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    if (QObject* child = item->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return child;
    for (QQuickItem* child : item->childItems())
        if (QObject* found = findNamed(child, name))
            return found;
    return nullptr;
}

template <typename T = QQuickItem>
T* findIn(QObject* root, const char* name)
{
    const QString wanted = QString::fromLatin1(name);
    QObject* found = root ? root->findChild<QObject*>(wanted) : nullptr;
    if (!found) {
        if (auto* window = qobject_cast<QQuickWindow*>(root))
            found = findNamed(window->contentItem(), wanted);
        else if (auto* item = qobject_cast<QQuickItem*>(root))
            found = findNamed(item, wanted);
    }
    T* typed = qobject_cast<T*>(found);
    EXPECT_NE(typed, nullptr) << name;
    return typed;
}

inline QPoint centreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Grabs the window and writes it as /tmp/kestrane-views/<name>.png for looking at.
inline QImage grabAndSave(QQuickWindow* window, const QString& name)
{
    QImage image = window->grabWindow();
    QDir().mkpath(QStringLiteral("/tmp/kestrane-views"));
    image.save(QStringLiteral("/tmp/kestrane-views/%1.png").arg(name));
    return image;
}

// True when the pixel is within `tolerance` of the colour on each channel.
inline bool near(QRgb pixel, QColor colour, int tolerance = 6)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

inline QColor backgroundColour() { return QColor::fromRgbF(0.105f, 0.11f, 0.12f); }
inline QColor accentColour() { return QColor::fromRgbF(0.89f, 0.68f, 0.35f); }

} // namespace kestrane::testing
