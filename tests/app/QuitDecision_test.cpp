// The quit decision, as a table of model states and answers, through a scripted alert presenter
// and a save pass of the test's own.
#include "AppTestSupport.h"
#include "LibraryFakes.h"

#include "library/LibraryModel.h"
#include "shell/KestraneDelegate.h"

#include <QApplication>
#include <QCoroTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;

namespace {

// Each test puts a LibraryModel into a state through its setters, asks a KestraneDelegate whether
// the application may terminate, then compares the reply, the alerts shown and the save passes
// started. The delegate owns its alert presenter, so what was shown is read back from an AlertLog
// that the test keeps and the presenter only refers to. Save passes are small coroutines that
// suspend for a millisecond and then change the model or leave it as it is. A quit that waits for
// a pass is answered through a callback, which needs a running event loop.
struct AlertLog {
    int busyShown = 0;
    int saveAsked = 0;
    QString message;
    QString informative;
};

class ScriptedAlerts final : public QuitAlerts {
public:
    ScriptedAlerts(AlertLog& log, QuitChoice answer, std::function<void()> whileShown = {})
        : m_log(log), m_answer(answer), m_whileShown(std::move(whileShown))
    {
    }
    void showBusy(const QString& message) override
    {
        ++m_log.busyShown;
        m_log.message = message;
    }
    // The log is written and the callback runs before the answer is returned, so whatever the
    // callback changes in the model is already in place when the delegate reads the choice.
    QuitChoice askToSave(const QString& message, const QString& informative) override
    {
        ++m_log.saveAsked;
        m_log.message = message;
        m_log.informative = informative;
        // The callback is empty by default, and calling an empty std::function throws.
        if (m_whileShown)
            m_whileShown();
        return m_answer;
    }

private:
    // A reference, so the log has to be declared before the delegate that owns this presenter.
    AlertLog& m_log;
    QuitChoice m_answer;
    std::function<void()> m_whileShown;
};

// The keys run from DSC_0 to DSC_(count-1), and a count of 0 gives the empty table of the "nothing
// pending" row. refusedSidecars() builds the same paths; if the two patterns drifted apart, a
// refusal would match no pending photo.
PhotoTable<XMPPatch> pendingEdits(int count)
{
    PhotoTable<XMPPatch> dirty;
    for (int i = 0; i < count; ++i)
        dirty[PhotoID("/photos/DSC_" + std::to_string(i) + ".NEF")] = XMPPatch{3, std::nullopt};
    return dirty;
}

// Save passes as the model's would end.
QCoro::Task<> savesEverything(LibraryModel* library)
{
    // The suspension lets applicationShouldTerminate() return before the pass ends, so the test
    // can tell an answer given later from one given inside the call.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    library->setDirty({});
}
QCoro::Task<> savesNothing(LibraryModel*)
{
    // What the pass does while the folder's sidecars are still read, or another save runs.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
}
QCoro::Task<> savesWhatCanBeSaved(LibraryModel* library)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // The kept edits go into a second table because dirty() is being iterated. With 3 pending and
    // DSC_0 refused, DSC_0 alone is left.
    PhotoTable<XMPPatch> left;
    for (const auto& [photo, edit] : library->dirty())
        if (library->editCannotBeSaved(photo))
            left.emplace(photo, edit);
    library->setDirty(left);
}
QCoro::Task<> savesWhileATransferStarts(LibraryModel* library)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // The transfer is switched on before the edits are cleared, so the model is at no moment both
    // idle and without edits. As nothing is left unsaved, a refusal can come only from the
    // transfer.
    library->setTransferBusy(true);
    library->setDirty({});
}

// Rows with none expect that no pass starts at all; nothing is a pass that runs and leaves the
// edits as they were.
enum class Pass { none, everything, savable, nothing, transferStarts };

struct QuitCase {
    const char* name;
    bool transferBusy;
    bool isSaving;
    int pending;
    QuitChoice answer;
    Pass pass;
    TerminateReply reply;
    int busyAlerts;
    int saveAlerts;
    // Compared only when the reply is later; rows decided at once leave it empty.
    std::optional<bool> laterAnswer;
    int unsavable = 0; // of the pending photos, those whose sidecar could not be read
};

// The first `count` photos of pendingEdits() as photos whose sidecar the preparation refused.
PhotoTable<QString> refusedSidecars(int count)
{
    PhotoTable<QString> errors;
    for (int i = 0; i < count; ++i)
        errors[PhotoID("/photos/DSC_" + std::to_string(i) + ".NEF")] = QStringLiteral("XMP ambiguo");
    return errors;
}

