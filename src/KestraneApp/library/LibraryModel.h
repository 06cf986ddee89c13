// LibraryModel: the one model of the application, shared by both photo windows, the menus and the
// quit guard. It holds the whole culling session: the open folder and its tabs, the photos found
// and shown, the selection, the session marks and the pending XMP edits, the large preview, the
// copy or move in progress and every status text the windows show.
//
// Main thread only: every member is read and written there and the model holds no lock. Long work
// (scan, preparation, saves, previews, prefetch, transfers, closing a tab that must save first)
// runs as QCoro jobs started on the main thread; after every await a job checks that the model
// still exists, that it was not cancelled and that its generation token is current before it
// publishes anything.
//
// Published properties: every write, also of an equal value, emits the property's change signal
// and then runs its side effect (the filter and order properties re-run the refilter; a write of
// true to autoSave starts a save pass). C++ callers use the typed accessors; QML reads the
// Q_PROPERTYs (photo paths as display text, folders as folder texts of navigator/FolderText.h,
// tables through lookups) and the visible photos through
// `visibleModel`, a list model that resets only when its content really changes.
//
// Photo identity is the standardized absolute path (records/Paths.h), kept as bytes: every per-photo
// table is keyed by it, never by a display string.
#pragma once

#include "library/LibraryServices.h"
#include "library/PhotoOrder.h"
#include "navigator/FolderOpening.h"

#include "previews/PreviewResult.h"
#include "records/PhotoItem.h"
#include "records/SessionMark.h"
#include "scan/CaptureTime.h"
#include "shortcuts/ActionID.h"
#include "sidecars/XMPSnapshot.h"
#include "transfers/TransferPlan.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrane {
class ShortcutStore;
}

namespace kestrane::app {

class NavigatorModel;
class VisiblePhotosModel;

using PhotoID = std::filesystem::path;
// Photo IDs are standardized paths, so their bytes are their identity: hashing and comparing the
// bytes is exact and much cheaper than the component-wise path hash and comparison, which the
// refilter would otherwise pay for every photo on every keystroke.
struct PhotoIDHash {
    std::size_t operator()(const PhotoID& id) const noexcept { return std::hash<std::string_view>{}(id.native()); }
};
struct PhotoIDEqual {
    bool operator()(const PhotoID& a, const PhotoID& b) const noexcept { return a.native() == b.native(); }
};
template <typename T>
using PhotoTable = std::unordered_map<PhotoID, T, PhotoIDHash, PhotoIDEqual>;
// The position table of the visible photos is rebuilt on every refilter: keyed by the bytes alone
// (one allocation per key instead of a path's component list), looked up with a PhotoID.
struct PhotoKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    std::size_t operator()(const std::string& key) const noexcept { return (*this)(std::string_view(key)); }
    std::size_t operator()(const PhotoID& id) const noexcept { return (*this)(std::string_view(id.native())); }
};
struct PhotoKeyEqual {
    using is_transparent = void;
    static std::string_view bytes(std::string_view key) { return key; }
    static std::string_view bytes(const std::string& key) { return key; }
    static std::string_view bytes(const PhotoID& id) { return id.native(); }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept { return bytes(a) == bytes(b); }
};
using PositionTable = std::unordered_map<std::string, int, PhotoKeyHash, PhotoKeyEqual>;
using PhotoSet = std::unordered_set<PhotoID, PhotoIDHash, PhotoIDEqual>;

// Modifier bits of a click, as the selection reads them (the views map Ctrl to `command`).
enum ClickModifier : unsigned { clickShift = 1u << 0, clickCommand = 1u << 1 };

// The saved view state of a folder that was left.
struct FolderTabState {
    QList<PhotoItem> photos;
    std::optional<PhotoID> selected;
    PhotoSet selection;
    int rating = 0;
    std::optional<SessionLabel> label;
    QString search;
    PhotoOrder order = PhotoOrder::name;
    bool descending = false;
    bool timeEnabled = false;
    double timeFrom = 0;
    double timeTo = 0;
    bool complete = false;
};

