/*
 * Keeps the sidebar's state in containers keyed by standardized path and announces changes with
 * signals. Expanding a folder goes from toggle() through load() to startListing(), which registers
 * a numbered listing and starts a coroutine for it; the coroutine publishes children or an error
 * only while that listing is still the registered one. refresh() and runCreate() enter through
 * relist() instead, which first stops a listing already running. The QML forms at the end
 * translate between texts and paths around the same typed state.
 */
#include "navigator/NavigatorModel.h"

#include "navigator/FolderText.h"
#include "navigator/NavigatorLocations.h"
#include "platform/ExtendedAttributes.h"
#include "records/NameCollation.h"
#include "records/Paths.h"

#include <QCoroFuture>
#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kestrane::app {

namespace {

constexpr const char* recentKey = "KestraneRecent";
constexpr const char* favoritesKey = "KestraneFavorites";
// Applied when record() inserts, not when the settings are read: a longer stored list is shown
// whole until the next record() cuts it.
constexpr std::size_t recentLimit = 20;

// A stored list: a list of texts, or one text (a one-element list reads back as a
// plain string); anything else is no list. Entries that are not absolute paths
// are dropped, duplicates kept as stored.
std::vector<FolderPath> readStoredList(const QSettings& settings, const char* key)
{
    const QVariant value = settings.value(QLatin1String(key));
    QStringList texts;
    if (value.typeId() == QMetaType::QStringList)
        texts = value.toStringList();
    else if (value.typeId() == QMetaType::QString)
        texts = QStringList{value.toString()};
    else if (value.typeId() == QMetaType::QVariantList) {
        // One element that is not a string discards the whole list, while a string that is not an
        // absolute path drops only itself: ["/a", 5] gives nothing, ["/a", "b"] gives "/a".
        for (const QVariant& element : value.toList()) {
            if (element.typeId() != QMetaType::QString)
                return {};
            texts.append(element.toString());
        }
    }
    std::vector<FolderPath> folders;
    for (const QString& text : texts)
        if (auto folder = folderFromStoredText(text))
            folders.push_back(std::move(*folder));
    return folders;
}

// The form for the settings. It must stay the inverse of the folderFromStoredText() used in
// readStoredList(); folderTexts() below makes the form for QML, and the two are not
// interchangeable.
QStringList storedTexts(const std::vector<FolderPath>& folders)
{
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(folders.size()));
    for (const FolderPath& folder : folders)
        texts.append(storedFolderText(folder));
    return texts;
}

template <typename Folders>
QStringList folderTexts(const Folders& folders)
{
    QStringList texts;
    for (const FolderPath& folder : folders)
        texts.append(folderText(folder));
    return texts;
}

// entryFromQml() reads these same three keys back, so a key renamed here must be renamed there
// too.
QVariantMap entryForQml(const DirectoryEntry& entry)
{
    return QVariantMap{{QStringLiteral("url"), folderText(entry.url)},
                       {QStringLiteral("name"), entry.name},
                       {QStringLiteral("created"), entry.created}};
}

QVariantList entriesForQml(const std::vector<DirectoryEntry>& entries)
{
    QVariantList list;
    list.reserve(static_cast<qsizetype>(entries.size()));
    for (const DirectoryEntry& entry : entries)
        list.append(entryForQml(entry));
    return list;
}

DirectoryEntry entryFromQml(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    DirectoryEntry entry;
    // A text that gives no path becomes an empty path instead of dropping the entry: ordered()
    // uses positions in the converted list as positions in the caller's list, so both must keep
    // the same length.
    entry.url = folderFromText(map.value(QStringLiteral("url")).toString()).value_or(FolderPath());
    entry.name = map.value(QStringLiteral("name")).toString();
    bool isNumber = false;
    const double created = map.value(QStringLiteral("created")).toDouble(&isNumber);
    // A missing or non-numeric value leaves the default. NaN has to stay out because it differs
    // from every number yet is less than none, which would break the strict ordering
    // std::stable_sort requires.
    if (isNumber && std::isfinite(created))
        entry.created = created;
    return entry;
}

