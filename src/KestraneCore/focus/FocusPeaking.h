// FocusPeaking: marks the sharp, high-contrast edges of a preview.
//
// calculate() works on a grey copy of the image, scaled so that its longer side
// is at most 2,560 pixels (never enlarged, never below 3 x 3), and marks every
// interior pixel whose Sobel magnitude |gx| + |gy| reaches the threshold of the
// sensitivity. The overlay has the working size; each pixel is either
// (220, 220, 220, 220) in premultiplied RGBA or fully transparent.
//
// Thread-safety: calculate() shares nothing and takes no lock; any number may
// run at once. mask() always runs the calculation on the focus pool's own
// threads, never on the caller's. Cancellation is cooperative: the stop token
// is looked at once every 32 rows (rows 32, 64, ...), so an image analysed at
// 33 rows or fewer is never interrupted. A cancelled call gives
// CancellationError and no mask. Nothing survives a call but its result.
#pragma once

#include "previews/PreviewResult.h"
#include "records/Result.h"

#include <QFuture>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <stop_token>

namespace kestrane {

// An overlay and the number of its marked pixels. Immutable; shared between threads.
class FocusMask final {
public:
    FocusMask(QImage image, std::int64_t highlightedPixels)
        : m_image(std::move(image)), m_highlightedPixels(highlightedPixels)
    {
    }

    // Format_RGBA8888_Premultiplied, 4 x width bytes per line.
    const QImage& image() const { return m_image; }
    std::int64_t highlightedPixels() const { return m_highlightedPixels; }

private:
    const QImage m_image;
    const std::int64_t m_highlightedPixels;
};

using SharedFocusMask = std::shared_ptr<const FocusMask>;

class FocusPeaking {
public:
    FocusPeaking() = delete;

    // The longer side of the grey copy never exceeds this.
    static constexpr int maximumSide = 2560;
    // The colour, and opacity, of a marked pixel.
    static constexpr std::uint8_t markValue = 220;

    // Runs calculate() on the preview's image in a job of its own and hands its
    // result back through the future. The job keeps the preview alive until it
    // ends; requesting a stop on `stop` cancels it at its next check. A null
    // preview is analysed as an empty image.
    static QFuture<Result<SharedFocusMask>> mask(SharedPreview preview, double sensitivity,
                                                 std::stop_token stop = {});

    // Blocking. Fails with WorkflowError::io "No se pudo reservar memoria para
    // analizar el enfoque" when the grey copy cannot be allocated, with
    // WorkflowError::io "No se pudo crear el resaltado de enfoque" when the
    // overlay cannot be made, and with CancellationError when `stop` has been
    // requested at a checked row.
    static Result<SharedFocusMask> calculate(const QImage& image, double sensitivity, std::stop_token stop = {});

    // The lowest Sobel magnitude that is marked: 560 at sensitivity 0 (and for
    // negative or NaN values), 60 at 1 and above.
    static int threshold(double sensitivity);

    // The size of the grey copy, and of the overlay, for an image of `imageSize`.
    static QSize workingSize(QSize imageSize);
};

} // namespace kestrane