// Every security-scoped folder access started by the model. Linux has no such access: the keeper
// records each folder once and always grants.
class FolderAccessService {
public:
    const std::vector<PhotoID>& scopes() const { return m_scopes; }
    // Records the folder unless it is already recorded.
    void start(const PhotoID& folder);

private:
    std::vector<PhotoID> m_scopes;
};

class LibraryModel final : public FolderOpening {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LibraryModel is created once by the application")

    Q_PROPERTY(bool isPreparing READ isPreparing WRITE setIsPreparing NOTIFY isPreparingChanged)
    Q_PROPERTY(bool preparationCancelled READ preparationCancelled WRITE setPreparationCancelled NOTIFY preparationCancelledChanged)
    Q_PROPERTY(int preparationDone READ preparationDone WRITE setPreparationDone NOTIFY preparationDoneChanged)
    Q_PROPERTY(int preparationTotal READ preparationTotal WRITE setPreparationTotal NOTIFY preparationTotalChanged)
    Q_PROPERTY(bool timeEnabled READ timeEnabled WRITE setTimeEnabled NOTIFY timeEnabledChanged)
    Q_PROPERTY(QDateTime timeFrom READ timeFromDate WRITE setTimeFromDate NOTIFY timeFromChanged)
    Q_PROPERTY(QDateTime timeTo READ timeToDate WRITE setTimeToDate NOTIFY timeToChanged)
    Q_PROPERTY(int photoCount READ photoCount NOTIFY photosChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY visiblePhotosChanged)
    Q_PROPERTY(QObject* visibleModel READ visibleModelObject CONSTANT)
    Q_PROPERTY(QString selectedID READ selectedIDText NOTIFY selectedIDChanged)
    Q_PROPERTY(bool isScanning READ isScanning WRITE setIsScanning NOTIFY isScanningChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
    Q_PROPERTY(QString previewError READ previewErrorText NOTIFY previewErrorChanged)
    Q_PROPERTY(bool previewLoading READ previewLoading WRITE setPreviewLoading NOTIFY previewLoadingChanged)
    Q_PROPERTY(QStringList tabs READ tabTexts NOTIFY tabsChanged)
    Q_PROPERTY(QString photoOrder READ photoOrderText WRITE setPhotoOrderText NOTIFY photoOrderChanged)
    Q_PROPERTY(bool descending READ descending WRITE setDescending NOTIFY descendingChanged)
    Q_PROPERTY(QString preparationStatus READ preparationStatus WRITE setPreparationStatus NOTIFY preparationStatusChanged)
    Q_PROPERTY(QString displayedID READ displayedIDText NOTIFY displayedIDChanged)
    Q_PROPERTY(bool showSheet READ showSheet WRITE setShowSheet NOTIFY showSheetChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedIDsChanged)
    Q_PROPERTY(int previewRequest READ previewRequest WRITE setPreviewRequest NOTIFY previewRequestChanged)
    Q_PROPERTY(bool focusEnabled READ focusEnabled WRITE setFocusEnabled NOTIFY focusEnabledChanged)
    Q_PROPERTY(bool focusBlue READ focusBlue WRITE setFocusBlue NOTIFY focusBlueChanged)
    Q_PROPERTY(double focusSensitivity READ focusSensitivity WRITE setFocusSensitivity NOTIFY focusSensitivityChanged)
    Q_PROPERTY(double zoom READ zoom NOTIFY zoomChanged)
    Q_PROPERTY(bool metadataLoading READ metadataLoading WRITE setMetadataLoading NOTIFY metadataLoadingChanged)
    Q_PROPERTY(bool isSaving READ isSaving WRITE setIsSaving NOTIFY isSavingChanged)
    Q_PROPERTY(bool autoSave READ autoSave WRITE setAutoSave NOTIFY autoSaveChanged)
    Q_PROPERTY(int dirtyCount READ dirtyCount NOTIFY dirtyChanged)
    Q_PROPERTY(QString conflictURL READ conflictURLText NOTIFY conflictURLChanged)
    Q_PROPERTY(bool hasTransferPlan READ hasTransferPlan NOTIFY transferPlanChanged)
    Q_PROPERTY(bool transferBusy READ transferBusy WRITE setTransferBusy NOTIFY transferBusyChanged)
    Q_PROPERTY(QString metadataStatus READ metadataStatus WRITE setMetadataStatus NOTIFY metadataStatusChanged)
    Q_PROPERTY(QObject* shortcuts READ shortcutsObject CONSTANT)
    Q_PROPERTY(QObject* navigator READ navigatorObject CONSTANT)
    Q_PROPERTY(int minimumRating READ minimumRating WRITE setMinimumRating NOTIFY minimumRatingChanged)
    Q_PROPERTY(QString labelFilter READ labelFilterText WRITE setLabelFilterText NOTIFY labelFilterChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QString folderError READ folderErrorText WRITE setFolderErrorText NOTIFY folderErrorChanged)
    // Follows both the selected photo and the visible list (a refilter can move the photo).
    Q_PROPERTY(int selectedPosition READ selectedPositionValue NOTIFY selectedPositionChanged)

public:
    static inline const QString initialStatus =
        QStringLiteral("Abre una carpeta para empezar. Los originales se conservan intactos.");
    static inline const QString initialMetadataStatus =
        QStringLiteral("Las estrellas y colores de NEF se guardan en XMP. Los de JPEG solo duran esta sesión.");
    // What refuses work that would change files a running copy or move carries.
    static inline const QString transferBusyText = QStringLiteral("Espera a que termine la operación de archivos.");

    // The application's constructor: the real engine services over `previewService`.
    LibraryModel(PreviewLoading& previewService, bool persistSettings, QObject* parent = nullptr);
    // The injecting constructor of the tests.
    LibraryModel(LibraryServices services, bool persistSettings, QObject* parent = nullptr);
    ~LibraryModel() override;
    LibraryModel(const LibraryModel&) = delete;
    LibraryModel& operator=(const LibraryModel&) = delete;

    // ---- published state, in declaration order -------------------------------------------------
    bool isPreparing() const { return m_isPreparing; }
    void setIsPreparing(bool value);
    bool preparationCancelled() const { return m_preparationCancelled; }
    void setPreparationCancelled(bool value);
    int preparationDone() const { return m_preparationDone; }
    void setPreparationDone(int value);
    int preparationTotal() const { return m_preparationTotal; }
    void setPreparationTotal(int value);
    const PhotoTable<double>& captureDates() const { return m_captureDates; }
    void setCaptureDates(PhotoTable<double> value);
    bool timeEnabled() const { return m_timeEnabled; }
    void setTimeEnabled(bool value);
    double timeFrom() const { return m_timeFrom; } // seconds since 1970 UTC
    void setTimeFrom(double value);
    double timeTo() const { return m_timeTo; }
    void setTimeTo(double value);
    const QList<PhotoItem>& photos() const { return m_photos; }
    void setPhotos(QList<PhotoItem> value);
    const QList<PhotoItem>& visiblePhotos() const { return m_visiblePhotos; }
    void setVisiblePhotos(QList<PhotoItem> value);
    const PhotoTable<SessionMark>& marks() const { return m_marks; }
    void setMarks(PhotoTable<SessionMark> value);
    SessionMark markOf(const PhotoID& photo) const; // the default mark when the table has none
    const std::optional<PhotoID>& selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<PhotoID> value);
    const std::optional<PhotoID>& folder() const override { return m_folder; }
    void setFolder(std::optional<PhotoID> value);
    bool isScanning() const { return m_isScanning; }
    void setIsScanning(bool value);
    const QString& status() const { return m_status; }
    void setStatus(QString value);
    const SharedPreview& preview() const { return m_preview; }
    void setPreview(SharedPreview value);
    const std::optional<QString>& previewError() const { return m_previewError; }
    void setPreviewError(std::optional<QString> value);
    bool previewLoading() const { return m_previewLoading; }
    void setPreviewLoading(bool value);
    const std::vector<PhotoID>& tabs() const { return m_tabs; }
    void setTabs(std::vector<PhotoID> value);
    PhotoOrder photoOrder() const { return m_photoOrder; }
    void setPhotoOrder(PhotoOrder value);
    bool descending() const { return m_descending; }
    void setDescending(bool value);
    const QString& preparationStatus() const { return m_preparationStatus; }
    void setPreparationStatus(QString value);
    const std::optional<PhotoID>& displayedID() const { return m_displayedID; }
    void setDisplayedID(std::optional<PhotoID> value);
    bool showSheet() const { return m_showSheet; }
    void setShowSheet(bool value);
    const PhotoSet& selectedIDs() const { return m_selectedIDs; }
    void setSelectedIDs(PhotoSet value);
    int previewRequest() const { return m_previewRequest; }
    void setPreviewRequest(int value);
    bool focusEnabled() const { return m_focusEnabled; }
    void setFocusEnabled(bool value);
    bool focusBlue() const { return m_focusBlue; }
    void setFocusBlue(bool value);
    double focusSensitivity() const { return m_focusSensitivity; }
    void setFocusSensitivity(double value);
    double zoom() const { return m_zoom; } // written only through setZoom()
    bool metadataLoading() const { return m_metadataLoading; }
    void setMetadataLoading(bool value);
    bool isSaving() const { return m_isSaving; }
    void setIsSaving(bool value);
    bool autoSave() const { return m_autoSave; }
    void setAutoSave(bool value);
    const PhotoTable<XMPPatch>& dirty() const { return m_dirty; }
    void setDirty(PhotoTable<XMPPatch> value);
    const PhotoTable<XMPSnapshot>& snapshots() const { return m_snapshots; }
    void setSnapshots(PhotoTable<XMPSnapshot> value);
    const PhotoTable<QString>& metadataErrors() const { return m_metadataErrors; }
    void setMetadataErrors(PhotoTable<QString> value);
    const std::optional<PhotoID>& conflictURL() const { return m_conflictURL; }
    void setConflictURL(std::optional<PhotoID> value);
    const std::optional<TransferPlan>& transferPlan() const { return m_transferPlan; }
    void setTransferPlan(std::optional<TransferPlan> value);
    Q_INVOKABLE void clearTransferPlan() { setTransferPlan(std::nullopt); }
    bool transferBusy() const { return m_transferBusy; }
    void setTransferBusy(bool value);
    const QString& metadataStatus() const { return m_metadataStatus; }
    void setMetadataStatus(QString value);
    int minimumRating() const { return m_minimumRating; }
    void setMinimumRating(int value);
    const std::optional<SessionLabel>& labelFilter() const { return m_labelFilter; }
    void setLabelFilter(std::optional<SessionLabel> value);
    const QString& search() const { return m_search; }
    void setSearch(QString value);
    const std::optional<QString>& folderError() const { return m_folderError; }
    void setFolderError(std::optional<QString> value);

