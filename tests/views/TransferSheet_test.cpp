// The transfer confirmation sheet: the plan's title, rows and sizes with plain numbers, the move
// note, a new plan replacing the content, and cancelling or closing dropping only its own plan.
#include "PanelsHarness.h"

#include "views/TransferPlanModel.h"

#include <QSignalSpy>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// Publishes transfer plans on a real LibraryModel with fake services and checks the sheet that
// opens for them. A plan set on the model opens the sheet and fills its title, rows and buttons;
// cancelling, Escape or confirming clears it from the model again. The fake transfer service
// records executions, which shows whether a transfer was really started. In each test the fakes
// come first, then the model, then the view, so they are destroyed in the opposite order and the
// view goes before the model it shows.
const QString sheetView = QStringLiteral(R"(TransferSheet { objectName: "sheet"; library: testLibrary })");

// Builds a plan without touching the disk. Names are padded to five digits, so index 0 gives
// DSC_00000.NEF and 12344 gives DSC_12344.NEF, and sizes grow by one byte per file.
TransferPlan planOf(TransferKind kind, int files)
{
    TransferPlan plan;
    // A fresh id per call keeps two plans apart even when kind and file count are the same, which
    // the dismissal by id depends on.
    plan.id = QUuid::createUuid();
    plan.kind = kind;
    plan.destination = "/media/disco/selección";
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DSC_%05d.NEF", i);
        TransferItem item;
        item.source = std::filesystem::path("/photos") / name;
        item.destination = plan.destination / name;
        item.bytes = 2500000 + i;
        plan.items.push_back(item);
    }
    return plan;
}

bool isOpen(const ViewWindow& view) { return view.object("sheet")->property("opened").toBool(); }
// The item must exist, as the result of the lookup is used without a null check.
QString text(const ViewWindow& view, const char* name) { return view.item(name)->property("text").toString(); }

} // namespace

TEST(TransferSheet, ShowsThePlanWithPlainCountsAndTheFilledConfirmButton)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    ViewWindow view(model, sheetView, 800, 700);
    // Five digits, so a thousands separator in the title would make the comparison fail.
    model.setTransferPlan(planOf(TransferKind::copy, 12345));
    KESTRANE_WAIT(isOpen(view));

    EXPECT_EQ(text(view, "transferTitle"), "Copiar 12345 archivos?");
    EXPECT_EQ(text(view, "transferDestination"), "Destino: /media/disco/selección");
    EXPECT_EQ(view.item("transferRows")->property("count").toInt(), 12345);
    EXPECT_FALSE(view.item("transferRecoveryNote")->isVisible());
    EXPECT_EQ(text(view, "transferConfirm"), "Copiar archivos");
    // The sheet's panel is two levels above its title, so a change in that nesting breaks this
    // lookup.
    QQuickItem* sheet = view.item("transferTitle")->parentItem()->parentItem();
    EXPECT_EQ(sheet->width(), 660);
    EXPECT_EQ(sheet->height(), 530);

    const QImage grab = view.grab("transfer-copy");
    QQuickItem* confirm = view.item("transferConfirm");
    // Probes 4 units from the left edge at half height, to hit the button's fill and not its
    // centred text.
    const QColor fill = ViewWindow::pixelAt(grab, confirm, QPointF(4, confirm->height() / 2));
    EXPECT_GT(fill.red(), 200);
    // Red must clearly exceed blue: 230 against 60 passes, while a white or grey button fails
    // because its channels are equal.
    EXPECT_GT(fill.red(), fill.blue() + 80);
    expectNoQmlWarnings();
}

TEST(TransferSheet, ANewPlanReplacesTheContentAndCancelDropsOnlyItsOwnPlan)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    ViewWindow view(model, sheetView, 800, 700);
    const TransferPlan first = planOf(TransferKind::copy, 3);
    model.setTransferPlan(first);
    KESTRANE_WAIT(isOpen(view));
    EXPECT_EQ(text(view, "transferTitle"), "Copiar 3 archivos?");

    const TransferPlan second = planOf(TransferKind::move, 1);
    model.setTransferPlan(second);
    // Checked without waiting, because replacing the plan must not close the sheet even for a
    // moment.
    EXPECT_TRUE(isOpen(view));
    EXPECT_EQ(text(view, "transferTitle"), "Mover 1 archivos?");
    EXPECT_EQ(text(view, "transferConfirm"), "Mover archivos");
    EXPECT_TRUE(view.item("transferRecoveryNote")->isVisible());
    EXPECT_EQ(view.item("transferRows")->property("count").toInt(), 1);
    view.grab("transfer-move");

    // A late dismissal of the first plan leaves the second in place.
    auto* plans = view.window()->findChild<TransferPlanModel*>("transferPlanModel");
    ASSERT_TRUE(plans);
    // The id belongs to the replaced plan, so the call must not clear the current one.
    plans->dismiss(first.idText());
    EXPECT_EQ(model.transferPlan(), second);

    // Created after both plans were published, so it counts only the write caused by the cancel
    // click.
    QSignalSpy writes(&model, &LibraryModel::transferPlanChanged);
    view.click(view.item("transferCancel"));
    EXPECT_FALSE(model.transferPlan());
    EXPECT_EQ(writes.count(), 1);
    KESTRANE_WAIT(!isOpen(view));
    EXPECT_EQ(fakes.transfers->executions.count(), 0u);
    expectNoQmlWarnings();
}

TEST(TransferSheet, ClosingWithoutAButtonDropsThePlanAndTransfersNothing)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    ViewWindow view(model, sheetView, 800, 700);
    model.setTransferPlan(planOf(TransferKind::move, 2));
    KESTRANE_WAIT(isOpen(view));
    QTest::keyClick(view.window(), Qt::Key_Escape);
    KESTRANE_WAIT(!isOpen(view));
    EXPECT_FALSE(model.transferPlan());
    EXPECT_EQ(fakes.transfers->executions.count(), 0u);

    // An equal re-publish keeps the rows (no reset); a plan coming back opens the sheet again.
    const TransferPlan plan = planOf(TransferKind::copy, 5);
    model.setTransferPlan(plan);
    KESTRANE_WAIT(isOpen(view));
    auto* plans = view.window()->findChild<TransferPlanModel*>("transferPlanModel");
    // Attached once the sheet is open, so the reset from first filling the rows is not counted. A
    // reset on an equal plan would make the list rebuild its rows.
    QSignalSpy resets(plans, &QAbstractItemModel::modelReset);
    model.setTransferPlan(plan);
    EXPECT_EQ(resets.count(), 0);
    expectNoQmlWarnings();
}

TEST(TransferSheet, ConfirmHandsThePlanToTheModelWhichClosesTheSheet)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    ViewWindow view(model, sheetView, 800, 700);
    const TransferPlan plan = planOf(TransferKind::copy, 2);
    model.setTransferPlan(plan);
    KESTRANE_WAIT(isOpen(view));
    view.click(view.item("transferConfirm"));
    KESTRANE_WAIT(!isOpen(view));
    EXPECT_FALSE(model.transferPlan());
    // The execution may reach the service after the sheet has closed, so it is waited for. ASSERT
    // guards the access to the first recorded call below.
    ASSERT_TRUE(waitUntil([&] { return fakes.transfers->executions.count() == 1; }));
    EXPECT_EQ(std::get<0>(fakes.transfers->executions.at(0).args), plan);
    expectNoQmlWarnings();
}

int main(int argc, char** argv) { return runPanelTests(argc, argv); }
