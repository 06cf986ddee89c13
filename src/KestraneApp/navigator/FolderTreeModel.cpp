/*
 * Flattens a navigator's folder trees or plain folder lists into the rows of a list view. Signals
 * that alter the sequence lead to rebuild(), which computes the full list with buildRows() and
 * applies the differing middle to m_rows; signals that alter a state lead to refresh(), which
 * announces the affected roles. Rows hold path, name and depth, while data() looks up expansion,
 * loading, errors, selection and labels in the navigator at each call, so those need no copy here.
 */
#include "navigator/FolderTreeModel.h"

#include "navigator/FolderText.h"
#include "records/Paths.h"

#include <algorithm>

namespace kestrane::app {

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractListModel(parent) {}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::setNavigator(NavigatorModel* navigator)
{
    if (m_navigator == navigator)
        return;
    // Drops every connection from the old navigator to this model, the lambdas included; otherwise
    // its changes would go on triggering rebuilds here.
    if (m_navigator)
        disconnect(m_navigator, nullptr, this, nullptr);
    m_navigator = navigator;
    // With a null navigator nothing is connected, and the rebuild at the end removes all rows
    // because buildRows() returns none.
    if (navigator) {
        // What changes the sequence of rows.
        for (auto signal : {&NavigatorModel::rootsChanged, &NavigatorModel::childrenChanged,
                            &NavigatorModel::expandedChanged, &NavigatorModel::dateOrderChanged,
                            &NavigatorModel::descendingChanged, &NavigatorModel::favoritesChanged,
                            &NavigatorModel::recentChanged})
            connect(navigator, signal, this, &FolderTreeModel::rebuild);
        // What changes rows in place, and only the roles it changes.
        connect(navigator, &NavigatorModel::loadingChanged, this, [this] { refresh({LoadingRole}); });
        connect(navigator, &NavigatorModel::errorsChanged, this, [this] { refresh({ErrorRole}); });
        connect(navigator, &NavigatorModel::selectedChanged, this, [this] { refresh({SelectedRole}); });
        connect(navigator, &NavigatorModel::folderLabelsChanged, this,
                [this] { refresh({LabelRole, LabelColorRole}); });
        connect(navigator, &NavigatorModel::folderTagsChanged, this, [this] { refresh({LabelTagsRole}); });
        // QObject emits destroyed from its own destructor, when the NavigatorModel part is already
        // gone, so the rows are cleared without asking the navigator.
        connect(navigator, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_rows.clear();
            endResetModel();
            emit countChanged();
        });
    }
    emit navigatorChanged();
    rebuild();
}

void FolderTreeModel::setSource(Source source)
{
    if (m_source == source)
        return;
    m_source = source;
    // Sent before the rebuild: a handler of this signal still finds the old rows.
    emit sourceChanged();
    rebuild();
}

void FolderTreeModel::setFolder(const QString& folder)
{
    if (m_folder == folder)
        return;
    // buildRows() uses this text for Source::OpenFolder alone; under another source the rebuild
    // finds the same rows.
    m_folder = folder;
    emit folderChanged();
    rebuild();
}

// Appends `entry` and, where expanded, its subtree, parents before children: an open "a" holding
// an open "b" (with "d") and "c" gives a 0, b 1, d 2, c 1, the numbers being depths.
void FolderTreeModel::appendTree(std::vector<Row>& rows, const DirectoryEntry& entry, int depth,
                                 std::set<FolderPath>& onPath) const
{
    // The standardized path is the key for the navigator's sets and maps and for the cycle check.
    const FolderPath path = standardizedPath(entry.url);
    rows.push_back(Row{path, entry.name.isEmpty() ? folderTitle(path) : entry.name, depth});
    // A folder met again below itself (a cycle of listings) is shown once, unexpanded.
    if (!m_navigator->expanded().contains(path) || !onPath.insert(path).second)
        return;
    // An expanded folder whose listing has not arrived has no entry here and shows its own row
    // alone; childrenChanged later brings the rest through rebuild().
    const auto& children = m_navigator->children();
    if (const auto found = children.find(path); found != children.end())
        for (const DirectoryEntry& child : m_navigator->ordered(found->second))
            appendTree(rows, child, depth + 1, onPath);
    // Leaves just the ancestors of the current entry in `onPath`, so a folder may appear expanded
    // again in another branch. The early return needs no such step, as it inserted nothing.
    onPath.erase(path);
}

std::vector<FolderTreeModel::Row> FolderTreeModel::buildRows() const
{
    std::vector<Row> rows;
    if (!m_navigator)
        return rows;
    std::set<FolderPath> onPath;
    switch (m_source) {
    case Source::Locations:
        for (const DirectoryEntry& root : m_navigator->ordered(m_navigator->roots()))
            appendTree(rows, root, 0, onPath);
        break;
    case Source::OpenFolder:
        // appendTree reads the entry's path and name, so distantPast merely fills the date. A text
        // that is no absolute path gives no rows.
        if (const auto folder = folderFromText(m_folder))
            appendTree(rows, DirectoryEntry{*folder, folderTitle(*folder), distantPast}, 0, onPath);
        break;
    case Source::Favorites:
        for (const FolderPath& folder : m_navigator->favorites())
            rows.push_back(Row{folder, folderTitle(folder), 0});
        break;
    case Source::Recent:
        for (const FolderPath& folder : m_navigator->recent())
            rows.push_back(Row{folder, folderTitle(folder), 0});
        break;
    }
    return rows;
}