    // ---- constants ------------------------------------------------------------------------------
    ShortcutStore* shortcuts() const { return m_shortcuts.get(); }
    NavigatorModel* navigator() const { return m_navigator.get(); }
    const FolderAccessService& access() const { return m_access; }
    PreviewLoading& previewService() const { return *m_services.previews; }
    VisiblePhotosModel& visibleModel() const { return *m_visibleModel; }

    // ---- computed -------------------------------------------------------------------------------
    std::optional<PhotoItem> selectedPhoto() const;
    std::optional<int> selectedPosition() const;
    bool gateClosed() const { return m_isPreparing || m_preparationCancelled; }

    // ---- folder tabs ----------------------------------------------------------------------------
    void open(const std::filesystem::path& url) override;
    Q_INVOKABLE void chooseFolder();
    Q_INVOKABLE void reload();
    void closeTab(const std::filesystem::path& url);
    Q_INVOKABLE void openTab(int index);   // the tab strip: tabs()[index]
    Q_INVOKABLE void closeTabAt(int index);

    // ---- scan and preparation -------------------------------------------------------------------
    // The user's stop ("Detener"): a scan or preparation that was running leaves the folder locked
    // (preparationCancelled) until it is scanned again; with nothing running only the flags clear.
    Q_INVOKABLE void cancelScan();
    Q_INVOKABLE void cancelPreparation();