// The display order over positions 0..n-1 of entries; stable.
std::vector<std::size_t> displayOrder(const std::vector<DirectoryEntry>& entries, bool dateOrder, bool descending)
{
    // Sort keys are made once per entry, so the many comparisons of a sort do not each collate two
    // names again.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(entries.size());
    for (const DirectoryEntry& entry : entries)
        keys.push_back(nameSortKey(entry.name));
    // Dates decide only when they are wanted and differ; equal dates fall back to the name. With
    // (b, 5), (a, 3), (a, 5) in date order the ascending result is positions 1, 2, 0.
    const auto before = [&](std::size_t a, std::size_t b) {
        if (dateOrder && entries[a].created != entries[b].created)
            return entries[a].created < entries[b].created;
        return keys[a].compare(keys[b]) < 0;
    };
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Swapping the arguments reverses both date and name but leaves entries that compare equal in
    // their input order, which reversing the finished list would not. The example above gives 0,
    // 2, 1.
    if (descending)
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return before(b, a); });
    else
        std::stable_sort(order.begin(), order.end(), before);
    return order;
}

} // namespace

NavigatorModel::NavigatorModel(bool persist, QObject* parent) : NavigatorModel(persist, NavigatorServices{}, parent) {}

NavigatorModel::NavigatorModel(bool persist, NavigatorServices services, QObject* parent)
    : QObject(parent),
      m_persist(persist),
      m_directory(services.directory ? std::move(services.directory) : makeNavigatorDirectory()),
      m_locations(services.locations ? *services.locations : systemLocations()),
      m_attributes(services.attributes ? *services.attributes : platform::ExtendedAttributes::real())
{
    // QSettings finds its store through the application's organization and name, so these must be
    // set before the model is built. Without persistence both lists start empty and storeList()
    // writes nothing.
    if (m_persist) {
        QSettings settings;
        m_recent = readStoredList(settings, recentKey);
        m_favorites = readStoredList(settings, favoritesKey);
    }
    // No label has been read and no folder is expanded yet, so this first call only builds the
    // roots and starts no listing.
    refresh();
}

NavigatorModel::~NavigatorModel()
{
    // Listings still running end at their next entry; the directory service,
    // destroyed after this body, waits for the one on its worker.
    for (auto& [folder, listing] : m_listings)
        listing.stop.request_stop();
}

// ---- What the views write ----

void NavigatorModel::setSelected(std::optional<FolderPath> folder)
{
    m_selected = folder ? std::optional<FolderPath>(standardizedPath(*folder)) : std::nullopt;
    emit selectedChanged();
}

void NavigatorModel::setDateOrder(bool dateOrder)
{
    m_dateOrder = dateOrder;
    emit dateOrderChanged();
}

void NavigatorModel::setDescending(bool descending)
{
    m_descending = descending;
    emit descendingChanged();
}

// Changes the set only: unlike toggle(), it starts no listing, so a folder added here gets
// children from an earlier listing, or from a later load() or refresh(). Paths that standardize
// alike become one entry.
void NavigatorModel::setExpanded(std::set<FolderPath> folders)
{
    m_expanded.clear();
    for (const FolderPath& folder : folders)
        m_expanded.insert(standardizedPath(folder));
    emit expandedChanged();
}

void NavigatorModel::setCreateParent(std::optional<FolderPath> folder)
{
    m_createParent = folder ? std::optional<FolderPath>(standardizedPath(*folder)) : std::nullopt;
    emit createParentChanged();
}

void NavigatorModel::setNewName(const QString& name)
{
    m_newName = name;
    emit newNameChanged();
}

void NavigatorModel::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    emit messageChanged();
}

// ---- Recent and favourite folders ----

void NavigatorModel::storeList(const char* key, const std::vector<FolderPath>& folders) const
{
    if (!m_persist)
        return;
    QSettings settings;
    settings.setValue(QLatin1String(key), storedTexts(folders));
    // Without this QSettings would write later from the event loop, and a crash before then would
    // lose the change.
    settings.sync();
}

void NavigatorModel::record(const FolderPath& folder)
{
    const FolderPath standardized = standardizedPath(folder);
    // Removing the folder first moves a known one to the front instead of listing it twice, and
    // also clears duplicates that came from the settings. A new folder on a full list makes 21
    // entries, and the resize drops the oldest.
    std::erase(m_recent, standardized);
    m_recent.insert(m_recent.begin(), standardized);
    if (m_recent.size() > recentLimit)
        m_recent.resize(recentLimit);
    emit recentChanged();
    storeList(recentKey, m_recent);
}

void NavigatorModel::favorite(const FolderPath& folder)
{
    const FolderPath standardized = standardizedPath(folder);
    if (std::find(m_favorites.begin(), m_favorites.end(), standardized) != m_favorites.end())
        std::erase(m_favorites, standardized);
    else
        m_favorites.push_back(standardized);
    emit favoritesChanged();
    storeList(favoritesKey, m_favorites);
}

