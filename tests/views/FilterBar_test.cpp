// The filter and sort bar over the model's states: which controls are enabled, what they write,
// and that typing in the search field narrows the list keystroke by keystroke.
#include "PanelsHarness.h"

#include <QQmlProperty>
#include <QSignalSpy>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// The snippet takes its width from the window's content, so the window size passed to ViewWindow
// decides how much room the controls get. One test appends a sibling item to this string, so it
// must stay a complete QML object with nothing after it.
const QString barView = QStringLiteral("FilterBar { id: bar; objectName: \"bar\"; width: parent.width; library: testLibrary }");

// isEnabled() gives the effective state, which is false when an ancestor is disabled. A null item
// counts as disabled.
bool enabledInWindow(QQuickItem* item) { return item && item->isEnabled(); }

// Builds a table of exactly `count` unsaved patches. The number in each path keeps the keys
// distinct; repeated keys would merge and lower the count shown in the save title. Zero gives an
// empty table.
PhotoTable<XMPPatch> pending(int count)
{
    PhotoTable<XMPPatch> dirty;
    for (int i = 0; i < count; ++i)
        dirty.emplace("/photos/DSC_" + std::to_string(i) + ".NEF", XMPPatch{3, std::nullopt});
    return dirty;
}

} // namespace

TEST(FilterBar, EnabledRulesFollowTheModelState)
{
    // The defaults describe an idle bar with nothing selected, so each row names only what
    // differs. Designated initialisers must follow the order of these fields, which means that
    // moving a field can stop the table compiling.
    struct Case {
        const char* name;
        bool preparing = false;
        bool cancelled = false;
        bool transferBusy = false;
        bool saving = false;
        bool loading = false;
        int dirty = 0;
        int selected = 0;
        // expected
        bool bar = true;
        bool transfer = false;
        bool save = false;
        const char* saveTitle = "Guardar XMP (0)";
        bool spinner = false;
    };
    // `transfer` and `save` hold each control's own rule, before the bar's state is applied. In
    // the "preparing" row both are true while `bar` is false, so the buttons are expected to be
    // disabled although their own conditions hold.
    const Case cases[] = {
        {.name = "nothing selected"},
        {.name = "selection", .selected = 2, .transfer = true},
        {.name = "selection while a transfer runs", .transferBusy = true, .selected = 2, .spinner = true},
        {.name = "pending edits", .dirty = 12345, .save = true, .saveTitle = "Guardar XMP (12345)"},
        {.name = "saving", .saving = true, .dirty = 3, .saveTitle = "Guardando…"},
        {.name = "reading dates and sidecars", .loading = true, .dirty = 3, .saveTitle = "Guardar XMP (3)", .spinner = true},
        {.name = "preparing", .preparing = true, .dirty = 3, .selected = 1, .bar = false, .transfer = true,
         .save = true, .saveTitle = "Guardar XMP (3)"},
        {.name = "preparation stopped", .cancelled = true, .bar = false},
    };
    // The fakes come first and the window last, because locals are destroyed in reverse order: the
    // window goes before the model it shows, and the model before the services it was given.
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    ViewWindow view(model, barView, 1100, 90);
    // All cases share one model and one window, so every input is written in each pass, even when
    // it equals the default. A skipped setter would let the previous case leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setIsPreparing(c.preparing);
        model.setPreparationCancelled(c.cancelled);
        model.setTransferBusy(c.transferBusy);
        model.setIsSaving(c.saving);
        model.setMetadataLoading(c.loading);
        model.setDirty(pending(c.dirty));
        PhotoSet selection;
        for (int i = 0; i < c.selected; ++i)
            selection.insert("/photos/DSC_" + std::to_string(i) + ".NEF");
        model.setSelectedIDs(selection);

        QQuickItem* bar = view.item("bar");
        EXPECT_EQ(bar->isEnabled(), c.bar);
        // Each control's own rule, read below the bar's own switch.
        EXPECT_EQ(view.item("copyButton")->property("enabled").toBool(), c.transfer && c.bar);
        EXPECT_EQ(view.item("moveButton")->property("enabled").toBool(), c.transfer && c.bar);
        EXPECT_EQ(view.item("saveButton")->property("enabled").toBool(), c.save && c.bar);
        // The title is checked even when the bar is disabled: three pending edits during
        // preparation still read "Guardar XMP (3)". The conversion from UTF-8 matters for the
        // ellipsis in "Guardando…".
        EXPECT_EQ(view.item("saveButton")->property("text").toString(), QString::fromUtf8(c.saveTitle));
        EXPECT_EQ(view.item("activityIndicator")->isVisible(), c.spinner);
        EXPECT_EQ(enabledInWindow(view.item("selectAll")), c.bar);
        EXPECT_EQ(view.item("selectionCount")->property("text").toString(), "Selección: " + QString::number(c.selected));
    }
    // The last case leaves the preparation cancelled, so the inputs are put back before the first
    // capture shows the idle bar. Setting only the preparing flag afterwards is enough to disable
    // the whole bar.
    model.setIsPreparing(false);
    model.setPreparationCancelled(false);
    model.setTransferBusy(false);
    model.setIsSaving(false);
    model.setMetadataLoading(false);
    model.setSelectedIDs({});
    model.setDirty({});
    view.grab("filterbar");
    model.setIsPreparing(true);
    view.grab("filterbar-disabled");
    expectNoQmlWarnings();
}

