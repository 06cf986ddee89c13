// focus: one focus-peaking analysis of a 2560 x 1706 preview (the size the
// analysis is capped at) against ImageMagick's grey Sobel convolution of the
// same picture. The peer also decodes and encodes PNG; the figure says how
// far below an off-the-shelf edge filter the overlay stays.
#include "BenchSupport.h"
#include "focus/FocusPeaking.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <random>

using namespace kestrane;
using namespace kestrane::bench;

namespace {

// A photo-like scene: soft gradients, grain, and sharp-edged shapes.
QImage scene(int width, int height)
{
    // Draws a repeatable picture, stores it as a PNG and times the focus analysis on it against an
    // ImageMagick edge filter. The PNG is read back even when it was just written, so both sides
    // start from the same stored pixels. Our decoding happens before the clock starts. A picture
    // that can't be written or read, or a failed analysis, ends the run without a figure.
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed repeats the same grain and shapes from run to run of one build.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grain(-6, 6);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 keeps each pixel in 32 bits laid out as QRgb, which is what allows writing
        // the row directly.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The base runs from 40 to 119 + 59 + 40 = 218 at 2560 x 1706. With grain and the
            // offset of 10 the channels stay within 24 to 234, so the clamps matter only if these
            // numbers change.
            const int base = 40 + (x * 120 / width) + (y * 60 / height);
            const int v = std::clamp(base + grain(random), 0, 255);
            line[x] = qRgb(v, std::clamp(v + 10, 0, 255), std::clamp(v - 10, 0, 255));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::uniform_int_distribution<int> px(0, width), py(0, height), size(20, 300), colour(0, 255);
    for (int i = 0; i < 120; ++i) {
        painter.setPen(QPen(QColor(colour(random), colour(random), colour(random)), 3));
        painter.setBrush(QColor(colour(random), colour(random), colour(random)));
        if (i % 2)
            painter.drawEllipse(px(random), py(random), size(random), size(random));
        else
            painter.drawRect(px(random), py(random), size(random), size(random));
    }
    return image;
}

} // namespace

int main()
{
    const auto folder = corpusFolder("focus");
    const auto input = folder / "preview-2560x1706.png";
    const auto output = folder / "sobel-out.png";
    const QString inputName = QString::fromStdString(input.string());
    // An existing PNG is reused and scene() isn't called, so a change to the scene shows only
    // after the old file is deleted.
    if (!std::filesystem::exists(input) && !scene(2560, 1706).save(inputName, "PNG")) {
        std::fprintf(stderr, "focus: cannot write %s\n", input.c_str());
        return 1;
    }
    const QImage preview(inputName);
    // A QImage that failed to load is null and has size 0 x 0, so this one test covers unreadable
    // files as well as wrong dimensions.
    if (preview.size() != QSize(2560, 1706)) {
        std::fprintf(stderr, "focus: cannot read %s\n", input.c_str());
        return 1;
    }

    std::int64_t marked = 0;
    const double ours = timeBest(
        [&] {
            auto result = FocusPeaking::calculate(preview, 0.65);
            // Zero highlighted pixels is a valid answer, so failure needs the separate value -1.
            // Each run overwrites it, and the check below sees the last one.
            marked = result.ok() ? result.value()->highlightedPixels() : -1;
        },
        7);
    if (marked < 0) {
        std::fprintf(stderr, "focus: the analysis failed\n");
        return 1;
    }

    double theirs = -1;
    if (haveProgram("convert")) {
        const std::string command = "convert " + shellQuote(input.string())
            + " -colorspace gray -morphology Convolve Sobel " + shellQuote(output.string());
        double best = -1;
        for (int i = 0; i < 3; ++i) {
            const double seconds = timeCommand(command);
            if (seconds < 0) {
                // One failed run discards the earlier times too, and the peer is then reported as
                // -1, as when the program is absent.
                best = -1;
                break;
            }
            // Negative means no time yet, and std::min would keep that -1 for good. Times of 0.9,
            // 0.7 and 0.8 s end as 0.7.
            best = best < 0 ? seconds : std::min(best, seconds);
        }
        theirs = best;
    }
    printFigure("focus", ours * 1000, "ms", ours, theirs, "convert -colorspace gray -morphology Convolve Sobel");
    return 0;
}
