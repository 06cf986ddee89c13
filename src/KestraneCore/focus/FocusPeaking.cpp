// Built with -ffp-contract=off: the threshold is compared exactly, and a fused
// multiply-add changes it for 11 of the sensitivities 0.000 ... 1.000.
#include "focus/FocusPeaking.h"
#include "focus/FocusPeakingTesting.h"

#include "platform/ThreadSanitizer.h"

#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace kestrane {

namespace {

using focus_testing::FailingAllocation;

QString greyCopyMessage() { return QStringLiteral("No se pudo reservar memoria para analizar el enfoque"); }
QString overlayMessage() { return QStringLiteral("No se pudo crear el resaltado de enfoque"); }

// Luma weights in 1/65536 that add up to exactly 65536, so that a neutral
// colour (v, v, v) gives the grey v and pure black and white stay 0 and 255.
constexpr std::uint32_t redWeight = 19595;
constexpr std::uint32_t greenWeight = 38470;
constexpr std::uint32_t blueWeight = 7471;
static_assert(redWeight + greenWeight + blueWeight == 65536);

inline std::uint8_t greyOf(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return static_cast<std::uint8_t>((r * redWeight + g * greenWeight + b * blueWeight + 32768) >> 16);
}

// The rows of a source image as grey bytes. Colours are taken premultiplied,
// which is the image drawn over the black of a fresh grey buffer.
class GreyRows {
public:
    explicit GreyRows(const QImage& image)
    {
        switch (image.format()) {
        case QImage::Format_Grayscale8: m_layout = Layout::grey; m_image = image; break;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32_Premultiplied: m_layout = Layout::xrgb32; m_image = image; break;
        case QImage::Format_RGB888: m_layout = Layout::rgb24; m_image = image; break;
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888_Premultiplied: m_layout = Layout::rgbx32; m_image = image; break;
        default:
            m_layout = Layout::xrgb32;
            m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            break;
        }
    }

    // False when a conversion that was needed could not be made (memory).
    bool valid() const { return !m_image.isNull(); }

    void row(int y, std::uint8_t* out) const
    {
        const int width = m_image.width();
        const uchar* line = m_image.constScanLine(y);
        switch (m_layout) {
        case Layout::grey:
            std::memcpy(out, line, static_cast<std::size_t>(width));
            break;
        case Layout::xrgb32: {
            const auto* pixels = reinterpret_cast<const QRgb*>(line);
            for (int x = 0; x < width; ++x)
                out[x] = greyOf(qRed(pixels[x]), qGreen(pixels[x]), qBlue(pixels[x]));
            break;
        }
        case Layout::rgb24:
            for (int x = 0; x < width; ++x, line += 3)
                out[x] = greyOf(line[0], line[1], line[2]);
            break;
        case Layout::rgbx32:
            for (int x = 0; x < width; ++x, line += 4)
                out[x] = greyOf(line[0], line[1], line[2]);
            break;
        }
    }

private:
    enum class Layout { grey, xrgb32, rgb24, rgbx32 };
    Layout m_layout = Layout::grey;
    QImage m_image;
};

// Area-average resampling of one axis from `from` to `to` samples. Source
// sample i covers [i * to, (i + 1) * to) and target sample k covers
// [k * from, (k + 1) * from) on a common integer scale, so the weights of each
// target sample are whole numbers that add up to exactly `from`: a uniform
// image stays exactly uniform, and sharp boundaries that fall on a sample
// boundary stay sharp.
class BoxAxis {
public:
    struct Tap {
        int index;
        std::uint64_t weight;
    };

    BoxAxis(int from, int to) : m_from(from)
    {
        m_begin.reserve(static_cast<std::size_t>(to) + 1);
        for (int k = 0; k < to; ++k) {
            m_begin.push_back(m_taps.size());
            const std::int64_t start = std::int64_t(k) * from;
            const std::int64_t end = start + from;
            for (std::int64_t i = start / to; i * to < end; ++i) {
                const std::int64_t overlap = std::min(end, (i + 1) * to) - std::max(start, i * to);
                m_taps.push_back({static_cast<int>(i), static_cast<std::uint64_t>(overlap)});
            }
        }
        m_begin.push_back(m_taps.size());
    }