    // ---- selection ------------------------------------------------------------------------------
    void select(std::optional<PhotoID> target);
    void selectClick(const PhotoID& photo, unsigned modifiers);
    Q_INVOKABLE void selectRow(int row);                          // select(visiblePhotos[row])
    Q_INVOKABLE void selectClickRow(int row, unsigned modifiers); // selectClick(visiblePhotos[row], ...)
    Q_INVOKABLE void move(int step);
    Q_INVOKABLE void selectAll();

    // ---- marks, saving, conflicts ---------------------------------------------------------------
    Q_INVOKABLE void setRating(int rating);
    void setLabel(SessionLabel label);
    Q_INVOKABLE void setLabelText(const QString& rawLabel); // a SessionLabel raw value
    Q_INVOKABLE void clearSelectedMarks();
    Q_INVOKABLE void savePending();
    QCoro::Task<> performSave();
    // A pending edit that no save pass can write: the photo's sidecar could not be read and the
    // preparation recorded why (the photo's warning). Such an edit stays pending with its mark for
    // the session; passes go over it without stopping or switching auto-save off.
    bool editCannotBeSaved(const PhotoID& photo) const;
    int unsavableEditCount() const; // pending edits that cannot be saved
    // While held (a quit alert is shown), the auto-save delay does not run; a save that fell due
    // meanwhile is scheduled again when the hold ends.
    void holdAutoSave(bool hold);
    Q_INVOKABLE void resolveConflict(bool merge);

