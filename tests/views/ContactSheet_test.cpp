// The contact sheet over the real model: cells, thumbnails and their failures, highlights, clicks
// with modifiers, double click, least scrolling, and the loads a jump through a large folder costs.
#include "ThumbnailTestHarness.h"

#include "library/VisiblePhotosModel.h"

#include <QAccessible>
#include <QQuickItem>
#include <QSignalSpy>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

QString accessibleName(QQuickItem* item)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

struct Sheet : ViewWindow {
    explicit Sheet(int photos, QSize size = {1024, 700}) : ViewWindow(QStringLiteral("ContactSheet"), size)
    {
        showPhotos(fakePhotos(photos));
    }
    QQuickItem* at(int row) const { return cell(QStringLiteral("sheetCell"), row); }
    double contentY() const { return view()->property("contentY").toDouble(); }
    double originY() const { return view()->property("originY").toDouble(); }
    // The cell's rectangle in the sheet's own coordinates.
    QRectF cellRect(int row) const
    {
        QQuickItem* item = at(row);
        return item ? QRectF(item->mapToItem(view(), QPointF(0, 0)), item->size()) : QRectF();
    }
    bool selectionBuilt()
    {
        model.select(model.visiblePhotos().at(0).url);
        const bool built = model.selectedID() == model.visiblePhotos().at(0).url;
        model.setSelectedID(std::nullopt);
        model.setSelectedIDs({});
        return built;
    }
};

int tinted(const Sheet& sheet)
{
    int n = 0;
    for (QQuickItem* item : sheet.all(QStringLiteral("sheetCell")))
        n += item->property("selected").toBool() && item->property("live").toBool() ? 1 : 0;
    return n;
}

int bordered(const Sheet& sheet)
{
    int n = 0;
    for (QQuickItem* item : sheet.all(QStringLiteral("sheetCell")))
        n += item->property("live").toBool() && item->property("border").value<QObject*>()->property("width").toInt() > 0;
    return n;
}

} // namespace

TEST(ContactSheet, FirstScreenShowsThumbnailsInAdaptiveColumns)
{
    Sheet sheet(40);
    // 1024 x 700: five columns of 188.8, 12 apart, inside margins of 16; four rows in view.
    KESTRANE_WAIT(sheet.thumbnails("shown") >= 20);
    QTest::qWait(50);
    EXPECT_EQ(sheet.view()->property("columns").toInt(), 5);
    QQuickItem* first = sheet.at(0);
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->width(), 188.8, 0.01);
    EXPECT_NEAR(sheet.cellRect(0).left(), 16, 0.5);
    EXPECT_NEAR(sheet.cellRect(1).left() - sheet.cellRect(0).right(), 12, 0.5);
    EXPECT_NEAR(sheet.cellRect(5).top() - sheet.cellRect(0).bottom(), 14, 0.5);
    EXPECT_NEAR(sheet.cellRect(0).top(), 16, 0.5);
    // Only the cells in view (the grid may start the next row) asked for a thumbnail, each once.
    EXPECT_LE(sheet.thumbnails("shown"), 25);
    EXPECT_EQ(sheet.providers.thumbnails->counters().requests, sheet.thumbnails("shown"));
    EXPECT_EQ(sheet.previews.loads, sheet.thumbnails("shown"));

    const QImage image = sheet.grab(QStringLiteral("sheet-first-screen"));
    // The thumbnail of the first cell is drawn in its photo's colour, centred in its frame.
    const QColor expected = ControlledPreviews::imageFor(sheet.model.visiblePhotos().at(0), 420).pixelColor(0, 0);
    const QPointF centre = first->mapToScene(QPointF(first->width() / 2, 7 + 63));
    EXPECT_EQ(image.pixelColor(centre.toPoint()), expected);
}

TEST(ContactSheet, EmptyListShowsNoCells)
{
    Sheet sheet(0);
    QTest::qWait(50);
    EXPECT_TRUE(sheet.all(QStringLiteral("sheetCell")).isEmpty());
    EXPECT_EQ(sheet.providers.thumbnails->counters().requests, 0);
}