TEST(FilterBar, TypingWritesTheSearchAtEveryKeystrokeAndReachesNoShortcut)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    // The catcher is added beside the bar, in the same scene. It counts the keys that reach it and
    // accepts them, so its counter tells whether a key typed in the search field leaked out.
    ViewWindow view(model, barView + QStringLiteral(R"(
        KeyboardInput {
            objectName: "catcher"
            property int seen: 0
            capturing: false
            onInput: (event) => { seen++; event.accepted = true }
        })"), 1100, 90);
    // The window's catcher is live: a key outside any text input reaches it.
    view.item("catcher")->forceActiveFocus();
    QTest::keyClick(view.window(), 'd');
    // This count of one is the baseline: it must be unchanged after the three letters are typed,
    // and it proves that the catcher really works.
    EXPECT_EQ(view.object("catcher")->property("seen").toInt(), 1);

    // The spy starts after the stray 'd' and before the typing. The letters d, s and c then give
    // three writes, "d", "ds" and "dsc"; a field that wrote only when editing finished would give
    // fewer.
    QSignalSpy writes(&model, &LibraryModel::searchChanged);
    view.click(view.item("searchField"));
    QQuickItem* focused = view.window()->activeFocusItem();
    ASSERT_TRUE(focused);
    // The window's event catcher yields while a text input has the focus.
    EXPECT_TRUE(focused->inherits("QQuickTextInput"));
    for (char key : std::string("dsc"))
        QTest::keyClick(view.window(), key);
    EXPECT_EQ(model.search(), "dsc");
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(view.object("catcher")->property("seen").toInt(), 1);
    QTest::keyClick(view.window(), Qt::Key_Backspace);
    EXPECT_EQ(model.search(), "ds");
    // A write from elsewhere (the other window, "Borrar filtros") shows in the field.
    model.setSearch(QStringLiteral("nef"));
    // The user has already edited the field by now, so this also shows that typing does not cut it
    // off from later changes in the model.
    EXPECT_EQ(view.item("searchField")->property("text").toString(), "nef");
    expectNoQmlWarnings();
}