// ---- The locations tree ----

void NavigatorModel::refresh()
{
    // The folders are copied first because readLabel() writes to the map being walked and emits
    // signals whose slots may read further labels.
    std::vector<FolderPath> labelled;
    for (const auto& [folder, number] : m_folderLabels)
        labelled.push_back(folder);
    for (const FolderPath& folder : labelled)
        readLabel(folder);

    rebuildRoots();

    // Walks a copy, since relist() emits loadingChanged and a slot may change the expanded set
    // meanwhile. Collapsed folders are not listed again and keep the children they had.
    const std::set<FolderPath> expanded = m_expanded;
    for (const FolderPath& folder : expanded)
        relist(folder);
}

void NavigatorModel::rebuildRoots()
{
    DirectoryEntry home;
    home.url = standardizedPath(m_locations.homeFolder());
    home.name = QStringLiteral("Carpeta personal");
    // Announced once, complete: every tree rebuilds its rows on each announcement.
    std::vector<DirectoryEntry> volumes;
    // Roots are identities in the tree: a volume that is the home folder, or a
    // mount point stacked or bound twice, is one root.
    std::set<FolderPath> seen{home.url};
    for (const MountedVolume& volume : m_locations.mountedVolumes()) {
        const FolderPath mountPoint = standardizedPath(volume.mountPoint);
        if (!isVisibleVolume(mountPoint) || !seen.insert(mountPoint).second)
            continue;
        DirectoryEntry entry;
        entry.url = mountPoint;
        entry.name = !volume.name.isEmpty() ? volume.name : folderTitle(mountPoint);
        volumes.push_back(std::move(entry));
    }
    m_roots = {home};
    m_roots.insert(m_roots.end(), volumes.begin(), volumes.end());
    emit rootsChanged();
}

void NavigatorModel::load(const FolderPath& folder)
{
    const FolderPath standardized = standardizedPath(folder);
    // A running listing is left to finish, so repeated calls for one folder start one request.
    // Callers that need a result newer than the running one must use relist().
    if (m_loading.contains(standardized))
        return;
    startListing(standardized);
}

// Lists `folder` afresh: a listing of it still running was started before
// whatever made this one necessary (a transfer, a new folder), so its result
// may be stale; it is cancelled and its result dropped.
void NavigatorModel::relist(const FolderPath& folder)
{
    // The stop has to come before startListing(), which overwrites the registered stop source and
    // with it the last means here of reaching the old listing.
    if (auto running = m_listings.find(folder); running != m_listings.end())
        running->second.stop.request_stop();
    startListing(folder);
}

// Expects a standardized path, since `folder` is used directly as the key. The caller deals with
// any listing already running.
void NavigatorModel::startListing(const FolderPath& folder)
{
    Listing& listing = m_listings[folder];
    listing = Listing{++m_nextGeneration, std::stop_source()};
    // The number and the token are copied out before the signal: a slot may start another listing
    // of this folder and replace what the reference shows.
    const quint64 generation = listing.generation;
    std::stop_token stop = listing.stop.get_token();
    m_loading.insert(folder);
    emit loadingChanged();
    // A QCoro task starts at once and goes on to its end when the returned object is dropped, so
    // nothing has to be kept here.
    runListing(folder, generation, std::move(stop));
}

// The parameters are taken by value because they live in the coroutine's frame across the wait; a
// reference could outlast the caller's path.
QCoro::Task<void> NavigatorModel::runListing(FolderPath folder, quint64 generation, std::stop_token stop)
{
    QPointer<NavigatorModel> self(this);
    auto result = co_await m_directory->children(folder, stop);
    // The guard comes first because everything after it reads members. A stopped listing leaves
    // m_loading alone: after relist() the entry belongs to its successor, which removes it when it
    // ends.
    if (!self || stop.stop_requested())
        co_return;
    const auto listing = m_listings.find(folder);
    // Numbers are never reused between folders or listings: if listing 4 of a folder was replaced
    // by 5, a result carrying 4 finds 5 registered and is dropped.
    if (listing == m_listings.end() || listing->second.generation != generation)
        co_return;
    m_listings.erase(listing);

    if (result) {
        // Replaces the folder's whole list, so sub-folders that have disappeared go with it. The
        // children and the error are settled before loading ends, so a view reacting to
        // loadingChanged finds the outcome in place.
        m_children[folder] = std::move(result).value();
        emit childrenChanged();
        m_errors.erase(folder);
        emit errorsChanged();
    } else if (!result.cancelled()) {
        m_errors[folder] = describe(result.error());
        emit errorsChanged();
    }
    m_loading.erase(folder);
    emit loadingChanged();
}

