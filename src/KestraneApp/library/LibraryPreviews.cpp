// The large preview of the selected photo, its neighbours decoded ahead of time and the zoom.
//
// One load job at a time: each load stops the previous job through its stop source and renews
// the preview token, so a result that arrives late is dropped. Prefetch requests hold no
// reference to the model; each is kept under its cache key until its photo stops being a
// neighbour, so stepping back and forth never asks for the same decode twice.
#include "library/LibraryModel.h"

#include "library/LibraryAwait.h"

#include <QCoroFuture>
#include <QCoroTimer>

#include <array>
#include <chrono>
#include <span>

namespace kestrane::app {
namespace {

using namespace std::chrono_literals;

constexpr std::array<int, 6> fitOffsets = {1, 2, 3, 4, -1, -2};
constexpr std::array<int, 3> zoomedOffsets = {1, 2, -1};

} // namespace

void LibraryModel::loadPreview()
{
    if (m_previewJob) {
        m_previewJob->request_stop();
        m_previewJob.reset();
    }
    m_previewGeneration = QUuid::createUuid();
    const QUuid token = m_previewGeneration;
    if (gateClosed())
        return;

    if (m_displayedID && m_selectedID) {
        const auto shown = m_indices.find(*m_displayedID);
        const auto wanted = m_indices.find(*m_selectedID);
        if (shown != m_indices.end() && wanted != m_indices.end() && shown->second != wanted->second)
            m_direction = wanted->second > shown->second ? 1 : -1;
    }

    setPreviewError(std::nullopt);
    setPreviewLoading(false);
    std::optional<PhotoItem> photo = selectedPhoto();
    if (!photo) {
        setPreview(nullptr);
        setDisplayedID(std::nullopt);
        return;
    }
    setPreviewLoading(true);
    m_previewJob.emplace();
    runPreviewLoad(std::move(*photo), previewDimension(), token, m_previewJob->get_token());
}

QCoro::Task<> LibraryModel::runPreviewLoad(PhotoItem photo, int dimension, QUuid token, std::stop_token stop)
{
    const QPointer<LibraryModel> self(this);
    PreviewLoading* const loader = m_services.previews;
    co_await QCoro::sleepFor(0ms);
    if (!self || stop.stop_requested())
        co_return;
    prefetchNeighbors();

    Result<SharedPreview> loaded = co_await settled(loader->load(photo, dimension, stop));
    if (!self || stop.stop_requested() || loaded.cancelled() || m_previewGeneration != token)
        co_return;
    if (loaded.ok()) {
        setPreview(std::move(loaded).value());
        setDisplayedID(photo.url);
        setPreviewLoading(false);
        prefetchNeighbors();
    } else {
        setPreview(nullptr);
        setDisplayedID(std::nullopt);
        setPreviewError(describe(loaded.error()));
        setPreviewLoading(false);
    }
}

void LibraryModel::prefetchNeighbors()
{
    if (m_isPreparing || !m_selectedID)
        return;
    const auto position = m_indices.find(*m_selectedID);
    if (position == m_indices.end())
        return;
    const int dimension = previewDimension();
    const std::span<const int> offsets = m_zoom > 0 ? std::span<const int>(zoomedOffsets)
                                                    : std::span<const int>(fitOffsets);

    std::vector<const PhotoItem*> neighbours;
    std::unordered_set<std::string> wanted;
    const int count = int(m_visiblePhotos.size());
    for (const int offset : offsets) {
        const int at = position->second + offset * m_direction;
        if (at < 0 || at >= count)
            continue;
        neighbours.push_back(&m_visiblePhotos.at(at));
        wanted.insert(m_visiblePhotos.at(at).cacheKey(dimension));
    }
    if (position->second >= 0 && position->second < count)
        wanted.insert(m_visiblePhotos.at(position->second).cacheKey(dimension));

    for (auto job = m_neighbors.begin(); job != m_neighbors.end();) {
        if (wanted.contains(job->first)) {
            ++job;
            continue;
        }
        std::stop_source stopping = std::move(job->second);
        job = m_neighbors.erase(job);
        stopping.request_stop();
    }

    for (const PhotoItem* neighbour : neighbours) {
        std::string key = neighbour->cacheKey(dimension);
        if (m_neighbors.contains(key))
            continue;
        std::stop_source& job = m_neighbors.emplace(std::move(key), std::stop_source()).first->second;
        // Only the cache is filled: the answer, failures included, is of no interest.
        (void)m_services.previews->prefetch(*neighbour, dimension, job.get_token());
    }
}

void LibraryModel::setZoom(double zoom)
{
    setZoomValue(zoom);
    if (zoom <= 0 || !m_preview)
        return;
    const QImage& image = m_preview->image();
    const PhotoMetadata& photo = m_preview->metadata();
    if (std::max<std::int64_t>(image.width(), image.height()) < std::max(photo.width, photo.height))
        loadPreview();
}

} // namespace kestrane::app
