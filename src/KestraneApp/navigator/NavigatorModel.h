// NavigatorModel: the state behind the folder sidebar.
//
// Favourite and recent folders (kept across runs in QSettings under
// "KestraneFavorites" and "KestraneRecent" when `persist` is set, written and
// synced at every change), the locations tree (the home folder "Carpeta
// personal" and the visible mounted volumes as roots, sub-folders listed
// lazily), which folders are expanded, being listed or failed, the selected
// folder, the folder order, the folder colour labels read so far, and the
// new-folder dialog with its result message. One instance for the run, created
// by the library model; it owns its directory service.
//
// A folder's identity is its standardized path (records/Paths.h): every
// operation standardizes the path it is given, every key and list holds
// standardized paths.
//
// Main thread only. Listing and folder creation run on the directory service's
// worker; the coroutines that await them check, after each await, that the
// model still exists, that their listing was not superseded (stop requested)
// and that its generation is the current one for that folder; stale results
// are dropped. A listing superseded by refresh() or by a folder creation in
// that folder is cancelled (its stop token) and its result never published, so
// the children of a folder always come from one single, latest listing. After
// a failed listing the folder's earlier children stay, beside the error text.
// Every write of a property notifies, even when the value is equal.
//
// Favourites and recent folders are stored as the stored texts of FolderText.h
// (a folder whose name is not valid UTF-8 keeps its bytes). QML sees each
// property in a QML-friendly form: paths as folder texts (FolderText.h: exact
// bytes; "" for none); maps keyed by path as QVariantMap; entries as maps {url,
// name, created} (created: seconds since 1970); the operations take folder texts.
// These forms are rebuilt at every read, so C++ callers (the tree row model)
// use the typed accessors of the same names and connect to the same NOTIFY
// signals.
#pragma once

#include "navigator/FolderLabels.h"
#include "navigator/NavigatorDirectory.h"
#include "transfers/DirectoryService.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace kestrane::platform { class ExtendedAttributes; }

namespace kestrane::app {

class NavigatorLocations;

using FolderPath = std::filesystem::path;

// What the model works with; any member left empty is the real one.
struct NavigatorServices {
    std::unique_ptr<NavigatorDirectory> directory;
    NavigatorLocations* locations = nullptr;        // must outlive the model
    platform::ExtendedAttributes* attributes = nullptr; // must outlive the model
};

class NavigatorModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The navigator model is owned by the library model")
    Q_PROPERTY(QVariantMap folderLabels READ folderLabelsForQml NOTIFY folderLabelsChanged)
    Q_PROPERTY(QVariantMap folderTags READ folderTagsForQml NOTIFY folderTagsChanged)
    Q_PROPERTY(QString selected READ selectedForQml WRITE setSelectedForQml NOTIFY selectedChanged)
    Q_PROPERTY(bool dateOrder READ dateOrder WRITE setDateOrder NOTIFY dateOrderChanged)
    Q_PROPERTY(bool descending READ descending WRITE setDescending NOTIFY descendingChanged)
    Q_PROPERTY(QVariantList roots READ rootsForQml NOTIFY rootsChanged)
    Q_PROPERTY(QVariantMap children READ childrenForQml NOTIFY childrenChanged)
    Q_PROPERTY(QStringList expanded READ expandedForQml WRITE setExpandedForQml NOTIFY expandedChanged)
    Q_PROPERTY(QStringList loading READ loadingForQml NOTIFY loadingChanged)
    Q_PROPERTY(QVariantMap errors READ errorsForQml NOTIFY errorsChanged)
    Q_PROPERTY(QStringList recent READ recentForQml NOTIFY recentChanged)
    Q_PROPERTY(QStringList favorites READ favoritesForQml NOTIFY favoritesChanged)
    Q_PROPERTY(QString createParent READ createParentForQml WRITE setCreateParentForQml NOTIFY createParentChanged)
    Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY newNameChanged)
    Q_PROPERTY(QString message READ messageForQml WRITE setMessageForQml NOTIFY messageChanged)
    // The label menu's eight entries, by label number: {text ("🟢  Verde"), name, color}.
    Q_PROPERTY(QVariantList labelMenu READ labelMenu CONSTANT)