    // ---- previews and zoom ----------------------------------------------------------------------
    Q_INVOKABLE void setZoom(double zoom);

    // ---- copy and move --------------------------------------------------------------------------
    void chooseTransfer(TransferKind kind);
    Q_INVOKABLE void chooseTransferText(const QString& rawKind); // "copy" or "move"
    Q_INVOKABLE void confirmTransfer();

    // ---- dispatcher -----------------------------------------------------------------------------
    void run(ActionID action);
    Q_INVOKABLE void runAction(const QString& rawAction); // an ActionID raw value

    // ---- QML views of the typed state -----------------------------------------------------------
    QDateTime timeFromDate() const;
    void setTimeFromDate(const QDateTime& value);
    QDateTime timeToDate() const;
    void setTimeToDate(const QDateTime& value);
    int photoCount() const { return int(m_photos.size()); }
    int visibleCount() const { return int(m_visiblePhotos.size()); }
    QObject* visibleModelObject() const;
    QString selectedIDText() const;
    bool hasPreview() const { return m_preview != nullptr; }
    QString previewErrorText() const { return m_previewError.value_or(QString()); }
    QStringList tabTexts() const;
    QString photoOrderText() const { return rawValue(m_photoOrder); }
    void setPhotoOrderText(const QString& text);
    QString displayedIDText() const;
    int selectedCount() const { return int(m_selectedIDs.size()); }
    int dirtyCount() const { return int(m_dirty.size()); }
    QString conflictURLText() const;
    bool hasTransferPlan() const { return m_transferPlan.has_value(); }
    QObject* shortcutsObject() const;
    QObject* navigatorObject() const;
    QString labelFilterText() const; // "" for any label, else the raw value
    void setLabelFilterText(const QString& text);
    QString folderErrorText() const { return m_folderError.value_or(QString()); }
    void setFolderErrorText(const QString& text); // "" empties it
    int selectedPositionValue() const { return selectedPosition().value_or(-1); }

signals:
    void isPreparingChanged();
    void preparationCancelledChanged();
    void preparationDoneChanged();
    void preparationTotalChanged();
    void captureDatesChanged();
    void timeEnabledChanged();
    void timeFromChanged();
    void timeToChanged();
    void photosChanged();
    void visiblePhotosChanged();
    void marksChanged();
    void selectedIDChanged();
    void selectedPositionChanged();
    void isScanningChanged();
    void statusChanged();
    void previewChanged();
    void previewErrorChanged();
    void previewLoadingChanged();
    void tabsChanged();
    void photoOrderChanged();
    void descendingChanged();
    void preparationStatusChanged();
    void displayedIDChanged();
    void showSheetChanged();
    void selectedIDsChanged();
    void previewRequestChanged();
    void focusEnabledChanged();
    void focusBlueChanged();
    void focusSensitivityChanged();
    void zoomChanged();
    void metadataLoadingChanged();
    void isSavingChanged();
    void autoSaveChanged();
    void dirtyChanged();
    void snapshotsChanged();
    void metadataErrorsChanged();
    void conflictURLChanged();
    void transferPlanChanged();
    void transferBusyChanged();
    void metadataStatusChanged();
    void minimumRatingChanged();
    void labelFilterChanged();
    void searchChanged();
    void folderErrorChanged();

private:
    void initialise(bool persistSettings);
    void createCollaborators(bool persistSettings);
    void setZoomValue(double value);

