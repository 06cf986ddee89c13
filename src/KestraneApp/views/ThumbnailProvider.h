// ThumbnailProvider: the one image provider of the photo cells ("image://thumbnail/..."), an
// asynchronous provider over a preview loader (PreviewService::shared() in the program).
//
// A cell's source is `PhotoCells.source(previewKey, dimension)`: the strip's dimension and
// the photo's version key (the `previewKey` role of the visible list: path, resource identifier,
// size and modification time), so a new file version or another photo in the cell is a new
// source, which makes the Image cancel the old request and start a new one. The key is resolved to
// its PhotoItem through a catalog of the visible photos that the library model's list changes
// keep current. A response's cancel() requests the load's stop token; the service answers such a
// caller at once, and a decode already running still fills the service's cache.
//
// Thread-safety: requestImageResponse() and cancel() run on Qt Quick's image-loader thread; the
// catalog is guarded by a mutex and updated on the main thread; the counters are atomics. A key
// that is not (or no longer) in the visible list fails like an unreadable photo. A failure is
// answered with an empty image and no error string (Qt's Image prints error strings as QML
// warnings); the cell reads the empty image as its warning state.
#pragma once

#include "library/LibraryModel.h"
#include "records/PhotoItem.h"

#include <QHash>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrane {
class PreviewLoading;
}

class QQmlEngine;

namespace kestrane::app {

class PreviewImageProvider;

// The visible photos by version key, readable from any thread.
class ThumbnailCatalog final {
public:
    void update(const QList<PhotoItem>& photos);
    std::optional<PhotoItem> find(const QString& previewKey) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, PhotoItem> m_photos;
};

// What the provider was asked to do, for tests and benchmarks.
struct ThumbnailCounters {
    std::atomic<int> requests{0};
    std::atomic<int> cancellations{0};
    std::atomic<int> loaded{0}; // answered with an image
    std::atomic<int> failed{0}; // answered with the empty image: no preview, not cancelled
    void reset() { requests = cancellations = loaded = failed = 0; }
};

class ThumbnailProvider final : public QQuickAsyncImageProvider {
public:
    static inline const QString providerId = QStringLiteral("thumbnail");

    // The catalog is owned by whoever keeps it current (the model's connection); the provider
    // only looks into it while it exists, since Qt's image reader may keep a provider past its
    // engine.
    ThumbnailProvider(std::weak_ptr<const ThumbnailCatalog> catalog, PreviewLoading& loader);

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    ThumbnailCounters& counters() { return *m_counters; }
    // The source URL of a cell; the inverse of what requestImageResponse() parses.
    static QString source(const QString& previewKey, int dimension);

private:
    std::weak_ptr<const ThumbnailCatalog> m_catalog;
    PreviewLoading& m_loader;
    std::shared_ptr<ThumbnailCounters> m_counters;
};

// What the strips ask about their cells: the source URL of a cell (bind it to the previewKey role
// so that it re-evaluates) and the row of a photo in the visible list (for scrolling to it; -1 when
// it is not visible). Main thread.
class PhotoCells final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString source(const QString& previewKey, int dimension) const
    {
        return previewKey.isEmpty() ? QString() : ThumbnailProvider::source(previewKey, dimension);
    }
};

// The providers the photo views need, installed on one engine over one model: "thumbnail" (the
// cells, over `thumbnailLoader`) and "preview" (the large preview). The engine owns them; the
// pointers stay valid as long as the engine. Keeps the catalog of visible photos current from the
// model's visiblePhotosChanged. Call once per engine, before loading QML that shows photos.
struct ImageProviders {
    ThumbnailProvider* thumbnails = nullptr;
    PreviewImageProvider* preview = nullptr;
};
ImageProviders installImageProviders(QQmlEngine& engine, LibraryModel& library);
ImageProviders installImageProviders(QQmlEngine& engine, LibraryModel& library, PreviewLoading& thumbnailLoader);

} // namespace kestrane::app
