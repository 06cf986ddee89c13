/*
 * Flattens the store's shortcut profile into rows for QML and turns the window's actions into
 * changes of the store's recording state. setStore() connects the store and builds the rows at
 * once; each later profile change builds the whole list again. The recording operations write only
 * to the store and never touch the rows themselves.
 */
#include "views/ShortcutSettingsModel.h"

#include "views/TriggerText.h"

namespace kestrane {

ShortcutSettingsModel::ShortcutSettingsModel(QObject* parent) : QObject(parent) {}

void ShortcutSettingsModel::setStore(ShortcutStore* store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store) {
        connect(store, &ShortcutStore::profileChanged, this, &ShortcutSettingsModel::rebuild);
        // Qt clears guarded pointers before it emits destroyed, so rebuild() finds m_store null
        // here and publishes an empty list.
        connect(store, &QObject::destroyed, this, &ShortcutSettingsModel::rebuild);
    }
    emit storeChanged();
    rebuild();
}

void ShortcutSettingsModel::rebuild()
{
    QVariantList rows;
    if (m_store) {
        const auto& bindings = m_store->profile().bindings;
        // Going by action first gives a row even to an action without bindings, with an empty
        // trigger list, and the inner loop keeps the profile's order.
        for (const ActionID action : allActionIDs) {
            QVariantList triggers;
            for (const ShortcutBinding& binding : bindings) {
                if (binding.action != action)
                    continue;
                triggers.append(QVariantMap{
                    {QStringLiteral("trigger"), triggerToVariant(binding.trigger)},
                    {QStringLiteral("display"), linuxTriggerText(binding.trigger.display)},
                    {QStringLiteral("basic"), ShortcutProfile::isBasic(binding.trigger)},
                });
            }
            rows.append(QVariantMap{
                {QStringLiteral("action"), rawValue(action)},
                {QStringLiteral("title"), title(action)},
                {QStringLiteral("triggers"), triggers},
            });
        }
    }
    m_rows = rows;
    emit rowsChanged();
}

void ShortcutSettingsModel::startRecording(const QString& action)
{
    const auto id = actionIDFromRawValue(action);
    if (!m_store || !id)
        return;
    m_store->setRecording(*id);
    // No editing trigger marks the recording as an addition; startChanging() sets one to mark a
    // replacement.
    m_store->setEditingTrigger(std::nullopt);
    m_store->setError(std::nullopt);
    m_store->setConflict(std::nullopt);
}

void ShortcutSettingsModel::startChanging(const QString& action, const QVariant& trigger)
{
    const auto id = actionIDFromRawValue(action);
    const auto editing = triggerFromVariant(trigger);
    // All inputs are checked before the first setter, so an unknown action or an unreadable
    // trigger leaves the store's state as it was.
    if (!m_store || !id || !editing)
        return;
    m_store->setRecording(*id);
    m_store->setEditingTrigger(*editing);
    m_store->setError(std::nullopt);
    m_store->setConflict(std::nullopt);
}

void ShortcutSettingsModel::cancelConflict()
{
    if (!m_store)
        return;
    // The editing trigger is left alone, since both start operations set it anew.
    m_store->setRecording(std::nullopt);
    m_store->setConflict(std::nullopt);
    m_store->setError(std::nullopt);
}

void ShortcutSettingsModel::endRecording()
{
    if (m_store)
        m_store->setRecording(std::nullopt);
}

} // namespace kestrane