    std::uint64_t total() const { return static_cast<std::uint64_t>(m_from); }
    const Tap* begin(int k) const { return m_taps.data() + m_begin[static_cast<std::size_t>(k)]; }
    const Tap* end(int k) const { return m_taps.data() + m_begin[static_cast<std::size_t>(k) + 1]; }

private:
    int m_from;
    std::vector<std::size_t> m_begin;
    std::vector<Tap> m_taps;
};

// The shrinking of one axis from `from` to `to` <= `from` samples, on the same
// common scale as BoxAxis: each source sample gives `first` of its weight
// `to` to target sample `target` and the rest to the one after (possibly
// nothing). Targets never step by more than one from a source sample to the
// next, so a row is resampled in one pass over the source.
struct Split {
    std::uint32_t target;
    std::uint32_t first;
};

std::vector<Split> shrinkingSplits(int from, int to)
{
    std::vector<Split> splits(static_cast<std::size_t>(from));
    for (int i = 0; i < from; ++i) {
        const std::int64_t start = std::int64_t(i) * to;
        const std::int64_t target = start / from;
        const std::int64_t first = std::min(start + to, (target + 1) * from) - start;
        splits[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(target), static_cast<std::uint32_t>(first)};
    }
    return splits;
}

// Rounded n / d, exact: a floating-point estimate corrected by at most a step
// each way, which costs far less than a 64-bit division per pixel. n < 2^53.
inline std::uint64_t roundedQuotient(std::uint64_t n, std::uint64_t d, double inverse)
{
    n += d / 2;
    auto q = static_cast<std::uint64_t>(static_cast<double>(n) * inverse);
    while (q > 0 && q * d > n)
        --q;
    while ((q + 1) * d <= n)
        ++q;
    return q;
}

// Downscaling on both axes (the usual case: a preview larger than the cap).
void shrinkGrey(const GreyRows& rows, int sourceWidth, int sourceHeight, int w, int h, std::uint8_t* grey)
{
    const std::vector<Split> columns = shrinkingSplits(sourceWidth, w);
    const std::vector<Split> lines = shrinkingSplits(sourceHeight, h);
    const std::uint64_t divisor = std::uint64_t(sourceWidth) * std::uint64_t(sourceHeight);
    const double inverse = 1.0 / static_cast<double>(divisor);
    const std::size_t width = static_cast<std::size_t>(w);
    std::vector<std::uint8_t> sourceRow(static_cast<std::size_t>(sourceWidth));
    std::vector<std::uint64_t> rowSums(width);
    std::vector<std::uint64_t> current(width);
    std::vector<std::uint64_t> next(width);
    std::size_t currentRow = 0;
    const auto finishRow = [&](std::size_t y) {
        std::uint8_t* out = grey + y * width;
        for (std::size_t x = 0; x < width; ++x)
            out[x] = static_cast<std::uint8_t>(roundedQuotient(current[x], divisor, inverse));
    };
    for (int j = 0; j < sourceHeight; ++j) {
        rows.row(j, sourceRow.data());
        // The running sum of the current target and the share carried to the next.
        std::uint32_t target = 0;
        std::uint64_t sum = 0;
        std::uint64_t carried = 0;
        for (std::size_t i = 0; i < sourceRow.size(); ++i) {
            const Split split = columns[i];
            if (split.target != target) {
                rowSums[target] = sum;
                sum = carried;
                carried = 0;
                target = split.target;
            }
            const std::uint64_t value = sourceRow[i];
            sum += value * split.first;
            carried += value * (std::uint32_t(w) - split.first);
        }
        rowSums[target] = sum;

        const Split line = lines[static_cast<std::size_t>(j)];
        if (line.target != currentRow) {
            finishRow(currentRow);
            current.swap(next);
            std::fill(next.begin(), next.end(), 0);
            currentRow = line.target;
        }
        const std::uint64_t first = line.first;
        const std::uint64_t second = std::uint64_t(h) - line.first;
        for (std::size_t x = 0; x < width; ++x) {
            current[x] += rowSums[x] * first;
            next[x] += rowSums[x] * second;
        }
    }
    finishRow(currentRow);
}

// Fills the w x h grey buffer from the image; the image is resampled only
// when its size differs from the working size. Throws std::bad_alloc.
void drawGrey(const GreyRows& rows, QSize source, int w, int h, std::uint8_t* grey)
{
    const int sourceWidth = source.width();
    const int sourceHeight = source.height();
    if (sourceWidth == w && sourceHeight == h) {
        for (int y = 0; y < h; ++y)
            rows.row(y, grey + std::size_t(y) * std::size_t(w));
        return;
    }
    if (w <= sourceWidth && h <= sourceHeight) {
        shrinkGrey(rows, sourceWidth, sourceHeight, w, h, grey);
        return;
    }

    // A side shorter than 3 pixels is stretched to 3: tiny images only.
    const BoxAxis columns(sourceWidth, w);
    const BoxAxis lines(sourceHeight, h);
    const std::uint64_t divisor = columns.total() * lines.total();
    std::vector<std::uint8_t> sourceRow(static_cast<std::size_t>(sourceWidth));
    std::vector<std::uint64_t> rowSums(static_cast<std::size_t>(w));
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(w));
    int summedRow = -1;
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (const BoxAxis::Tap* line = lines.begin(y); line != lines.end(y); ++line) {
            // Consecutive target rows share at most their boundary source row.
            if (line->index != summedRow) {
                rows.row(line->index, sourceRow.data());
                for (int x = 0; x < w; ++x) {
                    std::uint64_t sum = 0;
                    for (const BoxAxis::Tap* tap = columns.begin(x); tap != columns.end(x); ++tap)
                        sum += sourceRow[static_cast<std::size_t>(tap->index)] * tap->weight;
                    rowSums[static_cast<std::size_t>(x)] = sum;
                }
                summedRow = line->index;
            }
            for (int x = 0; x < w; ++x)
                sums[static_cast<std::size_t>(x)] += rowSums[static_cast<std::size_t>(x)] * line->weight;
        }
        std::uint8_t* out = grey + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = static_cast<std::uint8_t>((sums[static_cast<std::size_t>(x)] + divisor / 2) / divisor);
    }
}

