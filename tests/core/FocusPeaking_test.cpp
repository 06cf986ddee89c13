#include "records/Errors.h"
#include "focus/FocusPeaking.h"
#include "focus/FocusPeakingTesting.h"

#include <gtest/gtest.h>

#include <QColor>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <limits>

using namespace kestrane;

namespace {

constexpr std::uint8_t markValue = 220;

QImage greyImage(int width, int height, int value)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(QColor(value, value, value));
    return image;
}

// Columns [0, stepColumn) have `left`, the rest `right`.
QImage verticalStep(int width, int height, int stepColumn, int left, int right,
                    QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(QColor(right, right, right));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < stepColumn; ++x)
            image.setPixelColor(x, y, QColor(left, left, left));
    return image;
}

SharedFocusMask calculated(const QImage& image, double sensitivity)
{
    auto result = FocusPeaking::calculate(image, sensitivity);
    EXPECT_TRUE(result.ok()) << describe(result.error()).toStdString();
    return result.ok() ? *result : nullptr;
}

bool isMarked(const QImage& overlay, int x, int y)
{
    const uchar* pixel = overlay.constScanLine(y) + 4 * x;
    return pixel[0] == markValue && pixel[1] == markValue && pixel[2] == markValue && pixel[3] == markValue;
}

// Checks that every pixel is either fully marked or fully clear and returns
// the marked ones, so that cases can state exactly which pixels light up.
std::vector<std::pair<int, int>> markedPixels(const QImage& overlay)
{
    std::vector<std::pair<int, int>> marked;
    for (int y = 0; y < overlay.height(); ++y) {
        for (int x = 0; x < overlay.width(); ++x) {
            const uchar* pixel = overlay.constScanLine(y) + 4 * x;
            if (isMarked(overlay, x, y))
                marked.emplace_back(x, y);
            else
                EXPECT_TRUE(pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0 && pixel[3] == 0) << x << "," << y;
        }
    }
    return marked;
}

} // namespace

TEST(FocusPeakingThreshold, FollowsTheFormulaIncludingTruncation)
{
    struct Case {
        double sensitivity;
        int threshold;
    } cases[] = {{0.0, 560}, {1.0, 60}, {0.65, 235}, {0.8, 159}, {0.9, 109}, {0.784, 168},
                 {-1.0, 560}, {2.0, 60}, {std::numeric_limits<double>::quiet_NaN(), 560},
                 {-std::numeric_limits<double>::infinity(), 560}, {std::numeric_limits<double>::infinity(), 60}};
    for (const auto& c : cases)
        EXPECT_EQ(FocusPeaking::threshold(c.sensitivity), c.threshold) << c.sensitivity;
}

TEST(FocusPeakingThreshold, RoundsEachStepSeparatelyOverAThousandAndOneSensitivities)
{
    // The oracle forces a rounding after every operation; a contracted
    // multiply-add would differ for 11 of these sensitivities.
    int fusedDiffers = 0;
    for (int i = 0; i <= 1000; ++i) {
        const double s = i / 1000.0;
        volatile double complement = 1 - std::min(s, 1.0);
        volatile double scaled = complement * 500;
        volatile double shifted = scaled + 60;
        EXPECT_EQ(FocusPeaking::threshold(s), static_cast<int>(shifted)) << s;
        if (static_cast<int>(std::fma(complement, 500.0, 60.0)) != static_cast<int>(shifted))
            ++fusedDiffers;
    }
    EXPECT_EQ(fusedDiffers, 11);
}

TEST(FocusPeakingSize, ScalesTheLongerSideToAtMost2560AndNeverBelowThree)
{
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {{6000, 4000, 2560, 1706}, {1000, 800, 1000, 800}, {2560, 1706, 2560, 1706},
                 {3, 3, 3, 3},             {1, 1, 3, 3},
                 {2, 2, 3, 3},             {5120, 2, 2560, 3},     {2, 3000, 3, 2560}};
    for (const auto& c : cases) {
        const auto mask = calculated(greyImage(c.width, c.height, 90), 0.65);
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->image().size(), QSize(c.expectedWidth, c.expectedHeight)) << c.width << "x" << c.height;
        EXPECT_EQ(mask->image().format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(mask->image().bytesPerLine(), 4 * c.expectedWidth);
    }
    // An empty image is analysed as a black 3 x 3 one.
    const auto empty = calculated(QImage(), 1.0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->image().size(), QSize(3, 3));
    EXPECT_EQ(empty->highlightedPixels(), 0);
}

TEST(FocusPeakingEdges, UniformImagesStayClearAtEverySensitivity)
{
    for (int value : {0, 1, 128, 254, 255}) {
        for (QSize size : {QSize(64, 48), QSize(6000, 40), QSize(40, 2561), QSize(2, 1)}) {
            const auto mask = calculated(greyImage(size.width(), size.height(), value), 2.0);
            ASSERT_TRUE(mask);
            EXPECT_EQ(mask->highlightedPixels(), 0) << value << " " << size.width();
            EXPECT_TRUE(markedPixels(mask->image()).empty());
        }
    }
}

