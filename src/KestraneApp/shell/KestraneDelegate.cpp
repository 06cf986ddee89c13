#include "shell/KestraneDelegate.h"

#include "library/LibraryModel.h"

#include <QCoroTimer>

namespace kestrane::app {

QString KestraneDelegate::pendingText(int count, int unsavable)
{
    QString text =
        QStringLiteral("Hay %1 fotos NEF con estrellas o colores sin guardar. Las valoraciones JPEG solo duran esta sesión.")
            .arg(QString::number(count));
    if (unsavable > 0)
        text += QStringLiteral(" No se pueden guardar %1 de ellas porque su archivo XMP no es utilizable: sus cambios solo duran esta sesión.")
                    .arg(QString::number(unsavable));
    return text;
}

KestraneDelegate::KestraneDelegate(std::unique_ptr<QuitAlerts> alerts, SavePass savePass, QObject* parent)
    : QObject(parent), m_alerts(std::move(alerts)), m_savePass(std::move(savePass))
{
    if (!m_savePass)
        m_savePass = [](LibraryModel& library) { return library.performSave(); };
}

KestraneDelegate::~KestraneDelegate() = default;

LibraryModel* KestraneDelegate::library() const { return m_library; }
void KestraneDelegate::setLibrary(LibraryModel* library) { m_library = library; }

bool KestraneDelegate::busy(const LibraryModel& library)
{
    return library.transferBusy() || library.isSaving();
}

bool KestraneDelegate::nothingSavableLeft(const LibraryModel& library)
{
    return library.dirtyCount() == library.unsavableEditCount() && !busy(library);
}

TerminateReply KestraneDelegate::refuseWhileBusy()
{
    m_alerts->showBusy(LibraryModel::transferBusyText);
    return TerminateReply::cancel;
}

TerminateReply KestraneDelegate::applicationShouldTerminate(std::function<void(bool)> replyLater)
{
    QPointer<LibraryModel> library = m_library;
    if (!library)
        return TerminateReply::now;
    if (busy(*library))
        return refuseWhileBusy();
    if (library->dirty().empty())
        return TerminateReply::now;

    if (m_autoSaveHold)
        m_autoSaveHold(*library, true);
    const QuitChoice choice =
        m_alerts->askToSave(saveQuestion, pendingText(library->dirtyCount(), library->unsavableEditCount()));
    if (library && m_autoSaveHold)
        m_autoSaveHold(*library, false);

    // The alert ran its own event loop: the model may be gone, or a save or transfer may have
    // started while the user read the question.
    if (!library)
        return choice == QuitChoice::cancel ? TerminateReply::cancel : TerminateReply::now;
    if (choice == QuitChoice::cancel)
        return TerminateReply::cancel;
    if (busy(*library))
        return refuseWhileBusy();
    if (choice == QuitChoice::discardAndQuit)
        return TerminateReply::now;
    saveThenAnswer(library, std::move(replyLater));
    return TerminateReply::later;
}

QCoro::Task<> KestraneDelegate::saveThenAnswer(QPointer<LibraryModel> library, std::function<void(bool)> replyLater)
{
    // The delegate may be gone when the pass returns: the frame keeps its own copy of the pass.
    SavePass savePass = m_savePass;
    // The answer is given after this function has returned `later`, never from inside it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (library)
        co_await savePass(*library);
    const bool quit = !library || nothingSavableLeft(*library);
    if (replyLater)
        replyLater(quit);
}

QCoro::Task<bool> KestraneDelegate::saveForTermination()
{
    QPointer<LibraryModel> library = m_library;
    SavePass savePass = m_savePass;
    // The pass that runs writes only the photos it took at its start, and a pass started now would
    // return at once: wait for its end. Polled, because a coroutine awaiting the model's signal
    // would never resume if the model went meanwhile.
    while (library && library->isSaving())
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (!library)
        co_return true;
    if (library->metadataLoading())
        library->cancelScan();
    co_await savePass(*library);
    co_return !library || (library->dirty().empty() && !busy(*library));
}

void KestraneDelegate::dismissAlerts()
{
    m_alerts->dismiss();
}

} // namespace kestrane::app