Result<SharedFocusMask> analyse(const QImage& image, double sensitivity, const std::stop_token& stop,
                                std::optional<FailingAllocation> failing)
{
    const QSize working = FocusPeaking::workingSize(image.size());
    const int w = working.width();
    const int h = working.height();
    const std::size_t pixels = std::size_t(w) * std::size_t(h);

    std::unique_ptr<std::uint8_t[]> grey;
    if (failing != FailingAllocation::greyCopy)
        grey.reset(new (std::nothrow) std::uint8_t[pixels]());
    if (!grey)
        return WorkflowError::io(greyCopyMessage());
    if (!image.isNull() && image.width() > 0 && image.height() > 0) {
        const GreyRows rows(image);
        if (!rows.valid())
            return WorkflowError::io(greyCopyMessage());
        try {
            drawGrey(rows, image.size(), w, h, grey.get());
        } catch (const std::bad_alloc&) {
            return WorkflowError::io(greyCopyMessage());
        }
    }

    const int threshold = FocusPeaking::threshold(sensitivity);

    QImage overlay;
    if (failing != FailingAllocation::overlay)
        overlay = QImage(w, h, QImage::Format_RGBA8888_Premultiplied);
    if (overlay.isNull() || overlay.bytesPerLine() != 4 * w)
        return WorkflowError::io(overlayMessage());
    overlay.fill(Qt::transparent);

    // Four bytes of 220 read the same in any byte order.
    constexpr std::uint32_t marked = 0x01010101u * FocusPeaking::markValue;
    std::int64_t count = 0;
    const std::uint8_t* g = grey.get();
    uchar* overlayBits = overlay.bits();
    for (int y = 1; y <= h - 2; ++y) {
        if (y % 32 == 0 && stop.stop_requested())
            return CancellationError{};
        const std::uint8_t* above = g + std::size_t(y - 1) * std::size_t(w);
        const std::uint8_t* row = above + w;
        const std::uint8_t* below = row + w;
        auto* out = reinterpret_cast<std::uint32_t*>(overlayBits + std::size_t(y) * std::size_t(4 * w));
        std::int64_t rowCount = 0;
        for (int x = 1; x <= w - 2; ++x) {
            const int gx = above[x + 1] + 2 * row[x + 1] + below[x + 1] - above[x - 1] - 2 * row[x - 1] - below[x - 1];
            const int gy = below[x - 1] + 2 * below[x] + below[x + 1] - above[x - 1] - 2 * above[x] - above[x + 1];
            const int magnitude = std::abs(gx) + std::abs(gy);
            const std::uint32_t on = magnitude >= threshold ? 1u : 0u;
            out[x] = on * marked;
            rowCount += on;
        }
        count += rowCount;
    }

    return std::make_shared<const FocusMask>(std::move(overlay), count);
}

