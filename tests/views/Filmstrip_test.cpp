// Both filmstrips over the real model: cell sizes that follow the strip, the current photo's
// highlight, centring on a change of the current photo and, for the vertical one, on being shown.
#include "ThumbnailTestHarness.h"

#include <QQuickItem>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

struct Strip : ViewWindow {
    Strip(bool horizontal, QSize size, int photos = 60)
        : ViewWindow(QStringLiteral("Filmstrip"), size,
                     horizontal ? QStringLiteral("orientationKind: Qt.Horizontal")
                                : QStringLiteral("orientationKind: Qt.Vertical"))
    {
        showPhotos(fakePhotos(photos));
    }
    QQuickItem* at(int row) const { return cell(QStringLiteral("stripCell"), row); }
    QRectF cellRect(int row) const
    {
        QQuickItem* item = at(row);
        return item ? QRectF(item->mapToItem(view(), QPointF(0, 0)), item->size()) : QRectF();
    }
};

} // namespace

TEST(Filmstrip, HorizontalThumbnailsFollowThePaneHeight)
{
    struct Case {
        int height;
        QSizeF frame;
    };
    for (const Case c : {Case{150, {153, 102}}, Case{60, {72, 48}}, Case{130, {123, 82}}}) {
        Strip strip(true, {800, c.height});
        KESTRANE_WAIT(strip.at(0));
        EXPECT_EQ(strip.view()->property("frameSize").toSizeF(), c.frame) << c.height;
        EXPECT_NEAR(strip.at(0)->width(), c.frame.width() + 10, 0.01);
        // Cells sit 10 in from the start, 8 apart.
        EXPECT_NEAR(strip.cellRect(0).left(), 10, 0.5);
        EXPECT_NEAR(strip.cellRect(1).left() - strip.cellRect(0).right(), 8, 0.5);
        if (c.height == 150) {
            KESTRANE_WAIT(strip.thumbnails("shown") >= 4);
            strip.grab(QStringLiteral("filmstrip-150"));
        }
    }
}

TEST(Filmstrip, HorizontalBordersTheCurrentPhotoAndCentresIt)
{
    Strip strip(true, {800, 130});
    KESTRANE_WAIT(strip.thumbnails("shown") >= 5);
    strip.model.setSelectedID(strip.model.visiblePhotos().at(30).url);
    KESTRANE_WAIT(strip.at(30));
    const QRectF current = strip.cellRect(30);
    EXPECT_NEAR(current.center().x(), strip.view()->width() / 2, 2);
    EXPECT_EQ(strip.at(30)->property("border").value<QObject*>()->property("width").toInt(), 2);
    KESTRANE_WAIT(strip.thumbnails("loading") == 0);
    const QImage image = strip.grab(QStringLiteral("filmstrip-current"));
    const QColor border = image.pixelColor(strip.view()->mapToScene(QPointF(current.left() + 1, current.center().y())).toPoint());
    EXPECT_GT(border.red(), 180);
    // The horizontal strip never tints: the background of the current cell is the plain one.
    EXPECT_EQ(strip.at(30)->property("color").value<QColor>(), strip.at(29)->property("color").value<QColor>());
    // Near the end the strip stops at its edge instead of centring.
    strip.model.setSelectedID(strip.model.visiblePhotos().at(59).url);
    KESTRANE_WAIT(strip.at(59));
    EXPECT_NEAR(strip.cellRect(59).right(), strip.view()->width() - 10, 2);
}

TEST(Filmstrip, VerticalTintsAndCentresAlsoWhenShown)
{
    Strip strip(false, {155, 700});
    KESTRANE_WAIT(strip.at(0));
    // 8 + max(700 / 2 - 75, 0) = 283 above the first cell at the top of the strip, cells the
    // strip's width less 16.
    strip.view()->setProperty("contentY", -283);
    EXPECT_NEAR(strip.cellRect(0).top(), 8 + 275, 0.5);
    EXPECT_NEAR(strip.at(0)->width(), 155 - 16, 0.01);
    strip.model.setSelectedID(strip.model.visiblePhotos().at(20).url);
    KESTRANE_WAIT(strip.at(20));
    EXPECT_NEAR(strip.cellRect(20).center().y(), 350, 2);
    EXPECT_NE(strip.at(20)->property("color").value<QColor>(), strip.at(21)->property("color").value<QColor>());
    KESTRANE_WAIT(strip.thumbnails("loading") == 0);
    strip.grab(QStringLiteral("filmstrip-vertical"));

    // Hidden, scrolled away, shown again: the current photo comes back to the centre.
    strip.view()->setVisible(false);
    strip.view()->setProperty("contentY", 0);
    strip.view()->setVisible(true);
    KESTRANE_WAIT(strip.at(20) && std::abs(strip.cellRect(20).center().y() - 350) < 2);
}

TEST(Filmstrip, ClickSelectsIgnoringModifiers)
{
    Strip strip(true, {800, 130});
    KESTRANE_WAIT(strip.at(2));
    strip.model.select(strip.model.visiblePhotos().at(0).url);
    if (strip.model.selectedID() != strip.model.visiblePhotos().at(0).url)
        GTEST_SKIP() << "the model's selection operations are not built yet";
    strip.click(strip.at(2), Qt::ShiftModifier);
    KESTRANE_WAIT(strip.model.selectedID() == strip.model.visiblePhotos().at(2).url);
    EXPECT_EQ(strip.model.selectedIDs().size(), 1u);
}

KESTRANE_VIEW_TEST_MAIN()
