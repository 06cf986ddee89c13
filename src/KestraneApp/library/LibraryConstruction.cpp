// Construction of the model and of the collaborators it owns for the whole run (the shortcut store
// and the navigator model), kept apart so that their headers stay out of LibraryModel.h.
#include "library/LibraryModel.h"

#include "library/VisiblePhotosModel.h"
#include "navigator/NavigatorModel.h"
#include "shortcuts/ShortcutStore.h"

#include <QDateTime>

namespace kestrane::app {


LibraryModel::LibraryModel(PreviewLoading& previewService, bool persistSettings, QObject* parent)
    : LibraryModel(realLibraryServices(previewService), persistSettings, parent)
{
}

LibraryModel::LibraryModel(LibraryServices services, bool persistSettings, QObject* parent)
    : FolderOpening(parent), m_services(std::move(services))
{
    initialise(persistSettings);
}

void LibraryModel::initialise(bool persistSettings)
{
    // Capture times are the camera's wall clock read as UTC, so the window's end defaults to the
    // wall clock read the same way: the real "now" would hide the last hours east of Greenwich.
    const double now = m_services.clock ? m_services.clock() : double(QDateTime::currentSecsSinceEpoch());
    const int utcOffset = QDateTime::fromSecsSinceEpoch(qint64(now)).offsetFromUtc();
    m_timeFrom = 0;
    m_timeTo = now + utcOffset;
    m_status = initialStatus;
    m_metadataStatus = initialMetadataStatus;
    m_generation = QUuid::createUuid();
    m_previewGeneration = QUuid::createUuid();
    createCollaborators(persistSettings);
    m_visibleModel = std::make_unique<VisiblePhotosModel>(*this);
    m_autosaveTimer.setSingleShot(true);
    m_autosaveTimer.setTimerType(Qt::PreciseTimer);
    m_autosaveTimer.setInterval(350);
    connect(&m_autosaveTimer, &QTimer::timeout, this, &LibraryModel::savePending);
}

void LibraryModel::createCollaborators(bool persistSettings)
{
    m_shortcuts = std::make_unique<ShortcutStore>(persistSettings);
    m_navigator = std::make_unique<NavigatorModel>(persistSettings);
}

// Jobs still running see the model gone at their next check; stopping them lets the ones that
// wait on a cancellable service (the scan's indexer above all) get there without waiting for it.
LibraryModel::~LibraryModel()
{
    if (m_scanJob)
        m_scanJob->request_stop();
    cancelPreviewAndPrefetch();
}

void LibraryModel::recordRecentFolder(const PhotoID& folder)
{
    m_navigator->record(folder);
}

QObject* LibraryModel::shortcutsObject() const { return m_shortcuts.get(); }
QObject* LibraryModel::navigatorObject() const { return m_navigator.get(); }

} // namespace kestrane::app
