/*
 * Shows the library's transfer plan as a flat list with one row per file. The library signals a
 * change, refresh() compares its plan with the copy held here, and only a different one replaces
 * the copy and resets the rows. rowCount() and data() read that copy, never the library.
 */
#include "views/TransferPlanModel.h"

#include "views/Formatters.h"

namespace kestrane::app {

TransferPlanModel::TransferPlanModel(QObject* parent) : QAbstractListModel(parent) {}

void TransferPlanModel::setLibrary(LibraryModel* library)
{
    if (m_library == library)
        return;
    // On the first call the handle is still empty, and disconnecting it does nothing.
    disconnect(m_connection);
    m_library = library;
    if (library)
        m_connection = connect(library, &LibraryModel::transferPlanChanged, this, &TransferPlanModel::refresh);
    emit libraryChanged();
    refresh();
}

void TransferPlanModel::refresh()
{
    std::optional<TransferPlan> next = m_library ? m_library->transferPlan() : std::nullopt;
    if (next == m_plan)
        return;
    // The copy may change only between these two calls, because views read it through rowCount()
    // and data(). planChanged follows once the rows are consistent again.
    beginResetModel();
    m_plan = std::move(next);
    endResetModel();
    emit planChanged();
}

QString TransferPlanModel::destination() const
{
    return m_plan ? QString::fromStdString(m_plan->destination.string()) : QString();
}

void TransferPlanModel::dismiss(const QString& planId)
{
    if (!m_library || !m_library->transferPlan() || m_library->transferPlan()->idText() != planId)
        return;
    // The local copy is not cleared here; it follows through refresh() when the library reports
    // the change.
    m_library->setTransferPlan(std::nullopt);
}

int TransferPlanModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() || !m_plan ? 0 : int(m_plan->items.size());
}

QVariant TransferPlanModel::data(const QModelIndex& index, int role) const
{
    if (!m_plan || !index.isValid() || index.row() < 0 || index.row() >= int(m_plan->items.size()))
        return {};
    const TransferItem& item = m_plan->items[std::size_t(index.row())];
    switch (role) {
    case nameRole: return QString::fromStdString(item.source.filename().string());
    case sizeRole: return formatFileSize(item.bytes);
    default: return {};
    }
}

QHash<int, QByteArray> TransferPlanModel::roleNames() const
{
    return {{nameRole, "name"}, {sizeRole, "size"}};
}

} // namespace kestrane::app