void NavigatorModel::toggle(const FolderPath& folder)
{
    const FolderPath standardized = standardizedPath(folder);
    // Collapsing neither stops a running listing nor forgets the children, so expanding again can
    // show the earlier rows at once while load() fetches new ones.
    if (m_expanded.erase(standardized)) {
        emit expandedChanged();
        return;
    }
    m_expanded.insert(standardized);
    emit expandedChanged();
    load(standardized);
}

std::vector<DirectoryEntry> NavigatorModel::ordered(std::vector<DirectoryEntry> entries) const
{
    std::vector<DirectoryEntry> result;
    result.reserve(entries.size());
    // The order is complete before the loop starts and holds each position once, so no entry is
    // read after it has been moved from.
    for (const std::size_t index : displayOrder(entries, m_dateOrder, m_descending))
        result.push_back(std::move(entries[index]));
    return result;
}

// ---- New folders ----

void NavigatorModel::create()
{
    if (!m_createParent)
        return;
    // Both values are taken before the signal, whose slots may reset the dialog's fields. With the
    // parent cleared, a second call does nothing until a new parent is set.
    FolderPath parent = *m_createParent;
    QString name = m_newName;
    m_createParent.reset();
    emit createParentChanged();
    runCreate(std::move(parent), std::move(name));
}

QCoro::Task<void> NavigatorModel::runCreate(FolderPath parent, QString name)
{
    QPointer<NavigatorModel> self(this);
    auto result = co_await m_directory->createFolder(parent, name);
    if (!self)
        co_return;
    if (!result) {
        setMessage(describe(result.error()));
        co_return;
    }
    const FolderPath created = std::move(result).value();
    // `parent` can serve as a key unchanged because setCreateParent() standardized it. It is
    // expanded so that the new folder shows once the listing arrives.
    m_expanded.insert(parent);
    emit expandedChanged();
    // A listing of the parent started before the folder existed would not show it.
    relist(parent);
    record(created);
    setMessage(QStringLiteral("Carpeta creada: ") + displayPath(standardizedPath(created)));
}

// ---- Folder labels ----

void NavigatorModel::readLabel(const FolderPath& folder)
{
    const FolderPath standardized = standardizedPath(folder);
    auto label = readFolderLabel(m_attributes, standardized);
    if (!label)
        return;
    // Every row that appears reads its folder's label, and each announcement
    // refreshes every row: only a change is announced, and a folder read for
    // the first time shows what an absent entry shows (no label, no tags).
    const auto oldNumber = m_folderLabels.find(standardized);
    // Both comparisons must precede the writes below, which would make old and new equal. A first
    // read of number 0 without tags announces nothing, but it still adds the folder to both maps,
    // so refresh() reads it again from then on.
    const bool numberChanged = (oldNumber == m_folderLabels.end() ? 0 : oldNumber->second) != label->number;
    const auto oldTags = m_folderTags.find(standardized);
    const bool tagsChanged = (oldTags == m_folderTags.end() ? QStringList() : oldTags->second) != label->tags;
    // Both maps are written before either signal, so a slot sees the number and the tags of the
    // same read.
    m_folderLabels[standardized] = label->number;
    m_folderTags[standardized] = label->tags;
    if (numberChanged)
        emit folderLabelsChanged();
    if (tagsChanged)
        emit folderTagsChanged();
}

void NavigatorModel::setLabel(int number, const FolderPath& folder)
{
    const FolderPath standardized = standardizedPath(folder);
    auto written = writeFolderLabel(m_attributes, standardized, number);
    if (!written) {
        setMessage(describe(written.error()));
        return;
    }
    // Not being a folder ends the call without a message, unlike a failed write.
    if (*written == LabelWrite::notAFolder)
        return;
    // The maps take what the folder now holds, not the number asked for, so the tags are brought
    // up to date as well.
    readLabel(standardized);
}

// ---- QML forms ----

void NavigatorModel::record(const QString& folder)
{
    if (auto path = folderFromText(folder))
        record(*path);
}