    // ---- filtering and ordering -----------------------------------------------------------------
    void applyFilter();
    // Empties visiblePhotos and indices together, so that no position outlives the list it
    // indexes. With `holdPosition` the focused photo's position is kept for the next refilter.
    void clearVisiblePhotos(bool holdPosition);

    // ---- scan and preparation -------------------------------------------------------------------
    void beginScan(const PhotoID& folder);
    QCoro::Task<> scanJob(std::unique_ptr<FolderIndexing> indexer, PhotoID folder, QUuid token,
                          std::stop_token stop);
    void failScan(const QString& message);
    // Stops the scan job and the prefetch and clears the running flags, leaving the gate as it is
    // (for a folder being left or read again).
    void stopScan();
    void lockStoppedFolder();
    bool folderAvailable(const PhotoID& folder) const;
    void cancelPreviewAndPrefetch();

    // ---- tabs -----------------------------------------------------------------------------------
    void rememberTab();
    QCoro::Task<> chooseFolderJob(QFuture<std::optional<std::filesystem::path>> choice);
    QCoro::Task<> closeTabJob(PhotoID url);
    bool hasBlockingEdit(const PhotoID& folder) const;
    void recordRecentFolder(const PhotoID& folder);
    double wallClockNow() const; // "now" on the local wall clock, read as UTC

    // ---- marks and saving -----------------------------------------------------------------------
    void scheduleSave();
    void changeSelectedMarks(std::optional<int> rating, std::optional<SessionLabel> label);
    QCoro::Task<> loadExternalSidecar(PhotoID photo, bool merge);

    // ---- previews -------------------------------------------------------------------------------
    void loadPreview();
    void prefetchNeighbors();
    int previewDimension() const { return m_zoom > 0 ? 8192 : 2560; }
    QCoro::Task<> runPreviewLoad(PhotoItem photo, int dimension, QUuid token, std::stop_token stop);

    // ---- copy and move --------------------------------------------------------------------------
    bool transferRefused();
    QCoro::Task<> runTransferChoice(std::vector<PhotoID> photos, TransferKind kind);
    QCoro::Task<> runTransferPlanning(std::vector<PhotoID> photos, PhotoID destination, TransferKind kind);
    QCoro::Task<> runTransferExecution(TransferPlan plan);
    void beginTransferJob();
    void endTransferJob();
    // Whether a running transfer carries the photo, so that its mark may not change now.
    bool heldByTransfer(const PhotoID& photo) const;