// The focus jobs' own threads, so that an analysis never waits behind (or
// holds up) the work of other pools.
class FocusPool : public QThreadPool {
public:
    FocusPool()
    {
        setObjectName(QStringLiteral("kestrane-focus"));
        setMaxThreadCount(2);
    }
};

QThreadPool& focusPool()
{
    static FocusPool pool;
    return pool;
}

} // namespace

int FocusPeaking::threshold(double sensitivity)
{
    // Each step rounds to double on its own; `!(s >= 0)` also catches NaN.
    if (!(sensitivity >= 0))
        return 560;
    const double t = (1 - std::min(sensitivity, 1.0)) * 500 + 60;
    return static_cast<int>(t);
}

QSize FocusPeaking::workingSize(QSize imageSize)
{
    const double width = std::max(0, imageSize.width());
    const double height = std::max(0, imageSize.height());
    const double longer = std::max(width, height);
    const double factor = longer > 0 ? std::min(maximumSide / longer, 1.0) : 1.0;
    return QSize(std::max(3, static_cast<int>(factor * width)), std::max(3, static_cast<int>(factor * height)));
}

Result<SharedFocusMask> FocusPeaking::calculate(const QImage& image, double sensitivity, std::stop_token stop)
{
    return analyse(image, sensitivity, stop, std::nullopt);
}

namespace {

// One analysis on the focus pool. Not QtConcurrent::run: a caller that blocks on such a
// future while the job is still queued takes the job and runs it on its own thread.
class MaskJob final : public QRunnable {
public:
    MaskJob(SharedPreview preview, double sensitivity, std::stop_token stop)
        : m_preview(std::move(preview)), m_sensitivity(sensitivity), m_stop(std::move(stop))
    {
        setAutoDelete(true);
        m_promise.start();
    }
    QFuture<Result<SharedFocusMask>> future() { return m_promise.future(); }

    void run() override
    {
        platform::announceAcquire(this);
        Result<SharedFocusMask> result =
            FocusPeaking::calculate(m_preview ? m_preview->image() : QImage(), m_sensitivity, m_stop);
        m_preview.reset(); // released here, before the caller hears of the result
        m_promise.addResult(std::move(result));
        m_promise.finish();
    }

private:
    SharedPreview m_preview;
    double m_sensitivity;
    std::stop_token m_stop;
    QPromise<Result<SharedFocusMask>> m_promise;
};

} // namespace

QFuture<Result<SharedFocusMask>> FocusPeaking::mask(SharedPreview preview, double sensitivity, std::stop_token stop)
{
    auto* job = new MaskJob(std::move(preview), sensitivity, std::move(stop));
    QFuture<Result<SharedFocusMask>> future = job->future();
    // The job is complete before it is handed over; the pool only passes the pointer on.
    platform::announceRelease(job);
    focusPool().start(job);
    return future;
}

namespace focus_testing {

Result<SharedFocusMask> calculateWithFailingAllocation(const QImage& image, double sensitivity,
                                                        FailingAllocation failing)
{
    return analyse(image, sensitivity, {}, failing);
}

} // namespace focus_testing

} // namespace kestrane