void NavigatorModel::load(const QString& folder)
{
    if (auto path = folderFromText(folder))
        load(*path);
}

void NavigatorModel::toggle(const QString& folder)
{
    if (auto path = folderFromText(folder))
        toggle(*path);
}

void NavigatorModel::favorite(const QString& folder)
{
    if (auto path = folderFromText(folder))
        favorite(*path);
}

QVariantList NavigatorModel::ordered(const QVariantList& entries) const
{
    std::vector<DirectoryEntry> typed;
    typed.reserve(static_cast<std::size_t>(entries.size()));
    for (const QVariant& entry : entries)
        typed.push_back(entryFromQml(entry));
    QVariantList result;
    result.reserve(entries.size());
    // Returns the caller's own elements by position instead of converting the typed entries back,
    // so keys that entryFromQml() does not read survive.
    for (const std::size_t index : displayOrder(typed, m_dateOrder, m_descending))
        result.append(entries.at(static_cast<qsizetype>(index)));
    return result;
}

void NavigatorModel::readLabel(const QString& folder)
{
    if (auto path = folderFromText(folder))
        readLabel(*path);
}

void NavigatorModel::setLabel(int number, const QString& folder)
{
    if (auto path = folderFromText(folder))
        setLabel(number, *path);
}

QVariantMap NavigatorModel::folderLabelsForQml() const
{
    QVariantMap map;
    for (const auto& [folder, number] : m_folderLabels)
        map.insert(folderText(folder), number);
    return map;
}

QVariantMap NavigatorModel::folderTagsForQml() const
{
    QVariantMap map;
    for (const auto& [folder, tags] : m_folderTags)
        map.insert(folderText(folder), tags);
    return map;
}

QString NavigatorModel::selectedForQml() const
{
    return m_selected ? folderText(*m_selected) : QString();
}

void NavigatorModel::setSelectedForQml(const QString& folder)
{
    // A text that gives no path clears the selection, whereas the operations above ignore such a
    // text. setCreateParentForQml() works the same way.
    setSelected(folderFromText(folder));
}

QVariantList NavigatorModel::rootsForQml() const
{
    return entriesForQml(m_roots);
}

QVariantMap NavigatorModel::childrenForQml() const
{
    QVariantMap map;
    // Includes collapsed folders, since their children are kept, so one read converts every
    // listing held.
    for (const auto& [folder, entries] : m_children)
        map.insert(folderText(folder), entriesForQml(entries));
    return map;
}

QStringList NavigatorModel::expandedForQml() const
{
    return folderTexts(m_expanded);
}

void NavigatorModel::setExpandedForQml(const QStringList& folders)
{
    // Texts that give no path are skipped one by one; the rest still replace the whole expanded
    // set.
    std::set<FolderPath> paths;
    for (const QString& folder : folders)
        if (auto path = folderFromText(folder))
            paths.insert(std::move(*path));
    setExpanded(std::move(paths));
}

QStringList NavigatorModel::loadingForQml() const
{
    return folderTexts(m_loading);
}

QVariantMap NavigatorModel::errorsForQml() const
{
    QVariantMap map;
    for (const auto& [folder, error] : m_errors)
        map.insert(folderText(folder), error);
    return map;
}

QStringList NavigatorModel::recentForQml() const
{
    return folderTexts(m_recent);
}

QStringList NavigatorModel::favoritesForQml() const
{
    return folderTexts(m_favorites);
}

QString NavigatorModel::createParentForQml() const
{
    return m_createParent ? folderText(*m_createParent) : QString();
}

void NavigatorModel::setCreateParentForQml(const QString& folder)
{
    setCreateParent(folderFromText(folder));
}

QString NavigatorModel::messageForQml() const
{
    return m_message.value_or(QString());
}

void NavigatorModel::setMessageForQml(const QString& message)
{
    // QML has no empty optional, so "" stands for no message in both directions.
    setMessage(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
}

QVariantList NavigatorModel::labelMenu()
{
    QVariantList entries;
    // The position in the list is the label number, which lets a view pass the chosen index
    // straight to setLabel(). The names and colours must each have at least finderLabelCount
    // elements.
    for (int number = 0; number < finderLabelCount; ++number)
        entries.append(QVariantMap{{QStringLiteral("text"), finderLabelMenuText(number)},
                                   {QStringLiteral("name"), finderLabelNames().at(number)},
                                   {QStringLiteral("color"), finderColors().at(number)}});
    return entries;
}

} // namespace kestrane::app