    // ---- state ----------------------------------------------------------------------------------
    LibraryServices m_services;

    bool m_isPreparing = false;
    bool m_preparationCancelled = false;
    int m_preparationDone = 0;
    int m_preparationTotal = 0;
    PhotoTable<double> m_captureDates;
    bool m_timeEnabled = false;
    double m_timeFrom = 0;
    double m_timeTo = 0;
    int m_direction = 1;
    QList<PhotoItem> m_photos;
    QList<PhotoItem> m_visiblePhotos;
    PhotoTable<SessionMark> m_marks;
    std::optional<PhotoID> m_selectedID;
    std::optional<PhotoID> m_folder;
    bool m_isScanning = false;
    QString m_status;
    SharedPreview m_preview;
    std::optional<QString> m_previewError;
    bool m_previewLoading = false;
    std::vector<PhotoID> m_tabs;
    PhotoOrder m_photoOrder = PhotoOrder::name;
    bool m_descending = false;
    std::unordered_map<PhotoID, FolderTabState, PathHash> m_tabStates;
    bool m_restoringTab = false;
    QString m_preparationStatus;
    std::optional<PhotoID> m_displayedID;
    bool m_showSheet = true;
    PhotoSet m_selectedIDs;
    int m_previewRequest = 0;
    bool m_focusEnabled = false;
    bool m_focusBlue = false;
    double m_focusSensitivity = 0.65;
    double m_zoom = 0;
    bool m_metadataLoading = false;
    bool m_isSaving = false;
    bool m_autoSave = true;
    PhotoTable<XMPPatch> m_dirty;
    PhotoTable<XMPSnapshot> m_snapshots;
    PhotoTable<QString> m_metadataErrors;
    std::optional<PhotoID> m_conflictURL;
    std::optional<TransferPlan> m_transferPlan;
    bool m_transferBusy = false;
    QString m_metadataStatus;
    std::unique_ptr<ShortcutStore> m_shortcuts;
    std::unique_ptr<NavigatorModel> m_navigator;
    PhotoTable<QUuid> m_editVersions;
    std::optional<PhotoID> m_selectionAnchor;
    int m_minimumRating = 0;
    std::optional<SessionLabel> m_labelFilter;
    QString m_search;
    std::optional<QString> m_folderError;
    PhotoTable<PhotoItem> m_items;
    PositionTable m_indices;
    QUuid m_generation;
    QUuid m_previewGeneration;
    FolderAccessService m_access;
    std::unique_ptr<VisiblePhotosModel> m_visibleModel;

    // ---- jobs of tabs, scan and preparation -----------------------------------------------------
    std::optional<std::stop_source> m_scanJob;
    std::optional<int> m_heldPosition; // the focused photo's position when visiblePhotos was emptied

    // ---- jobs of saving -------------------------------------------------------------------------
    QTimer m_autosaveTimer;
    bool m_autosaveHeld = false;
    bool m_autosaveDueAfterHold = false;

    // ---- jobs of previews and prefetch ----------------------------------------------------------
    std::optional<std::stop_source> m_previewJob;
    std::unordered_map<std::string, std::stop_source> m_neighbors;

    // ---- jobs of transfers ----------------------------------------------------------------------
    // Running transfer jobs (choosing, planning, executing): `transferBusy` is true while above 0,
    // so that a job ending early cannot clear it under a move still in progress.
    int m_transferJobs = 0;
    bool m_choosingDestination = false; // the destination chooser is open
    bool m_planningTransfer = false;    // a plan is being made: its files are not known yet
    PhotoSet m_transferPhotos;          // the photos of the plan being executed
};

} // namespace kestrane::app
