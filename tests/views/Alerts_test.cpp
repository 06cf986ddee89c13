// The folder-error and XMP-conflict alerts: shown while their property is set, closed in every
// window by one answer, and emptying the property only while it still holds what they showed.
#include "PanelsHarness.h"

#include "LibraryFakesExtra.h"
#include "views/AlertDismissal.h"

#include <QSignalSpy>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// Each window built from this text gets its own pair of alerts, and both pairs follow the same
// model.
const QString alerts = QStringLiteral(R"(
    FolderErrorAlert { objectName: "folderAlert"; library: testLibrary }
    ConflictAlert { objectName: "conflictAlert"; library: testLibrary }
)");

// Qt Quick reports "opened" only once the enter transition has ended, so callers wait for it. The
// name must exist in the window, as the lookup is not checked for null.
bool isOpen(const ViewWindow& view, const char* name) { return view.object(name)->property("opened").toBool(); }

const std::filesystem::path photo = "/photos/DSC_0001.NEF";
const QString conflictText = QStringLiteral("DSC_0001.xmp cambió fuera de Kestrane. Carga o combina antes de guardar.");

} // namespace

TEST(Alerts, FolderErrorShowsTheTextAndAcceptClosesItInBothWindows)
{
    // Declaration order matters: locals are destroyed in reverse, so the windows go before the
    // model they show, and the model before its fakes.
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    ViewWindow main(model, alerts, 800, 500);
    ViewWindow preview(model, alerts, 600, 400);
    EXPECT_FALSE(isOpen(main, "folderAlert"));

    model.setFolderError(QStringLiteral("Carpeta no disponible o ilegible: /media/tarjeta"));
    KESTRANE_WAIT(isOpen(main, "folderAlert") && isOpen(preview, "folderAlert"));
    EXPECT_EQ(main.item("folderErrorMessage")->property("text").toString(),
              "Carpeta no disponible o ilegible: /media/tarjeta");
    const QImage grab = main.grab("alert-folder");
    // The dimmed window behind a modal dialog is darker than the dialog's own background.
    QQuickItem* message = main.item("folderErrorMessage");
    // Eight pixels up and left of the message lies the dialog's padding, so no letter is sampled.
    const QColor dialog = ViewWindow::pixelAt(grab, message, QPointF(-8, -8));
    // A corner the dialog does not cover. Undimmed, its red would be 0.105 * 255, about 27, and
    // would fail the limit of 20 below.
    const QColor behind = grab.pixelColor(5, 5);
    EXPECT_GT(dialog.lightness(), behind.lightness());
    // The window behind is dimmed below its own background colour (0.105, 0.11, 0.12).
    EXPECT_LT(behind.red(), 20);

    // Created after the error was set, so it counts the clearing alone. One signal shows that the
    // second window's closing did not write again.
    QSignalSpy writes(&model, &LibraryModel::folderErrorChanged);
    main.click(main.item("folderErrorAccept"));
    EXPECT_FALSE(model.folderError());
    EXPECT_EQ(writes.count(), 1);
    KESTRANE_WAIT(!isOpen(main, "folderAlert") && !isOpen(preview, "folderAlert"));
    expectNoQmlWarnings();
}

TEST(Alerts, ConflictAnswersEachCloseTheAlertAndEmptyTheConflictOnce)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    ViewWindow view(model, alerts, 800, 500);

    PhotoTable<XMPPatch> pending;
    pending[photo] = XMPPatch{4, std::nullopt};
    const struct {
        const char* button;
        std::size_t reads; // the outside sidecar is read only when an answer asks for it
    } answers[] = {{"conflictLoad", 1}, {"conflictMerge", 1}, {"conflictCancel", 0}, {"escape", 0}};
    for (const auto& answer : answers) {
        const char* button = answer.button;
        SCOPED_TRACE(button);
        // The fake's count runs on through the whole loop, so each round compares against its own
        // start: the merge round goes from 1 to 2, a difference of 1.
        const std::size_t readsBefore = fakes.sidecars->singleReads.count();
        // Set again for every round, because loading discards the pending edit and the cancel and
        // Escape rounds check that it is still there.
        model.setDirty(pending);
        model.setMetadataStatus(conflictText);
        // Set last, since this is what opens the alert: the text and the pending edit are already
        // in place by then.
        model.setConflictURL(photo);
        KESTRANE_WAIT(isOpen(view, "conflictAlert"));
        EXPECT_EQ(view.item("conflictMessage")->property("text").toString(),
                  conflictText + "\nCombinar aplica únicamente los campos que editaste. Cargar descarta tus cambios "
                                 "pendientes de esta foto.");
        if (std::string(button) == "conflictLoad")
            view.grab("alert-conflict");
        QSignalSpy writes(&model, &LibraryModel::conflictURLChanged);
        if (std::string(button) == "escape") {
            // Return answers nothing: the first button throws the pending edit away, and a
            // Return meant for the photos behind must not choose it.
            QTest::keyClick(view.window(), Qt::Key_Return);
            // Gives the key press time to act; checked at once, an alert about to close could
            // still look open.
            settle();
            EXPECT_TRUE(isOpen(view, "conflictAlert"));
            EXPECT_EQ(writes.count(), 0);
            QTest::keyClick(view.window(), Qt::Key_Escape);
        } else
            view.click(view.item(button));
        KESTRANE_WAIT(!isOpen(view, "conflictAlert"));
        EXPECT_FALSE(model.conflictURL());
        EXPECT_EQ(writes.count(), 1);
        // A read started late must show up before the count, or the rounds expecting 0 would pass
        // too early.
        settle();
        EXPECT_EQ(fakes.sidecars->singleReads.count() - readsBefore, answer.reads);
        if (answer.reads == 0)
            EXPECT_EQ(model.dirty().count(photo), 1u); // the edit stays pending
        else
            fakes.sidecars->singleReads.answerNext(Result<XMPSnapshot>(sidecarOf(photo, 2)));
        // Lets the answered read finish, so that its result cannot land on the state the next
        // round sets up.
        settle();
    }
    expectNoQmlWarnings();
}

TEST(Alerts, ClosingEmptiesOnlyTheValueItWasOpenedFor)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    AlertDismissal dismissal;

    // The model holds "B" while the closing alert showed "A": the newer error has not been seen
    // yet and must stay.
    model.setFolderError(QStringLiteral("B"));
    dismissal.dismissFolderError(&model, QStringLiteral("A"));
    EXPECT_EQ(model.folderError(), QStringLiteral("B"));
    dismissal.dismissFolderError(&model, QStringLiteral("B"));
    EXPECT_FALSE(model.folderError());

    model.setConflictURL(std::filesystem::path("/photos/DSC_0002.NEF"));
    // The same rule for conflicts, compared by path: closing the alert for DSC_0001 leaves the
    // conflict of DSC_0002 in place.
    dismissal.dismissConflict(&model, QString::fromStdString(photo.string()));
    EXPECT_TRUE(model.conflictURL());
    dismissal.dismissConflict(&model, QStringLiteral("/photos/DSC_0002.NEF"));
    EXPECT_FALSE(model.conflictURL());
    // A missing model must be tolerated; the check is simply that the call returns.
    dismissal.dismissConflict(nullptr, QString());
}

int main(int argc, char** argv) { return runPanelTests(argc, argv); }