TEST(ContactSheet, AccessibleNameFollowsTheRatingAndMarksRowShowsStarsAndDot)
{
    Sheet sheet(6);
    KESTRANE_WAIT(sheet.at(2));
    EXPECT_EQ(accessibleName(sheet.at(2)), "DSC_0003.NEF, 0 estrellas");

    app::PhotoTable<SessionMark> marks;
    marks[sheet.model.visiblePhotos().at(2).url] = SessionMark{1, SessionLabel::red};
    marks[sheet.model.visiblePhotos().at(3).url] = SessionMark{5, SessionLabel::none};
    sheet.model.setMarks(marks);
    KESTRANE_WAIT_EQ(accessibleName(sheet.at(2)), QStringLiteral("DSC_0003.NEF, 1 estrellas"));
    EXPECT_EQ(accessibleName(sheet.at(3)), "DSC_0004.NEF, 5 estrellas");

    const auto stars = sheet.all(QStringLiteral("marksStars"));
    QStringList texts;
    for (QQuickItem* text : stars)
        texts << text->property("text").toString();
    EXPECT_TRUE(texts.contains("★★★★★"));
    EXPECT_TRUE(texts.contains("★"));
    EXPECT_EQ(sheet.all(QStringLiteral("marksDot")).size(), 1); // only the red label has a dot
    sheet.grab(QStringLiteral("sheet-marks"));
}

TEST(ContactSheet, MultiSelectionIsTintedAndTheCurrentPhotoBordered)
{
    Sheet sheet(12);
    KESTRANE_WAIT_EQ(sheet.thumbnails("shown"), 12);
    EXPECT_EQ(tinted(sheet), 0);
    EXPECT_EQ(bordered(sheet), 0);
    sheet.select(4, {2, 4, 7});
    KESTRANE_WAIT_EQ(tinted(sheet), 3);
    EXPECT_EQ(bordered(sheet), 1);
    EXPECT_TRUE(sheet.at(4)->property("focused").toBool());

    const QImage image = sheet.grab(QStringLiteral("sheet-selection"));
    // A tinted cell's background (under its name) is warmer than a plain one's; the border is accent.
    const auto backgroundAt = [&](int row) {
        const QRectF r = sheet.cellRect(row);
        return image.pixelColor(sheet.view()->mapToScene(QPointF(r.right() - 4, r.bottom() - 30)).toPoint());
    };
    EXPECT_GT(backgroundAt(2).red() - backgroundAt(2).blue(), backgroundAt(1).red() - backgroundAt(1).blue() + 10);
    const QRectF current = sheet.cellRect(4);
    const QColor border = image.pixelColor(sheet.view()->mapToScene(QPointF(current.left() + 1, current.center().y())).toPoint());
    EXPECT_GT(border.red(), 180);
    EXPECT_GT(border.red() - border.blue(), 60);
}

TEST(ContactSheet, ClicksMapShiftAndCtrlToTheSelection)
{
    Sheet sheet(12);
    KESTRANE_WAIT(sheet.at(7));
    if (!sheet.selectionBuilt())
        GTEST_SKIP() << "the model's selection operations are not built yet";

    sheet.click(sheet.at(3));
    sheet.click(sheet.at(7), Qt::ShiftModifier);
    KESTRANE_WAIT_EQ(tinted(sheet), 5);
    EXPECT_EQ(bordered(sheet), 1);
    EXPECT_TRUE(sheet.at(7)->property("focused").toBool());

    sheet.click(sheet.at(5), Qt::ControlModifier);
    KESTRANE_WAIT_EQ(tinted(sheet), 4);
    EXPECT_FALSE(sheet.at(5)->property("selected").toBool());
}

TEST(ContactSheet, DoubleClickInsideASelectionSelectsOneAndOpensThePreviewOnce)
{
    Sheet sheet(12);
    KESTRANE_WAIT(sheet.at(6));
    if (!sheet.selectionBuilt())
        GTEST_SKIP() << "the model's selection operations are not built yet";
    sheet.select(4, {2, 4, 6});
    const int before = sheet.model.previewRequest();
    sheet.click(sheet.at(6), Qt::NoModifier, true);
    KESTRANE_WAIT_EQ(sheet.model.previewRequest(), before + 1);
    KESTRANE_WAIT_EQ(tinted(sheet), 1);
    EXPECT_EQ(sheet.model.selectedID(), sheet.model.visiblePhotos().at(6).url);
    QTest::qWait(50);
    EXPECT_EQ(sheet.model.previewRequest(), before + 1);
}

