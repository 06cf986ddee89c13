#pragma once
// The photo views in a window of their own over the real library model, for the view tests: a
// preview loader whose answers the test controls, photos that need no files, and helpers to find
// items, click them and grab the window.
#include "AppTestSupport.h"
#include "LibraryFakes.h"

#include "library/LibraryModel.h"
#include "shell/QmlEngineSetup.h"
#include "views/ThumbnailProvider.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace kestrane::testing {

// A loader that answers from a pool thread with a flat image whose colour follows the photo's name,
// or with an unreadable-image error for names containing "corrupt". While `hold` is on no decode
// ends (a slow disk): each waits until `hold` goes off or its caller stops it.
class ControlledPreviews final : public PreviewLoading {
public:
    QFuture<Result<SharedPreview>> load(const PhotoItem& item, int dimension, std::stop_token stop) override
    {
        ++loads;
        ++active;
        return QtConcurrent::run(&m_pool, [this, item, dimension, stop]() -> Result<SharedPreview> {
            struct Done {
                std::atomic<int>& active;
                ~Done() { --active; }
            } done{active};
            while (hold && !stop.stop_requested())
                QThread::msleep(1);
            if (stop.stop_requested())
                return CancellationError{};
            if (item.url.filename().string().find("corrupt") != std::string::npos)
                return BrowserError::unreadableImage(item.name());
            ++decoded;
            return SharedPreview(std::make_shared<PreviewResult>(imageFor(item, dimension), PhotoMetadata{}, false));
        });
    }
    QFuture<VoidResult> prefetch(const PhotoItem&, int, std::stop_token) override
    {
        ++prefetches;
        return QtFuture::makeReadyFuture(VoidResult());
    }
    void clearCache() override {}
    ControlledPreviews() { m_pool.setMaxThreadCount(64); }
    ~ControlledPreviews() override
    {
        hold = false;
        m_pool.waitForDone();
    }

    static QImage imageFor(const PhotoItem& item, int dimension)
    {
        QImage image(qMax(8, dimension), qMax(6, dimension * 2 / 3), QImage::Format_RGB32);
        const auto hash = std::hash<std::string>{}(item.url.string());
        image.fill(QColor::fromHsv(int(hash % 360), 160, 200));
        return image;
    }

    std::atomic<bool> hold{false};
    std::atomic<int> loads{0};
    std::atomic<int> decoded{0};
    std::atomic<int> prefetches{0};
    std::atomic<int> active{0}; // loads not answered yet

private:
    QThreadPool m_pool; // many threads: held decodes must not starve the others
};

inline QList<PhotoItem> fakePhotos(int count, const std::string& folder = "/fotos")
{
    QList<PhotoItem> photos;
    for (int i = 1; i <= count; ++i) {
        PhotoItem photo;
        char name[32];
        std::snprintf(name, sizeof name, "DSC_%04d.NEF", i);
        photo.url = std::filesystem::path(folder) / name;
        photo.byteSize = 1000 + i;
        photo.modified = 1'700'000'000.0 + i;
        photo.resourceID = "1:" + std::to_string(i);
        photos.push_back(photo);
    }
    return photos;
}

// One view (by QML type name) filling a window of `size`, over a real model.
class ViewWindow {
public:
    ViewWindow(const QString& view, QSize size, const QString& extra = {})
        : model(fakes.services(), false)
    {
        configureQmlEngine(engine);
        providers = app::installImageProviders(engine, model, previews);
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Kestrane\n"
                                         "Window { id: w; property LibraryModel library; color: Theme.background\n"
                                         "  %1 { objectName: 'view'; anchors.fill: parent; library: w.library; %2 } }")
                              .arg(view, extra)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/Kestrane/qml/TestWindow.qml")));
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{QStringLiteral("library"), QVariant::fromValue(&model)},
                                                  {QStringLiteral("width"), size.width()},
                                                  {QStringLiteral("height"), size.height()}})));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Qt's image reader keeps a provider alive while a response of it is in flight, and an engine
    // destroyed meanwhile never frees it: let the loads end and the reader drop its references first.
    ~ViewWindow()
    {
        previews.hold = false;
        if (window)
            (void)QTest::qWaitFor([this] { return thumbnails(QStringLiteral("loading")) == 0; }, 2000);
        window.reset();
        (void)QTest::qWaitFor([this] { return previews.active == 0; }, 2000);
        QTest::qWait(200);
    }

    QQuickItem* view() const { return window->findChild<QQuickItem*>(QStringLiteral("view")); }

    // Every visible item of the visual tree (view delegates have no QObject parent).
    QList<QQuickItem*> items() const
    {
        QList<QQuickItem*> found;
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (!item->isVisible())
                continue;
            found.push_back(item);
            pending.append(item->childItems());
        }
        return found;
    }
    QList<QQuickItem*> all(const QString& objectName) const
    {
        QList<QQuickItem*> found;
        for (QQuickItem* item : items())
            if (item->objectName() == objectName)
                found.push_back(item);
        return found;
    }
    QQuickItem* find(const QString& objectName) const
    {
        const auto found = all(objectName);
        return found.isEmpty() ? window->findChild<QQuickItem*>(objectName) : found.first();
    }
    // The visible delegate of `row`, found by its `index` property.
    QQuickItem* cell(const QString& objectName, int row) const
    {
        for (QQuickItem* item : all(objectName))
            if (item->property("index").toInt() == row && item->isVisible() && !item->property("live").isNull() &&
                item->property("live").toBool())
                return item;
        return nullptr;
    }
    void click(QQuickItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool twice = false)
    {
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        if (twice)
            QTest::mouseDClick(window.get(), Qt::LeftButton, modifiers, centre);
        else
            QTest::mouseClick(window.get(), Qt::LeftButton, modifiers, centre);
    }
    QImage grab(const QString& pngName)
    {
        QImage image = window->grabWindow();
        image.save(QStringLiteral("/tmp/%1.png").arg(pngName));
        return image;
    }
    // Every visible thumbnail of the window in the state `loadState` ("shown", "failed", "loading").
    int thumbnails(const QString& loadState) const
    {
        int n = 0;
        for (QQuickItem* item : items())
            if (item->property("loadState").toString() == loadState &&
                item->property("live").toBool())
                ++n;
        return n;
    }
    // The photos of a folder as the model's own filter publishes them (visible list and row
    // indices), with nothing selected.
    void showPhotos(QList<PhotoItem> photos)
    {
        model.setPhotos(std::move(photos));
        model.setSearch(QString());
        model.setSelectedIDs({});
        model.setSelectedID(std::nullopt);
    }
    void select(int row, std::vector<int> rows = {})
    {
        app::PhotoSet set;
        for (int r : rows)
            set.insert(model.visiblePhotos().at(r).url);
        model.setSelectedIDs(std::move(set));
        model.setSelectedID(model.visiblePhotos().at(row).url);
    }

    FakeLibrary fakes;
    ControlledPreviews previews;
    app::LibraryModel model;
    QQmlEngine engine;
    app::ImageProviders providers;
    std::unique_ptr<QQuickWindow> window;
};

// The same main() for every view test: a GUI application and isolated settings.
#define KESTRANE_VIEW_TEST_MAIN() \
    int main(int argc, char** argv) { return kestrane::testing::runWindowTests(argc, argv); }

} // namespace kestrane::testing