TEST(FocusPeakingEdges, BlackToWhiteStepMarksTheTwoColumnsBesideItAtAnySensitivity)
{
    // m = 1020 beside the step, above the highest threshold of 560; the first
    // and last rows are never analysed.
    const int width = 40, height = 30, step = 17;
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888,
                                  QImage::Format_Grayscale8, QImage::Format_RGBA8888, QImage::Format_Indexed8}) {
        QImage image = verticalStep(width, height, step, 0, 255);
        if (format != QImage::Format_RGB32)
            image = image.convertToFormat(format);
        for (double sensitivity : {-1.0, 0.0, 0.65, 1.0}) {
            const auto mask = calculated(image, sensitivity);
            ASSERT_TRUE(mask);
            std::vector<std::pair<int, int>> expected;
            for (int y = 1; y < height - 1; ++y)
                for (int x : {step - 1, step})
                    expected.emplace_back(x, y);
            EXPECT_EQ(markedPixels(mask->image()), expected) << format << " " << sensitivity;
            EXPECT_EQ(mask->highlightedPixels(), 2 * (height - 2));
        }
    }
}

TEST(FocusPeakingEdges, NeutralGreysAreExactAtNativeSizeAndAfterAnExactHalving)
{
    // A step of 42 gives m = 4 x 42 = 168, exactly the threshold of 0.784:
    // marked there, not at the next higher threshold. Any rounding slip in
    // the grey conversion or the resampling moves the edge across it.
    for (QSize size : {QSize(64, 20), QSize(5120, 20)}) {
        const QImage image = verticalStep(size.width(), size.height(), size.width() / 2, 0, 42);
        const auto atThreshold = calculated(image, 0.784);
        const auto above = calculated(image, 0.78);
        ASSERT_TRUE(atThreshold && above);
        ASSERT_EQ(FocusPeaking::threshold(0.78), 170);
        const int h = atThreshold->image().height();
        EXPECT_EQ(atThreshold->highlightedPixels(), 2 * (h - 2)) << size.width();
        EXPECT_EQ(above->highlightedPixels(), 0) << size.width();
        const int w = atThreshold->image().width();
        EXPECT_TRUE(isMarked(atThreshold->image(), w / 2 - 1, h / 2));
        EXPECT_TRUE(isMarked(atThreshold->image(), w / 2, h / 2));
    }
}

TEST(FocusPeakingEdges, HalvingAveragesPairsOfPixels)
{
    // The step at source column 2561 splits the pair (2560, 2561): the grey
    // copy reads 0 ... 0, 21, 42 ... 42, so only the column of 21 sees
    // m = 4 x 42 = 168; its neighbours see 84.
    const QImage image = verticalStep(5120, 20, 2561, 0, 42);
    const auto mask = calculated(image, 0.784);
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->image().size(), QSize(2560, 10));
    std::vector<std::pair<int, int>> expected;
    for (int y = 1; y < 9; ++y)
        expected.emplace_back(1280, y);
    EXPECT_EQ(markedPixels(mask->image()), expected);
    const auto lower = calculated(image, 0.96); // threshold 80
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->highlightedPixels(), 3 * 8);
}

TEST(FocusPeakingEdges, TransparentPixelsCountAsBlack)
{
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(QColor(255, 255, 255, 255));
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x)
            image.setPixelColor(x, y, QColor(255, 255, 255, 0));
    const auto mask = calculated(image, 0.0);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->highlightedPixels(), 2 * 8);
    EXPECT_TRUE(isMarked(mask->image(), 9, 5) && isMarked(mask->image(), 10, 5));
}

TEST(FocusPeakingEdges, SobelMagnitudeOfASinglePoint)
{
    // A lone grey point of 100 gives all eight neighbours m = 200 and its own
    // pixel m = 0: marked from threshold 200 down (sensitivity 0.72), not above.
    QImage image = greyImage(5, 5, 0);
    image.setPixelColor(2, 2, QColor(100, 100, 100));
    const auto marked = calculated(image, 0.72);
    const auto clear = calculated(image, 0.717);
    ASSERT_TRUE(marked && clear);
    EXPECT_EQ(FocusPeaking::threshold(0.72), 200);
    EXPECT_EQ(FocusPeaking::threshold(0.717), 201);
    const std::vector<std::pair<int, int>> ring = {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}};
    EXPECT_EQ(markedPixels(marked->image()), ring);
    EXPECT_EQ(clear->highlightedPixels(), 0);
}