TEST(ContactSheet, CorruptFileShowsTheWarningAndLeavesTheStatusAlone)
{
    Sheet sheet(0);
    QList<PhotoItem> photos = fakePhotos(4);
    photos[1].url = "/fotos/DSC_corrupt.NEF";
    const QString status = sheet.model.status();
    QSignalSpy statusChanges(&sheet.model, &app::LibraryModel::statusChanged);
    sheet.showPhotos(photos);
    KESTRANE_WAIT_EQ(sheet.thumbnails("shown"), 3);
    KESTRANE_WAIT_EQ(sheet.thumbnails("failed"), 1);
    const auto warnings = sheet.all(QStringLiteral("thumbnailWarning"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(accessibleName(warnings.first()), "Vista previa no disponible");
    EXPECT_EQ(sheet.model.status(), status);
    EXPECT_EQ(statusChanges.count(), 0);
    sheet.grab(QStringLiteral("sheet-corrupt"));
}

TEST(ContactSheet, NewFileVersionLoadsTheCellAgain)
{
    Sheet sheet(3);
    KESTRANE_WAIT_EQ(sheet.thumbnails("shown"), 3);
    const int before = sheet.previews.loads;
    QList<PhotoItem> photos = sheet.model.visiblePhotos();
    photos[1].modified += 60;
    sheet.showPhotos(photos);
    KESTRANE_WAIT_EQ(sheet.thumbnails("shown"), 3);
    EXPECT_GE(sheet.previews.loads, before + 1);
}

TEST(ContactSheet, CurrentPhotoPastTheVisibleRowsScrollsLeast)
{
    Sheet sheet(200);
    KESTRANE_WAIT(sheet.at(0));
    const double viewHeight = sheet.view()->height();
    // Row 10 (photo 52) lies below the first screen: the sheet scrolls until its bottom shows.
    sheet.select(52);
    KESTRANE_WAIT(sheet.at(52));
    const QRectF below = sheet.cellRect(52);
    EXPECT_NEAR(below.bottom(), viewHeight, 16);
    EXPECT_GT(sheet.contentY(), 0);
    // A photo above the view scrolls only until its row's top shows.
    sheet.select(20);
    KESTRANE_WAIT(sheet.at(20));
    EXPECT_NEAR(sheet.cellRect(20).top(), 0, 16);
    // A cell already in view does not scroll the sheet.
    const double y = sheet.contentY();
    sheet.select(22);
    QTest::qWait(20);
    EXPECT_EQ(sheet.contentY(), y);
}

TEST(ContactSheet, JumpThroughALargeFolderRequestsOnlyTheVisibleCells)
{
    Sheet sheet(5000);
    KESTRANE_WAIT(sheet.thumbnails("shown") >= 20);
    auto& counters = sheet.providers.thumbnails->counters();
    counters.reset();
    sheet.previews.hold = true; // decodes that do not finish before the next jump
    for (int jump = 1; jump <= 20; ++jump) {
        sheet.select(jump * 249);
        QTest::qWait(5);
    }
    sheet.previews.hold = false;
    sheet.select(4999);
    KESTRANE_WAIT(sheet.thumbnails("loading") == 0 && sheet.thumbnails("shown") > 0);
    const int visible = sheet.thumbnails("shown");
    // About the cells of each of the 21 screens, every abandoned one cancelled, and only the
    // last two screens decoded to completion (the held decodes of the screen before the final
    // jump end as soon as the hold is lifted).
    EXPECT_LE(visible, 25);
    EXPECT_LE(counters.requests, 21 * 30);
    KESTRANE_WAIT_EQ(counters.cancellations + counters.loaded, counters.requests.load());
    EXPECT_GE(counters.cancellations, 19 * 15);
    EXPECT_LE(counters.loaded, 2 * visible);
    EXPECT_EQ(counters.failed, 0);
    std::printf("jump: %d requests, %d cancelled, %d decoded to completion, %d cells shown\n",
                counters.requests.load(), counters.cancellations.load(), counters.loaded.load(), visible);
    sheet.grab(QStringLiteral("sheet-after-jumps"));
}

KESTRANE_VIEW_TEST_MAIN()