TEST(FilterBar, FilterButtonsWriteTheModel)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    ViewWindow view(model, barView, 1100, 90);

    QSignalSpy ratingWrites(&model, &LibraryModel::minimumRatingChanged);
    view.click(view.item("ratingFilter3"));
    EXPECT_EQ(model.minimumRating(), 3);
    view.click(view.item("ratingFilter3")); // the highlighted one writes again
    EXPECT_EQ(model.minimumRating(), 3);
    // The second click leaves the value at 3 but still signals, so the setter does not drop equal
    // values. Two clicks therefore count as two writes.
    EXPECT_EQ(ratingWrites.count(), 2);
    EXPECT_EQ(view.item("ratingFilter3")->property("text").toString(), "3★");
    EXPECT_EQ(view.item("ratingFilter0")->property("text").toString(), "Todas");

    view.click(view.item("labelFilter_red"));
    EXPECT_EQ(model.labelFilter(), SessionLabel::red);
    // Filtering by `none` is a real filter and differs from having no filter, which is an empty
    // optional. That is why the first click must give SessionLabel::none and the second an empty
    // value.
    view.click(view.item("labelFilter_none"));
    EXPECT_EQ(model.labelFilter(), SessionLabel::none);
    view.click(view.item("labelFilter_none")); // the ringed dot toggles off
    EXPECT_FALSE(model.labelFilter());
    view.click(view.item("labelFilter_blue"));
    view.click(view.item("allColours"));
    EXPECT_FALSE(model.labelFilter());

    view.click(view.item("directionButton"));
    EXPECT_TRUE(model.descending());
    EXPECT_EQ(view.item("directionButton")->property("text").toString(), "↓");
    // The order is written through the model here, not by a click, to check that the picker
    // follows it. PhotoOrder::size must stay the entry at index 3.
    model.setPhotoOrder(PhotoOrder::size);
    EXPECT_EQ(view.item("orderPicker")->property("currentIndex").toInt(), 3);

    // "Borrar filtros" resets the four filters and keeps the order, direction and dates.
    model.setMinimumRating(2);
    model.setLabelFilter(SessionLabel::green);
    model.setSearch(QStringLiteral("dsc"));
    model.setTimeEnabled(true);
    model.setTimeFrom(1000);
    EXPECT_EQ(view.item("dateButton")->property("text").toString(), "Fecha · activa");
    view.click(view.item("clearFilters"));
    EXPECT_EQ(model.minimumRating(), 0);
    EXPECT_FALSE(model.labelFilter());
    EXPECT_EQ(model.search(), "");
    EXPECT_FALSE(model.timeEnabled());
    EXPECT_EQ(model.photoOrder(), PhotoOrder::size);
    EXPECT_TRUE(model.descending());
    EXPECT_EQ(model.timeFrom(), 1000);
    EXPECT_EQ(view.item("dateButton")->property("text").toString(), "Fecha");

    view.click(view.item("autoSave"));
    EXPECT_FALSE(model.autoSave());
    expectNoQmlWarnings();
}

TEST(FilterBar, InformationButtonTogglesTheXmpStatusPopover)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    ViewWindow view(model, barView, 1100, 260);
    model.setMetadataStatus(QStringLiteral("Guardado DSC_0001.xmp • RAW intacto"));
    QObject* popover = view.object("statusPopover");
    ASSERT_TRUE(popover);
    view.click(view.item("infoButton"));
    // A popup reports `opened` only once its opening has finished, so the test waits instead of
    // reading the property right after the click.
    KESTRANE_WAIT(popover->property("opened").toBool());
    EXPECT_TRUE(view.item("bar")->property("showMetadataStatus").toBool());
    EXPECT_EQ(popover->property("width").toReal(), 350);
    view.grab("filterbar-status");
    view.click(view.item("infoButton"));
    KESTRANE_WAIT(!popover->property("opened").toBool());
    EXPECT_FALSE(view.item("bar")->property("showMetadataStatus").toBool());
    // Open, it holds the keys; Escape closes it.
    view.click(view.item("infoButton"));
    // This wait is an assertion because Escape sent to a popover that never opened would prove
    // nothing. Each wait gives up after 2000 milliseconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->property("opened").toBool(); }, 2000));
    QTest::keyClick(view.window(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover->property("opened").toBool(); }, 2000));
    // Escape closes the popover without going through the button, so the bar's own flag has to
    // follow it.
    EXPECT_FALSE(view.item("bar")->property("showMetadataStatus").toBool());
    expectNoQmlWarnings();
}

TEST(FilterBar, NarrowWindowScrollsTheFirstRowSideways)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    ViewWindow view(model, barView, 520, 90);
    QQuickItem* row = view.item("filterFirstRow");
    // Content wider than the row itself is what makes sideways scrolling possible; at 520 points
    // the controls must overflow and not be squeezed to fit.
    EXPECT_GT(QQmlProperty::read(row, "contentWidth").toReal(), row->width());
    view.grab("filterbar-narrow");
    expectNoQmlWarnings();
}

int main(int argc, char** argv) { return runPanelTests(argc, argv); }
