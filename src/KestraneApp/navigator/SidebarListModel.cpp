/*
 * Flattens four folder models into one list by arithmetic on their live row counts; no offset or
 * row is cached. sectionSize adds the heading to a section's source rows, sectionStart sums the
 * sizes before a section, and both data() and the signal handlers translate rows with them. The
 * handlers for row changes pair a begin call with an end call here, and the begin half must run
 * while the source still holds its old rows, because the offsets are read from it at that moment.
 */
#include "navigator/SidebarListModel.h"

#include <QColor>

namespace kestrane::app {

namespace {

struct SectionInfo {
    const char* name;
    const char* title;
    bool headingAlways;
    bool entries; // favourite or recent entries rather than tree rows
};

// Indexed by the values of the Section enum, so both must keep the same order, which is also the
// order of the sections in the list.
constexpr std::array<SectionInfo, 4> sectionInfo{{
    {"favorites", "FAVORITOS", false, true},
    {"openFolder", "CARPETA ABIERTA", false, false},
    {"locations", "UBICACIONES", true, false},
    {"recent", "CARPETAS RECIENTES", true, true},
}};

// What a heading row answers for the folder roles: an empty value of the role's type, so that
// delegates with typed properties take it without a complaint.
QVariant emptyValue(int role)
{
    switch (role) {
    case FolderTreeModel::DepthRole:
    case FolderTreeModel::IndentRole:
    case FolderTreeModel::LabelRole:
        return 0;
    case FolderTreeModel::ExpandedRole:
    case FolderTreeModel::LoadingRole:
    case FolderTreeModel::SelectedRole:
        return false;
    case FolderTreeModel::LabelColorRole:
        return QColor(Qt::transparent);
    case FolderTreeModel::PathRole:
    case FolderTreeModel::NameRole:
    case FolderTreeModel::IconRole:
    case FolderTreeModel::ErrorRole:
    case FolderTreeModel::LabelTagsRole:
        return QString();
    default:
        return {};
    }
}

} // namespace

SidebarListModel::SidebarListModel(QObject* parent) : QAbstractListModel(parent) {}

SidebarListModel::~SidebarListModel() = default;

void SidebarListModel::setSection(int which, FolderTreeModel* model)
{
    auto& slot = m_sections[static_cast<std::size_t>(which)];
    if (slot == model)
        return;
    beginResetModel();
    // Without this the old model would go on announcing its row changes for a slot it no longer
    // fills.
    if (slot)
        disconnect(slot, nullptr, this, nullptr);
    // The slot is set before connectSection, which reads the model back from it.
    slot = model;
    if (model)
        connectSection(which);
    endResetModel();
    emit sectionsChanged();
    emit countChanged();
}

void SidebarListModel::connectSection(int which)
{
    FolderTreeModel* model = section(which);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, which](const QModelIndex&, int first, int last) {
                // The source has not grown yet, so headingShown still tells whether the section
                // was empty. Three rows put into empty favourites (first 0, last 2) become list
                // rows 0 to 3, heading included. Once a heading is there, source row n sits at
                // start + 1 + n.
                const int start = sectionStart(which);
                if (!headingShown(which)) // the heading comes with the section's first rows
                    beginInsertRows({}, start, start + last - first + 1);
                else
                    beginInsertRows({}, start + 1 + first, start + 1 + last);
            });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        endInsertRows();
        emit countChanged();
    });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, which](const QModelIndex&, int first, int last) {
                const int start = sectionStart(which);
                // The source still counts the rows about to go, so a removal as long as sourceRows
                // empties the section. Two favourites going (0 to 1) take list rows 0 to 2 with
                // them; where the heading stays, only the two rows after it are removed.
                if (!sectionInfo[static_cast<std::size_t>(which)].headingAlways
                    && last - first + 1 == sourceRows(which)) // the heading goes with the last rows
                    beginRemoveRows({}, start, start + sourceRows(which));
                else
                    beginRemoveRows({}, start + 1 + first, start + 1 + last);
            });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        endRemoveRows();
        emit countChanged();
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this, which](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                // A section with a row to change also shows its heading, so the offset of one
                // always applies.
                const int start = sectionStart(which) + 1;
                emit dataChanged(index(start + topLeft.row()), index(start + bottomRight.row()), roles);
            });
    // Anything broader than rows coming and going starts the list afresh.
    const auto begin = [this] { beginResetModel(); };
    const auto end = [this] {
        endResetModel();
        emit countChanged();
    };
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, begin);
    connect(model, &QAbstractItemModel::modelReset, this, end);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, begin);
    connect(model, &QAbstractItemModel::layoutChanged, this, end);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, begin);
    connect(model, &QAbstractItemModel::rowsMoved, this, end);
    // A destroyed section has already left its slot: its rows are gone without notice.
    connect(model, &QObject::destroyed, this, [this] { resetAll(); });
}

void SidebarListModel::resetAll()
{
    beginResetModel();
    endResetModel();
    emit countChanged();
}

int SidebarListModel::sourceRows(int which) const
{
    const FolderTreeModel* model = section(which);
    return model ? model->rowCount() : 0;
}

bool SidebarListModel::headingShown(int which) const
{
    return sectionInfo[static_cast<std::size_t>(which)].headingAlways || sourceRows(which) > 0;
}

int SidebarListModel::sectionSize(int which) const
{
    return (headingShown(which) ? 1 : 0) + sourceRows(which);
}

int SidebarListModel::sectionStart(int which) const
{
    int start = 0;
    // Two favourites and an empty open folder have sizes 3 and 0, so locations starts at row 3.
    // Passing sectionCount adds up the whole list, which is how count() gets its result.
    for (int before = 0; before < which; ++before)
        start += sectionSize(before);
    return start;
}

int SidebarListModel::count() const
{
    return sectionStart(sectionCount);
}

int SidebarListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0)
        return {};
    int row = index.row();
    for (int which = 0; which < sectionCount; ++which) {
        const int size = sectionSize(which);
        // Makes row relative to the next section; an empty section without a heading has size 0
        // and is passed over. A row beyond the last section leaves the loop and gets an invalid
        // value.
        if (row >= size) {
            row -= size;
            continue;
        }
        const SectionInfo& info = sectionInfo[static_cast<std::size_t>(which)];
        const bool heading = headingShown(which) && row == 0;
        switch (role) {
        case KindRole:
            return QString::fromLatin1(heading ? "heading" : info.entries ? "entry" : "tree");
        case SectionRole:
            return QString::fromLatin1(info.name);
        case TitleRole:
            return heading ? QString::fromUtf8(info.title) : QString();
        default:
            if (heading)
                return emptyValue(role);
            const FolderTreeModel* model = section(which);
            // Here row is at least 1, because a section with rows shows its heading at 0, so row -
            // 1 is a valid source row.
            return model->data(model->index(row - 1), role);
        }
    }
    return {};
}

QHash<int, QByteArray> SidebarListModel::roleNames() const
{
    static const QHash<int, QByteArray> names = [] {
        // Built on first use and shared by all instances; a temporary model supplies the folder
        // role names, so delegates find them unchanged.
        QHash<int, QByteArray> all = FolderTreeModel().roleNames();
        all.insert(KindRole, "kind");
        all.insert(SectionRole, "section");
        all.insert(TitleRole, "title");
        return all;
    }();
    return names;
}

} // namespace kestrane::app