TEST(FocusPeakingEdges, SharpDetailIsMarkedAndASmoothGradientIsNot)
{
    QImage sharp(300, 200, QImage::Format_RGB32);
    QImage smooth(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x) {
            const int check = ((x / 8) + (y / 8)) % 2 ? 200 : 30;
            sharp.setPixelColor(x, y, QColor(check, check / 2, check));
            const int ramp = (x + y) * 255 / 500;
            smooth.setPixelColor(x, y, QColor(ramp, ramp, ramp));
        }
    }
    const auto sharpMask = calculated(sharp, 0.65);
    const auto smoothMask = calculated(smooth, 1.0);
    ASSERT_TRUE(sharpMask && smoothMask);
    EXPECT_GT(sharpMask->highlightedPixels(), 5000);
    EXPECT_EQ(sharpMask->highlightedPixels(), std::int64_t(markedPixels(sharpMask->image()).size()));
    EXPECT_EQ(smoothMask->highlightedPixels(), 0);
}

TEST(FocusPeakingCancellation, IsCheckedAtRow32AndNotBefore)
{
    std::stop_source stopped;
    stopped.request_stop();
    // Rows 1 ... h-2 are analysed: 33 rows never reach row 32, 34 rows do.
    auto short_ = FocusPeaking::calculate(greyImage(50, 33, 10), 1.0, stopped.get_token());
    ASSERT_TRUE(short_.ok());
    EXPECT_EQ(short_.value()->image().height(), 33);
    auto tall = FocusPeaking::calculate(greyImage(50, 34, 10), 1.0, stopped.get_token());
    ASSERT_FALSE(tall.ok());
    EXPECT_TRUE(tall.cancelled());
    EXPECT_TRUE(describe(tall.error()).isEmpty());
}

// Waits, with a time limit, for a job's result.
Result<SharedFocusMask> awaited(QFuture<Result<SharedFocusMask>> future)
{
    auto promise = std::make_shared<std::promise<Result<SharedFocusMask>>>();
    auto done = promise->get_future();
    future.then([promise](Result<SharedFocusMask> result) { promise->set_value(std::move(result)); });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the focus job did not finish";
        return WorkflowError::io(QStringLiteral("timeout"));
    }
    return done.get();
}

TEST(FocusPeakingMask, DeliversTheMaskOfThePreviewAndCanBeCancelled)
{
    const auto preview = std::make_shared<const PreviewResult>(verticalStep(400, 300, 200, 0, 255), PhotoMetadata{}, false);

    auto result = awaited(FocusPeaking::mask(preview, 0.65));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value()->image().size(), QSize(400, 300));
    EXPECT_EQ(result.value()->highlightedPixels(), 2 * 298);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(awaited(FocusPeaking::mask(preview, 0.65, stop.get_token())).cancelled());
}

// A caller that blocks on a job still waiting in the queue must not end up running the
// analysis itself (in the application that would be the main thread). The job releases its
// preview on the thread that ran it: the preview's deleter tells which one that was.
TEST(FocusPeakingMask, RunsOnThePoolEvenWhenTheCallerBlocksOnAQueuedJob)
{
    const auto large = std::make_shared<const PreviewResult>(verticalStep(2560, 1707, 1280, 0, 255), PhotoMetadata{},
                                                             false);
    std::stop_source stopFillers;
    // Two long analyses occupy the pool's two threads; the third job waits in the queue.
    auto first = FocusPeaking::mask(large, 1.0, stopFillers.get_token());
    auto second = FocusPeaking::mask(large, 1.0, stopFillers.get_token());

    std::promise<std::thread::id> releasedOn;
    auto released = releasedOn.get_future();
    SharedPreview small(new PreviewResult(verticalStep(400, 300, 200, 0, 255), PhotoMetadata{}, false),
                        [&releasedOn](const PreviewResult* preview) {
                            releasedOn.set_value(std::this_thread::get_id());
                            delete preview;
                        });
    auto queued = FocusPeaking::mask(std::move(small), 0.65);
    queued.waitForFinished();
    ASSERT_EQ(released.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_NE(released.get(), std::this_thread::get_id());
    ASSERT_TRUE(queued.result().ok());
    EXPECT_EQ(queued.result().value()->highlightedPixels(), 2 * 298);

    // A stop during the analysis of a large image ends it with a cancellation, never a mask.
    auto cancelled = FocusPeaking::mask(large, 1.0, stopFillers.get_token());
    stopFillers.request_stop();
    EXPECT_TRUE(awaited(cancelled).cancelled());
    EXPECT_TRUE(awaited(first).ok() || awaited(first).cancelled());
    EXPECT_TRUE(awaited(second).ok() || awaited(second).cancelled());
}

TEST(FocusPeakingFailures, ReportTheTwoMessages)
{
    using focus_testing::FailingAllocation;
    const QImage image = greyImage(10, 10, 5);
    struct Case {
        FailingAllocation failing;
        const char* message;
    } cases[] = {{FailingAllocation::greyCopy, "No se pudo reservar memoria para analizar el enfoque"},
                 {FailingAllocation::overlay, "No se pudo crear el resaltado de enfoque"}};
    for (const auto& c : cases) {
        auto result = focus_testing::calculateWithFailingAllocation(image, 0.5, c.failing);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(isWorkflowError(result.error(), WorkflowError::Kind::io));
        EXPECT_EQ(describe(result.error()), QString::fromUtf8(c.message));
    }
}
