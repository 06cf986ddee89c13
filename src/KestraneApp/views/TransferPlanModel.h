// TransferPlanModel: the transfer sheet's view of the model's `transferPlan`: one row per planned
// file (its name and its size as text) and the plan's kind, count and destination. The rows reset
// only when the plan really changes, so that an equal re-publish keeps the list where it is.
// `dismiss(planId)` empties the model's plan only while it is still the plan the caller showed,
// so a sheet closing late never drops a newer plan.
//
// Main thread only. Without a library, or with no plan, it has no rows and `hasPlan` is false.
#pragma once

#include "library/LibraryModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {

class TransferPlanModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kestrane::app::LibraryModel* library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY planChanged)
    Q_PROPERTY(QString planId READ planId NOTIFY planChanged)
    Q_PROPERTY(bool isMove READ isMove NOTIFY planChanged)
    Q_PROPERTY(int count READ count NOTIFY planChanged)
    Q_PROPERTY(QString destination READ destination NOTIFY planChanged)

public:
    enum Role { nameRole = Qt::UserRole + 1, sizeRole };

    explicit TransferPlanModel(QObject* parent = nullptr);

    LibraryModel* library() const { return m_library; }
    void setLibrary(LibraryModel* library);

    bool hasPlan() const { return m_plan.has_value(); }
    QString planId() const { return m_plan ? m_plan->idText() : QString(); }
    bool isMove() const { return m_plan && m_plan->kind == TransferKind::move; }
    int count() const { return m_plan ? int(m_plan->items.size()) : 0; }
    QString destination() const;

    // Empties the model's plan if it is still the plan `planId` names.
    Q_INVOKABLE void dismiss(const QString& planId);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void libraryChanged();
    void planChanged();

private:
    void refresh();

    QPointer<LibraryModel> m_library;
    QMetaObject::Connection m_connection;
    std::optional<TransferPlan> m_plan; // the plan shown, copied so rows never dangle
};

} // namespace kestrane::app