class QuitDecision : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitDecision, AnswersAsTheStateAndTheUserSay)
{
    const QuitCase& c = GetParam();
    // Declared before the model, which works on these services, so that it is destroyed after it.
    kestrane::testing::FakeLibrary fakes;
    LibraryModel library(fakes.services(), false);
    library.setTransferBusy(c.transferBusy);
    library.setIsSaving(c.isSaving);
    library.setDirty(pendingEdits(c.pending));
    library.setMetadataErrors(refusedSidecars(c.unsavable));

    int passes = 0;
    AlertLog log;
    // A plain function that returns another coroutine's task, not a coroutine itself. A coroutine
    // lambda would reach its captures through the closure object after each suspension, so that
    // object would have to outlive the pass.
    KestraneDelegate::SavePass pass = [&passes, kind = c.pass](LibraryModel& model) -> QCoro::Task<> {
        ++passes;
        switch (kind) {
        case Pass::everything: return savesEverything(&model);
        case Pass::savable: return savesWhatCanBeSaved(&model);
        case Pass::transferStarts: return savesWhileATransferStarts(&model);
        default: return savesNothing(&model);
        }
    };
    KestraneDelegate delegate(std::make_unique<ScriptedAlerts>(log, c.answer), pass);
    delegate.setLibrary(&library);

    // Three states: empty while no answer has come, then true or false.
    std::optional<bool> later;
    const TerminateReply reply = delegate.applicationShouldTerminate([&later](bool quit) { later = quit; });
    EXPECT_EQ(reply, c.reply) << c.name;
    EXPECT_EQ(log.busyShown, c.busyAlerts) << c.name;
    EXPECT_EQ(log.saveAsked, c.saveAlerts) << c.name;
    if (c.reply == TerminateReply::later) {
        // Tests whether the optional holds a value, not the value itself: an early answer of false
        // would fail here too.
        EXPECT_FALSE(later) << "answered from inside the decision";
        // The wait runs the event loop that the pass's timer needs, and it stops as soon as an
        // answer is there.
        EXPECT_TRUE(QTest::qWaitFor([&] { return later.has_value(); }, 5000)) << c.name;
        EXPECT_EQ(later, c.laterAnswer) << c.name;
        EXPECT_EQ(passes, 1);
    } else {
        // Time for a pass or an answer started by mistake to show up before the two checks below.
        QTest::qWait(5);
        EXPECT_FALSE(later) << c.name;
        EXPECT_EQ(passes, 0) << c.name;
    }
}

// The last two rows differ by one refusal. With 2 pending and 2 refused, a pass that saves nothing
// still ends in true, since waiting would save no more. With 1 refused, DSC_1 could still be
// saved, so the answer is false. Test names may not hold spaces or commas, so rows are called
// case0 to case10 and the readable name goes into the failure messages.
INSTANTIATE_TEST_SUITE_P(
    Table, QuitDecision,
    ::testing::Values(
        QuitCase{"nothing pending", false, false, 0, QuitChoice::cancel, Pass::none, TerminateReply::now, 0, 0, {}},
        QuitCase{"transfer running", true, false, 3, QuitChoice::saveAndQuit, Pass::none, TerminateReply::cancel, 1, 0, {}},
        QuitCase{"save running", false, true, 0, QuitChoice::saveAndQuit, Pass::none, TerminateReply::cancel, 1, 0, {}},
        QuitCase{"pending, cancel", false, false, 3, QuitChoice::cancel, Pass::none, TerminateReply::cancel, 0, 1, {}},
        QuitCase{"pending, discard", false, false, 3, QuitChoice::discardAndQuit, Pass::none, TerminateReply::now, 0, 1, {}},
        QuitCase{"pending, save", false, false, 3, QuitChoice::saveAndQuit, Pass::everything, TerminateReply::later, 0, 1, true},
        QuitCase{"save that saves nothing (scan still running)", false, false, 2, QuitChoice::saveAndQuit,
                 Pass::nothing, TerminateReply::later, 0, 1, false},
        QuitCase{"transfer starting during the save pass", false, false, 1, QuitChoice::saveAndQuit,
                 Pass::transferStarts, TerminateReply::later, 0, 1, false},
        QuitCase{"save leaves only edits that cannot be saved", false, false, 3, QuitChoice::saveAndQuit,
                 Pass::savable, TerminateReply::later, 0, 1, true, 1},
        QuitCase{"only edits that cannot be saved", false, false, 2, QuitChoice::saveAndQuit, Pass::nothing,
                 TerminateReply::later, 0, 1, true, 2},
        QuitCase{"one that cannot be saved beside one the save left", false, false, 2, QuitChoice::saveAndQuit,
                 Pass::nothing, TerminateReply::later, 0, 1, false, 1}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return "case" + std::to_string(info.index); });

