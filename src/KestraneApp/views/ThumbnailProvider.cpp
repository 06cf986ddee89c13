#include "views/ThumbnailProvider.h"

#include "library/LibraryModel.h"
#include "previews/PreviewLoading.h"
#include "previews/PreviewService.h"
#include "views/PreviewImageProvider.h"

#include <QQmlEngine>

#include <QImage>
#include <QMetaObject>
#include <QQuickTextureFactory>

#include <stop_token>

namespace kestrane::app {

void ThumbnailCatalog::update(const QList<PhotoItem>& photos)
{
    QHash<QString, PhotoItem> byKey;
    byKey.reserve(photos.size());
    for (const PhotoItem& photo : photos)
        byKey.insert(QString::fromStdString(photo.cacheKey(0)), photo);
    std::lock_guard lock(m_mutex);
    m_photos.swap(byKey);
}

std::optional<PhotoItem> ThumbnailCatalog::find(const QString& previewKey) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_photos.constFind(previewKey);
    if (found == m_photos.constEnd())
        return std::nullopt;
    return *found;
}

namespace {

class ThumbnailResponse final : public QQuickImageResponse {
public:
    ThumbnailResponse(PreviewLoading& loader, std::optional<PhotoItem> photo, int dimension,
                      std::shared_ptr<ThumbnailCounters> counters)
        : m_counters(std::move(counters))
    {
        if (!photo) {
            fail();
            // The loader thread connects to finished() after this constructor returns.
            QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
            return;
        }
        // The continuation runs on this response's thread and not at all once it is deleted.
        loader.load(*photo, dimension, m_stop.get_token()).then(this, [this](Result<SharedPreview> result) {
            // A cancelled response still signals the end: Qt's image reader deletes a response
            // only once it has finished, and ignores what a cancelled one carries.
            if (m_stop.stop_requested() || result.cancelled()) {
                emit finished();
                return;
            }
            if (result.ok() && result.value() && !result.value()->image().isNull()) {
                m_image = result.value()->image();
                ++m_counters->loaded;
            } else {
                fail();
            }
            emit finished();
        });
    }

    // Nobody waits for the answer of a response that is gone.
    ~ThumbnailResponse() override { m_stop.request_stop(); }

    QQuickTextureFactory* textureFactory() const override
    {
        return m_image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    // A photo without a preview is an answer, not an error: Qt's image prints every error string
    // as a QML warning. The cell tells the empty image from a loaded one by its size.
    QString errorString() const override { return {}; }

    void cancel() override
    {
        if (m_stop.request_stop())
            ++m_counters->cancellations;
    }

private:
    void fail() { ++m_counters->failed; }

    std::shared_ptr<ThumbnailCounters> m_counters;
    std::stop_source m_stop;
    QImage m_image;
};

} // namespace

ThumbnailProvider::ThumbnailProvider(std::weak_ptr<const ThumbnailCatalog> catalog, PreviewLoading& loader)
    : m_catalog(std::move(catalog)), m_loader(loader), m_counters(std::make_shared<ThumbnailCounters>())
{
}

QString ThumbnailProvider::source(const QString& previewKey, int dimension)
{
    const QByteArray key =
        previewKey.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("image://%1/%2/%3").arg(providerId, QString::number(dimension), QString::fromLatin1(key));
}

QQuickImageResponse* ThumbnailProvider::requestImageResponse(const QString& id, const QSize&)
{
    ++m_counters->requests;
    // id = "<dimension>/<base64url of the version key>"
    std::optional<PhotoItem> photo;
    int dimension = 0;
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash > 0) {
        bool numeric = false;
        dimension = id.left(slash).toInt(&numeric);
        const auto decoded = QByteArray::fromBase64Encoding(
            id.mid(slash + 1).toLatin1(),
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
        const auto catalog = m_catalog.lock();
        if (numeric && dimension > 0 && decoded && catalog)
            photo = catalog->find(QString::fromUtf8(*decoded));
    }
    return new ThumbnailResponse(m_loader, std::move(photo), dimension, m_counters);
}

ImageProviders installImageProviders(QQmlEngine& engine, LibraryModel& library)
{
    return installImageProviders(engine, library, PreviewService::shared());
}

ImageProviders installImageProviders(QQmlEngine& engine, LibraryModel& library, PreviewLoading& thumbnailLoader)
{
    auto catalog = std::make_shared<ThumbnailCatalog>();
    catalog->update(library.visiblePhotos());
    // The connection, and with it the catalog, lasts as long as both the engine and the model.
    QObject::connect(&library, &LibraryModel::visiblePhotosChanged, &engine,
                     [catalog, model = &library] { catalog->update(model->visiblePhotos()); });
    ImageProviders providers{new ThumbnailProvider(catalog, thumbnailLoader), new PreviewImageProvider(library)};
    engine.addImageProvider(ThumbnailProvider::providerId, providers.thumbnails);
    engine.addImageProvider(PreviewImageProvider::providerId, providers.preview);
    return providers;
}

} // namespace kestrane::app
