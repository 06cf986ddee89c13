// The refilter: filters, the four orders in both directions, the selection repair and the gate.
#include "AppTestSupport.h"
#include "LibraryFakes.h"

#include "library/LibraryModel.h"
#include "library/VisiblePhotosModel.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// Turns the visible list into bare file names in list order, so one EXPECT_EQ checks both which
// photos pass the filters and how they are sorted. An empty list gives an empty vector.
std::vector<std::string> visibleNames(const LibraryModel& model)
{
    std::vector<std::string> names;
    for (const PhotoItem& photo : model.visiblePhotos())
        names.push_back(photo.url.filename().string());
    return names;
}

// A ready folder of a.jpg ... f.jpg with chosen sizes, creation dates and capture times.
struct LibraryModelFilterFolder : ::testing::Test {
    // Has to stand before the model, whose initializer calls fakes.services(). Members are
    // destroyed in reverse order, so the model also goes before the fakes it was built from.
    FakeLibrary fakes;
    LibraryModel model{fakes.services(), false};
    // Kept in the order of the rows, so an index here is also the position in ascending name
    // order: e.jpg is at 4, which the rescan test relies on.
    QList<PhotoItem> photos;

    void SetUp() override
    {
        //                 name     size  created  captured
        const std::vector<std::tuple<const char*, int, double, std::optional<double>>> rows = {
            {"a.jpg", 30, 5, 300},  {"b.jpg", 10, 5, std::nullopt}, {"c.jpg", 30, 1, 100},
            {"d.jpg", 20, 9, 200},  {"e.jpg", 10, 2, std::nullopt}, {"f.jpg", 40, 3, 100},
        };
        // The capture time is no argument of fakePhoto; it reaches the model through the
        // preparation answer, looked up by file name. The lambda copies the map because a
        // reference to this local would dangle once SetUp has returned.
        std::unordered_map<std::string, std::optional<double>> times;
        for (const auto& [name, size, created, captured] : rows) {
            photos.append(fakePhoto(std::filesystem::path("/f") / name, size, created));
            times[name] = captured;
        }
        PreparationAnswers answers;
        answers.captureTime = [times](const PhotoItem& photo) { return times.at(photo.url.filename().string()); };
        ASSERT_TRUE(openReady(model, fakes, "/f", photos, answers));
    }
};

} // namespace

TEST_F(LibraryModelFilterFolder, TheFourOrdersBothWays)
{
    struct Case {
        PhotoOrder order;
        bool descending;
        std::vector<std::string> expected;
    };
    // The rows hold ties on purpose of the second key. By size, b and e have 10, d has 20, a and c
    // have 30 and f has 40, which gives b e d a c f. Descending is the exact mirror, ties
    // included: f c a d e b.
    const std::vector<Case> cases = {
        {PhotoOrder::name, false, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}},
        {PhotoOrder::name, true, {"f.jpg", "e.jpg", "d.jpg", "c.jpg", "b.jpg", "a.jpg"}},
        // Undated photos last in both directions; equal times in name order, reversed when descending.
        {PhotoOrder::captureDate, false, {"c.jpg", "f.jpg", "d.jpg", "a.jpg", "b.jpg", "e.jpg"}},
        {PhotoOrder::captureDate, true, {"a.jpg", "d.jpg", "f.jpg", "c.jpg", "e.jpg", "b.jpg"}},
        {PhotoOrder::size, false, {"b.jpg", "e.jpg", "d.jpg", "a.jpg", "c.jpg", "f.jpg"}},
        {PhotoOrder::size, true, {"f.jpg", "c.jpg", "a.jpg", "d.jpg", "e.jpg", "b.jpg"}},
        {PhotoOrder::creationDate, false, {"c.jpg", "e.jpg", "f.jpg", "a.jpg", "b.jpg", "d.jpg"}},
        {PhotoOrder::creationDate, true, {"d.jpg", "b.jpg", "a.jpg", "f.jpg", "e.jpg", "c.jpg"}},
    };
    // One model runs through the cases without a reset, so each case also starts from the order
    // and direction the case before it left behind. The names are compared after both setters have
    // run.
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.order).toStdString() + (c.descending ? " descending" : " ascending"));
        model.setPhotoOrder(c.order);
        model.setDescending(c.descending);
        EXPECT_EQ(visibleNames(model), c.expected);
    }
}

