// ShortcutSettingsModel: what the shortcut settings window shows and does,
// over the shortcut store, so that the QML content only binds and calls.
//
// `rows`: one row for each of the 28 actions in declaration order, each
// {action (raw value), title, triggers: [{trigger (the store's QML form),
// display (Linux terms, TriggerText), basic}]}, the triggers in the profile's
// order (the basic one first). Rebuilt whenever the store's profile changes.
// The operations set the store's editing state in the order the window's
// controls require (recording first, then the trigger, the message and the
// conflict), so that a recording starts clean.
//
// Main thread only. Without a store: no rows, the operations do nothing. The
// store pointer is guarded (cleared when the store goes away).
#pragma once

#include "shortcuts/ShortcutStore.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrane {

class ShortcutSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrane::ShortcutStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)

public:
    explicit ShortcutSettingsModel(QObject* parent = nullptr);

    ShortcutStore* store() const { return m_store.data(); }
    void setStore(ShortcutStore* store);
    QVariantList rows() const { return m_rows; }

    // "Añadir" / "Pulsa tecla / botón…": records an addition for `action`.
    Q_INVOKABLE void startRecording(const QString& action);
    // An additional trigger's button: records a replacement of `trigger`.
    Q_INVOKABLE void startChanging(const QString& action, const QVariant& trigger);
    // "Cancelar" of the message bar: ends the recording and clears the bar.
    Q_INVOKABLE void cancelConflict();
    // The window went away: a recording under way ends; the message stays.
    Q_INVOKABLE void endRecording();

signals:
    void storeChanged();
    void rowsChanged();

private:
    void rebuild();

    QPointer<ShortcutStore> m_store;
    QVariantList m_rows;
};

} // namespace kestrane
