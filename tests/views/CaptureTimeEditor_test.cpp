// The capture-time editor: UTC fields whatever the computer's zone, seconds kept, impossible dates
// refused without a write, the inverted-window warning, and arrow keys that edit the time.
#include "PanelsHarness.h"

#include "views/CaptureTimeFields.h"

#include <QQmlProperty>
#include <QSignalSpy>

#include <cstdlib>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

constexpr double march9 = 1709993107.0; // 2024-03-09 14:05:07 UTC

// Runs the test body under a zone far from UTC.
class TokyoZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
    }
    void TearDown() override
    {
        unsetenv("TZ");
        tzset();
    }
};

using CaptureTimeFieldsTest = TokyoZone;
using CaptureTimePopoverTest = TokyoZone;

// Replaces a spin box's text and confirms it, as a user does.
void typeInto(const ViewWindow& view, const char* field, const char* text)
{
    QQuickItem* box = view.item(field);
    ASSERT_TRUE(box);
    box->forceActiveFocus();
    QTest::keyClick(view.window(), Qt::Key_A, Qt::ControlModifier);
    for (const char* c = text; *c; ++c)
        QTest::keyClick(view.window(), *c);
    QTest::keyClick(view.window(), Qt::Key_Return);
}

} // namespace

TEST_F(CaptureTimeFieldsTest, FieldsAreUtcAndComposeKeepsTheSeconds)
{
    EXPECT_EQ(captureTimeFields(march9), (CaptureTimeFields{9, 3, 2024, 14, 5}));
    EXPECT_EQ(captureTimeFields(-1), (CaptureTimeFields{31, 12, 1969, 23, 59}));
    EXPECT_EQ(composeCaptureTime({9, 3, 2024, 14, 6}, march9), march9 + 60);
    EXPECT_EQ(composeCaptureTime({9, 3, 2024, 14, 6}, march9 + 0.25), march9 + 60.25);
    EXPECT_EQ(composeCaptureTime({29, 2, 2024, 0, 0}, 0), 1709164800.0);
    const CaptureTimeFields impossible[] = {
        {30, 2, 2024, 14, 5}, {29, 2, 2023, 14, 5}, {31, 4, 2024, 0, 0}, {0, 1, 2024, 0, 0},
        {1, 13, 2024, 0, 0},  {1, 1, 2024, 24, 0},  {1, 1, 2024, 0, 60}, {1, 1, 0, 0, 0},
    };
    for (const CaptureTimeFields& fields : impossible)
        EXPECT_FALSE(composeCaptureTime(fields, march9)) << fields.day << "/" << fields.month << "/" << fields.year;
}

TEST_F(CaptureTimePopoverTest, EditsRoundTripInUtcAndRefuseImpossibleDates)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.setTimeFrom(march9);
    model.setTimeTo(march9 + 86400);
    ViewWindow view(model, R"(
        FilterBar { id: bar; objectName: "bar"; width: parent.width; library: testLibrary }
    )", 900, 460);
    view.click(view.item("dateButton"));
    QQuickItem* popover = view.item("captureFrom");
    ASSERT_TRUE(popover);
    KESTRANE_WAIT(view.find("captureFrom") && view.find("captureFrom")->isVisible());
    EXPECT_TRUE(view.item("bar")->property("showCaptureFilter").toBool());

    // Shown in UTC, not in Tokyo time.
    EXPECT_EQ(view.item("captureFromDay")->property("value").toInt(), 9);
    EXPECT_EQ(view.item("captureFromHour")->property("value").toInt(), 14);
    EXPECT_EQ(view.item("captureFromMinute")->property("value").toInt(), 5);
    EXPECT_EQ(view.item("captureToDay")->property("value").toInt(), 10);
    EXPECT_EQ(view.item("captureFromYear")->property("displayText").toString(), "2024");

    // Arrow keys in a field edit the time (the seconds stay) and are kept from the photo list.
    view.item("captureFromMinute")->forceActiveFocus();
    EXPECT_TRUE(view.window()->activeFocusItem()->inherits("QQuickTextInput"));
    QTest::keyClick(view.window(), Qt::Key_Up);
    EXPECT_EQ(model.timeFrom(), march9 + 60);
    typeInto(view, "captureFromHour", "16");
    EXPECT_EQ(model.timeFrom(), march9 + 60 + 2 * 3600);

    // 30/02 does not exist: nothing is written and the editor says so until it is corrected.
    QSignalSpy writes(&model, &LibraryModel::timeFromChanged);
    typeInto(view, "captureFromMonth", "2");
    typeInto(view, "captureFromDay", "30");
    EXPECT_EQ(writes.count(), 1); // only 09/02 was written
    EXPECT_EQ(captureTimeFields(model.timeFrom()), (CaptureTimeFields{9, 2, 2024, 16, 6}));
    EXPECT_TRUE(view.item("captureFromRefused")->isVisible());
    view.grab("capture-refused");
    typeInto(view, "captureFromMonth", "3");
    EXPECT_EQ(captureTimeFields(model.timeFrom()), (CaptureTimeFields{30, 3, 2024, 16, 6}));
    EXPECT_FALSE(view.item("captureFromRefused")->isVisible());
    expectNoQmlWarnings();
}

TEST_F(CaptureTimePopoverTest, InvertedWindowWarnsAndEqualEndsDoNot)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.setTimeFrom(march9);
    model.setTimeTo(march9);
    ViewWindow view(model, R"(
        FilterBar { id: bar; objectName: "bar"; width: parent.width; library: testLibrary; showCaptureFilter: true }
        KeyboardInput {
            objectName: "catcher"
            property int seen: 0
            capturing: false
            onInput: (event) => { seen++; event.accepted = true }
        }
    )", 900, 460);
    KESTRANE_WAIT(view.find("captureFrom") && view.find("captureFrom")->isVisible());
    QQuickItem* warning = view.item("captureInvalid");
    ASSERT_TRUE(warning);
    EXPECT_FALSE(warning->isVisible());

    QSignalSpy switchWrites(&model, &LibraryModel::timeEnabledChanged);
    view.click(view.item("captureSwitch"));
    EXPECT_TRUE(model.timeEnabled());
    EXPECT_EQ(switchWrites.count(), 1);
    EXPECT_TRUE(view.item("captureSwitch")->property("checked").toBool());
    // Arrow keys on the switch stay in the popover: the window's catcher stands aside.
    QTest::keyClick(view.window(), Qt::Key_Up);
    QTest::keyClick(view.window(), Qt::Key_Right);
    EXPECT_EQ(view.object("catcher")->property("seen").toInt(), 0);

    // "Hasta" one minute before "Desde".
    view.item("captureToMinute")->forceActiveFocus();
    QTest::keyClick(view.window(), Qt::Key_Down);
    EXPECT_EQ(model.timeTo(), march9 - 60);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->property("text").toString(), "Intervalo no válido");
    view.grab("capture-inverted");

    // Escape closes the popover and clears the window's flag.
    QTest::keyClick(view.window(), Qt::Key_Escape);
    KESTRANE_WAIT(!view.find("captureFrom") || !view.find("captureFrom")->isVisible());
    EXPECT_FALSE(view.item("bar")->property("showCaptureFilter").toBool());
    expectNoQmlWarnings();
}

int main(int argc, char** argv) { return runPanelTests(argc, argv); }