TEST_F(LibraryModelFilterFolder, RatingLabelNameAndCaptureWindow)
{
    // b, e and f get no mark at all, while c gets one with a rating but no label. The steps below
    // need both kinds.
    model.setMarks({{"/f/a.jpg", {3, SessionLabel::red}}, {"/f/c.jpg", {1, SessionLabel::none}},
                    {"/f/d.jpg", {5, SessionLabel::red}}});
    model.setMinimumRating(1);
    EXPECT_EQ(visibleNames(model), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg"})) << "no mark counts as 0 stars";
    // The filters add up: the minimum of 1 star still holds, so a photo must have the stars and
    // the red label. c has 1 star but no label and drops out.
    model.setLabelFilter(SessionLabel::red);
    EXPECT_EQ(visibleNames(model), (std::vector<std::string>{"a.jpg", "d.jpg"}));
    model.setMinimumRating(0);
    // SessionLabel::none is a filter of its own that keeps unlabelled photos, whether they have a
    // mark without a label (c) or no mark (b, e, f). Switching the filter off takes std::nullopt,
    // as below.
    model.setLabelFilter(SessionLabel::none);
    EXPECT_EQ(visibleNames(model), (std::vector<std::string>{"b.jpg", "c.jpg", "e.jpg", "f.jpg"}));
    model.setLabelFilter(std::nullopt);
    model.setSearch("D.JP");
    EXPECT_EQ(visibleNames(model), (std::vector<std::string>{"d.jpg"})) << "any part of the name, any case";
    model.setSearch(QString());

    model.setTimeFrom(100);
    model.setTimeTo(200);
    EXPECT_EQ(model.visibleCount(), 6) << "the window is off";
    // The captured times are a 300, c 100, d 200 and f 100. The window from 100 to 200 leaves out
    // a, and also b and e, which have no capture time to compare.
    model.setTimeEnabled(true);
    EXPECT_EQ(visibleNames(model), (std::vector<std::string>{"c.jpg", "d.jpg", "f.jpg"})) << "both bounds inclusive";
    model.setTimeFrom(201);
    EXPECT_TRUE(visibleNames(model).empty()) << "from after to";
    // With no photo left there is nothing to move the focus to, so both the focus and the
    // multi-selection end up empty.
    EXPECT_FALSE(model.selectedID());
    EXPECT_TRUE(model.selectedIDs().empty());
}

TEST_F(LibraryModelFilterFolder, TheSelectionIsRepairedAfterEachRefilter)
{
    // The focused photo at position 3 is filtered out: the photo now at position 3 takes its place.
    model.select("/f/d.jpg");
    // The multi-selection grows from d to d, e and then d, e, b. The last command click on d takes
    // it out again but leaves the focus there, so the search for "d" hides both selected photos
    // and keeps the focused one.
    model.selectClick("/f/e.jpg", clickCommand);
    model.selectClick("/f/b.jpg", clickCommand);
    model.selectClick("/f/d.jpg", clickCommand); // focus back on d, which leaves the multi-selection
    model.setSearch("d");
    EXPECT_EQ(model.selectedID(), std::filesystem::path("/f/d.jpg"));
    EXPECT_TRUE(model.selectedIDs().empty()) << "hidden photos leave the multi-selection";

    model.select("/f/d.jpg");
    model.setSearch("jpg");
    model.setMarks({{"/f/d.jpg", {0, SessionLabel::red}}});
    // The visible list becomes a, b, c, e, f, so position 3 now holds e. The multi-selection is
    // replaced by the new focus alone.
    model.setLabelFilter(SessionLabel::none);
    EXPECT_EQ(model.selectedID(), std::filesystem::path("/f/e.jpg"));
    EXPECT_EQ(model.selectedIDs(), PhotoSet{"/f/e.jpg"});

    // Fewer photos than the old position: the last one.
    model.setSearch("a");
    EXPECT_EQ(model.selectedID(), std::filesystem::path("/f/a.jpg"));

    // Still visible: kept, the preview is not asked for again.
    model.select("/f/a.jpg");
    // Created after the select call, so it counts just what the search emits. The label filter is
    // still on, so the wider search brings back the other unlabelled photos but not d.
    QSignalSpy focus(&model, &LibraryModel::selectedIDChanged);
    model.setSearch(".jpg");
    EXPECT_EQ(model.selectedID(), std::filesystem::path("/f/a.jpg"));
    EXPECT_EQ(focus.count(), 0);
}

TEST_F(LibraryModelFilterFolder, AnEqualRefilterKeepsTheListModelRows)
{
    QSignalSpy resets(&model.visibleModel(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &LibraryModel::searchChanged);
    // Setting the same text still emits searchChanged and filters again. The result equals the
    // rows already shown, so the list model is not reset, which would cost its views their state.
    model.setSearch(model.search());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    model.setSearch("a");
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.visibleModel().rowCount(), 1);
}

TEST_F(LibraryModelFilterFolder, ARescanComesBackToTheOldPosition)
{
    model.select("/f/e.jpg");
    // The position 4 has to outlive the reload inside the model, since selectedPosition() is empty
    // until the scan publishes. Without e the list is a, b, c, d, f, and position 4 is f.
    model.reload();
    EXPECT_EQ(model.visibleCount(), 0);
    EXPECT_EQ(model.selectedPosition(), std::nullopt) << "the list and its positions are emptied together";
    // The photo at position 4 is gone from the folder when the scan publishes.
    QList<PhotoItem> left = photos;
    left.removeAt(4);
    ASSERT_TRUE(answerEnumeration(fakes, left));
    ASSERT_TRUE(answerPreparation(fakes, [&] { return !model.isPreparing(); }));
    EXPECT_EQ(model.selectedID(), std::filesystem::path("/f/f.jpg"));
    EXPECT_EQ(model.selectedPosition(), 4);
}

TEST(LibraryModelFilter, NothingChangesWhileTheGateIsClosed)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    const QList<PhotoItem> photos = fakePhotos("/f", 4);
    ASSERT_TRUE(openReady(model, fakes, "/f", photos));
    model.reload();
    // The enumeration is answered but the preparation is not, so the gate is still closed. The
    // search text is stored now and applied when the preparation ends.
    ASSERT_TRUE(answerEnumeration(fakes, photos));
    model.setSearch("0001");
    EXPECT_EQ(model.visibleCount(), 0);
    ASSERT_TRUE(answerPreparation(fakes, [&] { return !model.isPreparing(); }));
    EXPECT_EQ(model.visibleCount(), 1) << "the filter takes effect at the next run";
    EXPECT_EQ(model.selectedID(), photos[1].url);
}

TEST(LibraryModelFilter, OrderTitles)
{
    // The raw values are the Spanish titles, matched exactly with regard to case: "Tamaño" is
    // found and "tamaño" is not. An unknown or empty text gives no order instead of a default.
    EXPECT_EQ(photoOrderFromRawValue("Tamaño"), PhotoOrder::size);
    EXPECT_EQ(photoOrderFromRawValue("Fecha de captura"), PhotoOrder::captureDate);
    EXPECT_EQ(photoOrderFromRawValue("tamaño"), std::nullopt);
    EXPECT_EQ(photoOrderFromRawValue(""), std::nullopt);
    for (PhotoOrder order : allPhotoOrders)
        EXPECT_EQ(photoOrderFromRawValue(rawValue(order)), order);
}

int main(int argc, char** argv) { return kestrane::testing::runModelTests(argc, argv); }