void FolderTreeModel::rebuild()
{
    // Opening B in A, B, C yields A, B, x, C: prefix 2, suffix 1, nothing removed, one row
    // inserted at 2.
    std::vector<Row> rows = buildRows();
    // Keep the rows that stay at both ends; replace only what lies between.
    std::size_t prefix = 0;
    while (prefix < rows.size() && prefix < m_rows.size() && rows[prefix] == m_rows[prefix])
        ++prefix;
    std::size_t suffix = 0;
    // The suffix must not overlap the prefix. Going from a, a to a gives prefix 1 and suffix 0,
    // thus one removal; without the subtraction the suffix would be 1 and `inserted` negative.
    while (suffix < rows.size() - prefix && suffix < m_rows.size() - prefix
           && rows[rows.size() - 1 - suffix] == m_rows[m_rows.size() - 1 - suffix])
        ++suffix;
    const int oldCount = count();
    const int removed = static_cast<int>(m_rows.size() - prefix - suffix);
    const int inserted = static_cast<int>(rows.size() - prefix - suffix);
    const int first = static_cast<int>(prefix);
    // Removal finishes before insertion begins, and m_rows changes just between each begin and end
    // call, as views require. The last row passed is inclusive. `first` fits both lists because
    // they share the prefix.
    if (removed > 0) {
        beginRemoveRows({}, first, first + removed - 1);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + first + removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, first, first + inserted - 1);
        m_rows.insert(m_rows.begin() + first, rows.begin() + first, rows.begin() + first + inserted);
        endInsertRows();
    }
    // The kept rows may still show other states (an expansion changes its own row).
    refresh({ExpandedRole, LoadingRole, ErrorRole});
    if (count() != oldCount)
        emit countChanged();
}

// The navigator's signals are handled without knowing which folder changed, so the whole range is
// announced. Without rows, count() - 1 would be -1 and the range invalid.
void FolderTreeModel::refresh(const QList<int>& roles)
{
    if (!m_rows.empty())
        emit dataChanged(index(0), index(count() - 1), roles);
}

// The list is flat: a row has no child rows, and the tree shows through depth and indent.
int FolderTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

// For "/" parent_path() is "/" again, so going up stops there; an empty or relative text gives "".
QString FolderTreeModel::parentFolder(const QString& folder)
{
    const auto path = folderFromText(folder);
    return path ? folderText(standardizedPath(path->parent_path())) : QString();
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || !m_navigator)
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    const bool tree = m_source == Source::Locations || m_source == Source::OpenFolder;
    // Expansion is kept by path in the navigator, so a favourite that is open in the tree would
    // otherwise look expanded in a flat list.
    const bool expanded = tree && m_navigator->expanded().contains(row.path);
    switch (role) {
    case PathRole:
        return folderText(row.path);
    case NameRole:
    case Qt::DisplayRole:
        return row.name;
    case DepthRole:
        return row.depth;
    case IndentRole:
        return row.depth * indentPerLevel;
    case IconRole:
        return row.depth == 0 && tree ? QStringLiteral("drive") : QStringLiteral("folder");
    case ExpandedRole:
        return expanded;
    case LoadingRole:
        // Loading and error show on expanded rows alone, which is why rebuild() announces these
        // roles together with ExpandedRole.
        return expanded && m_navigator->loading().contains(row.path);
    case ErrorRole: {
        if (!expanded)
            return QString();
        const auto found = m_navigator->errors().find(row.path);
        return found == m_navigator->errors().end() ? QString() : found->second;
    }
    case SelectedRole:
        return m_navigator->selected() == row.path;
    case LabelRole:
    case LabelColorRole: {
        const auto found = m_navigator->folderLabels().find(row.path);
        const int number = found == m_navigator->folderLabels().end() ? 0 : found->second;
        // Numbers outside 1 to 7 count as no colour, which keeps at() in range and makes both
        // roles agree.
        const int shown = number >= 1 && number < finderLabelCount ? number : 0;
        if (role == LabelRole)
            return shown;
        return finderColors().at(shown);
    }
    case LabelTagsRole: {
        const auto found = m_navigator->folderTags().find(row.path);
        return found == m_navigator->folderTags().end() ? QString() : found->second.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderTreeModel::roleNames() const
{
    // Delegates bind to these names, so a renamed one must be changed in QML too.
    return {
        {PathRole, "path"},
        {NameRole, "name"},
        {DepthRole, "depth"},
        {IndentRole, "indent"},
        {IconRole, "iconName"},
        {ExpandedRole, "expanded"},
        {LoadingRole, "loading"},
        {ErrorRole, "error"},
        {SelectedRole, "selected"},
        {LabelRole, "label"},
        {LabelColorRole, "labelColor"},
        {LabelTagsRole, "labelTags"},
    };
}

} // namespace kestrane::app