public:
    explicit NavigatorModel(bool persist, QObject* parent = nullptr);
    NavigatorModel(bool persist, NavigatorServices services, QObject* parent = nullptr);
    ~NavigatorModel() override;
    NavigatorModel(const NavigatorModel&) = delete;
    NavigatorModel& operator=(const NavigatorModel&) = delete;

    // Typed state.
    const std::map<FolderPath, int>& folderLabels() const { return m_folderLabels; }
    const std::map<FolderPath, QStringList>& folderTags() const { return m_folderTags; }
    const std::optional<FolderPath>& selected() const { return m_selected; }
    bool dateOrder() const { return m_dateOrder; }
    bool descending() const { return m_descending; }
    const std::vector<DirectoryEntry>& roots() const { return m_roots; }
    const std::map<FolderPath, std::vector<DirectoryEntry>>& children() const { return m_children; }
    const std::set<FolderPath>& expanded() const { return m_expanded; }
    const std::set<FolderPath>& loading() const { return m_loading; }
    const std::map<FolderPath, QString>& errors() const { return m_errors; }
    const std::vector<FolderPath>& recent() const { return m_recent; }
    const std::vector<FolderPath>& favorites() const { return m_favorites; }
    const std::optional<FolderPath>& createParent() const { return m_createParent; }
    const QString& newName() const { return m_newName; }
    const std::optional<QString>& message() const { return m_message; }

    // What the views write.
    void setSelected(std::optional<FolderPath> folder);
    void setDateOrder(bool dateOrder);
    void setDescending(bool descending);
    void setExpanded(std::set<FolderPath> folders);
    void setCreateParent(std::optional<FolderPath> folder);
    void setNewName(const QString& name);
    void setMessage(std::optional<QString> message);

    // Makes `folder` the most recent folder (at most 20 are kept).
    void record(const FolderPath& folder);
    // Re-reads the cached labels, rebuilds the roots and lists every expanded
    // folder again, superseding a listing of it that is still running.
    Q_INVOKABLE void refresh();
    // Lists the sub-folders of `folder` unless a listing of it is running.
    void load(const FolderPath& folder);
    // Collapses `folder`, or expands and lists it.
    void toggle(const FolderPath& folder);
    // Removes `folder` from the favourites, or appends it.
    void favorite(const FolderPath& folder);
    // Creates `newName` in `createParent` (closing the dialog); the result is
    // reported in `message`.
    Q_INVOKABLE void create();
    // `entries` in the display order of `dateOrder` and `descending` (stable).
    std::vector<DirectoryEntry> ordered(std::vector<DirectoryEntry> entries) const;
    // Reads the label of `folder` into folderLabels and folderTags; a failed
    // read leaves both as they were.
    void readLabel(const FolderPath& folder);
    // Sets label `number` (0 to 7) on `folder`, then reads it back; a failure
    // sets `message`. Regular files are left alone, links refused.
    void setLabel(int number, const FolderPath& folder);

    // The same operations for QML, taking folder texts (absolute paths only;
    // anything else is ignored).
    Q_INVOKABLE void record(const QString& folder);
    Q_INVOKABLE void load(const QString& folder);
    Q_INVOKABLE void toggle(const QString& folder);
    Q_INVOKABLE void favorite(const QString& folder);
    Q_INVOKABLE QVariantList ordered(const QVariantList& entries) const;
    Q_INVOKABLE void readLabel(const QString& folder);
    Q_INVOKABLE void setLabel(int number, const QString& folder);

    QVariantMap folderLabelsForQml() const;
    QVariantMap folderTagsForQml() const;
    QString selectedForQml() const;
    void setSelectedForQml(const QString& folder);
    QVariantList rootsForQml() const;
    QVariantMap childrenForQml() const;
    QStringList expandedForQml() const;
    void setExpandedForQml(const QStringList& folders);
    QStringList loadingForQml() const;
    QVariantMap errorsForQml() const;
    QStringList recentForQml() const;
    QStringList favoritesForQml() const;
    QString createParentForQml() const;
    void setCreateParentForQml(const QString& folder);
    QString messageForQml() const;
    void setMessageForQml(const QString& message);
    static QVariantList labelMenu();

signals:
    void folderLabelsChanged();
    void folderTagsChanged();
    void selectedChanged();
    void dateOrderChanged();
    void descendingChanged();
    void rootsChanged();
    void childrenChanged();
    void expandedChanged();
    void loadingChanged();
    void errorsChanged();
    void recentChanged();
    void favoritesChanged();
    void createParentChanged();
    void newNameChanged();
    void messageChanged();

private:
    struct Listing {
        quint64 generation = 0;
        std::stop_source stop;
    };

    void startListing(const FolderPath& folder);
    void relist(const FolderPath& folder);
    QCoro::Task<void> runListing(FolderPath folder, quint64 generation, std::stop_token stop);
    QCoro::Task<void> runCreate(FolderPath parent, QString name);
    void rebuildRoots();
    void storeList(const char* key, const std::vector<FolderPath>& folders) const;

    std::map<FolderPath, int> m_folderLabels;
    std::map<FolderPath, QStringList> m_folderTags;
    std::optional<FolderPath> m_selected;
    bool m_dateOrder = false;
    bool m_descending = false;
    std::vector<DirectoryEntry> m_roots;
    std::map<FolderPath, std::vector<DirectoryEntry>> m_children;
    std::set<FolderPath> m_expanded;
    std::set<FolderPath> m_loading;
    std::map<FolderPath, QString> m_errors;
    std::vector<FolderPath> m_recent;
    std::vector<FolderPath> m_favorites;
    std::optional<FolderPath> m_createParent;
    QString m_newName = QStringLiteral("Selección");
    std::optional<QString> m_message;

    bool m_persist;
    std::unique_ptr<NavigatorDirectory> m_directory;
    NavigatorLocations& m_locations;
    platform::ExtendedAttributes& m_attributes;
    std::map<FolderPath, Listing> m_listings; // the running listing of each folder in m_loading
    quint64 m_nextGeneration = 0;
};

} // namespace kestrane::app