TEST(QuitDecisionTexts, ThePendingQuestionNamesTheCount)
{
    kestrane::testing::FakeLibrary fakes;
    LibraryModel library(fakes.services(), false);
    library.setDirty(pendingEdits(3));
    AlertLog log;
    KestraneDelegate delegate(std::make_unique<ScriptedAlerts>(log, QuitChoice::cancel));
    delegate.setLibrary(&library);
    delegate.applicationShouldTerminate({});
    EXPECT_EQ(log.message, "¿Guardar los cambios XMP pendientes?");
    EXPECT_EQ(log.informative,
              "Hay 3 fotos NEF con estrellas o colores sin guardar. Las valoraciones JPEG solo duran esta sesión.");
    // The dirty table is untouched, so the total stays at 3 and the 2 refused photos are counted
    // within it.
    library.setMetadataErrors(refusedSidecars(2));
    delegate.applicationShouldTerminate({});
    EXPECT_EQ(log.informative,
              "Hay 3 fotos NEF con estrellas o colores sin guardar. Las valoraciones JPEG solo duran esta sesión. No se "
              "pueden guardar 2 de ellas porque su archivo XMP no es utilizable: sus cambios solo duran esta sesión.");

    // The edits are still pending, yet the busy message takes the place of the question: running
    // work is looked at first.
    library.setTransferBusy(true);
    delegate.applicationShouldTerminate({});
    EXPECT_EQ(log.message, "Espera a que termine la operación de archivos.");
}

TEST(QuitDecisionTexts, NoModelQuitsAtOnce)
{
    AlertLog log;
    KestraneDelegate delegate(std::make_unique<ScriptedAlerts>(log, QuitChoice::cancel));
    EXPECT_EQ(delegate.applicationShouldTerminate({}), TerminateReply::now);
    {
        // The inner block destroys the model while the delegate lives on.
        kestrane::testing::FakeLibrary fakes;
        LibraryModel library(fakes.services(), false);
        delegate.setLibrary(&library);
    }
    // Held weakly: a model that is gone is no model.
    EXPECT_EQ(delegate.library(), nullptr);
    EXPECT_EQ(delegate.applicationShouldTerminate({}), TerminateReply::now);
}

TEST(QuitDecisionTexts, WorkThatStartsWhileTheQuestionIsShownRefusesTheQuit)
{
    // The alert runs a nested event loop: an auto-save may start while the user reads it.
    kestrane::testing::FakeLibrary fakes;
    LibraryModel library(fakes.services(), false);
    library.setDirty(pendingEdits(2));
    // Both answers that would let the application quit have to be refused; cancel would refuse by
    // itself.
    for (QuitChoice answer : {QuitChoice::discardAndQuit, QuitChoice::saveAndQuit}) {
        // The first turn leaves the shared model saving. Without this reset the second would be
        // refused before its question was shown.
        library.setIsSaving(false);
        AlertLog log;
        int passes = 0;
        KestraneDelegate delegate(std::make_unique<ScriptedAlerts>(log, answer, [&] { library.setIsSaving(true); }),
                                  [&passes](LibraryModel& model) {
                                      ++passes;
                                      return savesEverything(&model);
                                  });
        std::vector<bool> holds;
        delegate.setAutoSaveHold([&holds](LibraryModel&, bool hold) { holds.push_back(hold); });
        delegate.setLibrary(&library);
        EXPECT_EQ(delegate.applicationShouldTerminate({}), TerminateReply::cancel);
        EXPECT_EQ(log.busyShown, 1);
        EXPECT_EQ(passes, 0);
        // One hold and its release, in that order: a refused quit also has to let auto-saves run
        // again.
        EXPECT_EQ(holds, (std::vector<bool>{true, false}));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Timers and waits in the tests need the application object, so it comes before them.
    QApplication application(argc, argv);
    kestrane::testing::isolateSettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
