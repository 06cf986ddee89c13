// ShortcutStore: the one holder of the active shortcut profile and of the
// shortcut editor's state. Created once by the library model, as
// ShortcutStore(persist), and kept for the whole run.
//
// Persistence: with `persist` true the profile is read at construction from the
// QSettings key "KestraneShortcuts.v1" (a byte-array value holding the compact
// JSON document) and written back, followed by sync(), after every change of
// the profile; with `persist` false settings are never read nor written. A
// stored value that is missing, not a byte array, unreadable, or refused by
// ShortcutProfile::fromStoredJson (which also refuses a document whose restored
// form would exceed 200 bindings) leaves the defaults in place, silently, and
// stays stored until the next save replaces it. Construction writes nothing.
//
// Input: the windows look triggers up with actionFor(); the settings window's
// catcher hands every trigger to capture() (true = consumed). Recording states:
// idle (no `recording`), adding (`recording`, no `editingTrigger`), changing
// (`recording` and `editingTrigger`), conflict pending (plus `conflict` and
// `error`). The settings window writes recording/editingTrigger/error/conflict
// directly to start and cancel recordings.
//
// Import and export go through a ShortcutFilePicker (a QFileDialog unless a
// test supplies another) and return at once. Import opens the chosen file
// without following a symbolic link and without blocking, requires a regular
// file and reads at most the decoder's limit plus one byte. Export writes a
// hidden file beside the target, syncs it and renames it over the target, so a
// failed export leaves an existing file untouched.
// Failures set `error` to a Spanish message with the system's reason and leave
// the profile as it was.
//
// Main thread only. Every published property notifies on each write, also when
// the value is equal.
#pragma once

#include "shortcuts/ShortcutFilePicker.h"
#include "shortcuts/ShortcutProfile.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestrane {

class KeyboardInputEvent;

class ShortcutStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("El almacén de atajos lo crea el modelo de la biblioteca")

    // QML forms: the profile as a list of {action, title, basic, trigger}; a
    // trigger as {kind, code, modifiers, display} or an empty value for none;
    // `recording` as the action's raw value or "" for none; `error` "" for none.
    Q_PROPERTY(QVariantList profile READ profileForQml NOTIFY profileChanged)
    Q_PROPERTY(QString recording READ recordingForQml WRITE setRecordingForQml NOTIFY recordingChanged)
    Q_PROPERTY(QVariant editingTrigger READ editingTriggerForQml WRITE setEditingTriggerForQml
                   NOTIFY editingTriggerChanged)
    Q_PROPERTY(QString error READ errorForQml WRITE setErrorForQml NOTIFY errorChanged)
    Q_PROPERTY(QVariant conflict READ conflictForQml WRITE setConflictForQml NOTIFY conflictChanged)
    Q_PROPERTY(bool persist READ persist CONSTANT)

public:
    static constexpr const char* settingsKey = "KestraneShortcuts.v1";
    static constexpr const char* exportFileName = "Kestrane-shortcuts.json";

    // A null picker means the QFileDialog one.
    explicit ShortcutStore(bool persist, std::unique_ptr<ShortcutFilePicker> picker = nullptr,
                           QObject* parent = nullptr);
    ~ShortcutStore() override;

    const ShortcutProfile& profile() const { return m_profile; }
    // What the windows' input handler asks at each event.
    std::optional<ActionID> actionFor(const InputTrigger& trigger) const { return m_profile.action(trigger); }

    std::optional<ActionID> recording() const { return m_recording; }
    void setRecording(std::optional<ActionID> action);
    const std::optional<InputTrigger>& editingTrigger() const { return m_editingTrigger; }
    void setEditingTrigger(std::optional<InputTrigger> trigger);
    const std::optional<QString>& error() const { return m_error; }
    void setError(std::optional<QString> message);
    const std::optional<InputTrigger>& conflict() const { return m_conflict; }
    void setConflict(std::optional<InputTrigger> trigger);
    bool persist() const { return m_persist; }

    // The settings window's catcher: records the trigger while recording.
    bool capture(const InputTrigger& trigger);
    // Writes the profile to the settings (persist only).
    void save();
    // Removes an additional trigger from every action; basic triggers stay.
    void remove(const InputTrigger& trigger);

    Q_INVOKABLE void replaceConflict();
    Q_INVOKABLE void resetToDefaults();
    Q_INVOKABLE void importProfile();
    Q_INVOKABLE void exportProfile();

    // QML forms of capture() and remove().
    Q_INVOKABLE bool captureEvent(kestrane::KeyboardInputEvent* event);
    Q_INVOKABLE void remove(const QVariant& trigger);

signals:
    void profileChanged();
    void recordingChanged();
    void editingTriggerChanged();
    void errorChanged();
    void conflictChanged();

private:
    void load();
    void setProfile(ShortcutProfile profile);
    VoidResult assign(const InputTrigger& trigger, ActionID action, bool replacing);
    void clearRecordingState();
    void finishImport(const QString& path);
    void finishExport(const QString& path);

    QVariantList profileForQml() const;
    QString recordingForQml() const;
    void setRecordingForQml(const QString& action);
    QVariant editingTriggerForQml() const;
    void setEditingTriggerForQml(const QVariant& trigger);
    QString errorForQml() const;
    void setErrorForQml(const QString& message);
    QVariant conflictForQml() const;
    void setConflictForQml(const QVariant& trigger);

    const bool m_persist;
    std::unique_ptr<ShortcutFilePicker> m_picker;
    ShortcutProfile m_profile;
    std::optional<ActionID> m_recording;
    std::optional<InputTrigger> m_editingTrigger;
    std::optional<QString> m_error;
    std::optional<InputTrigger> m_conflict;
};

// The QML form of a trigger, and back; nothing for a value that is no trigger
// (missing member, unknown kind, code outside 0..65535, negative modifiers).
// The whole modifier word survives the round trip ("modifierBits", decimal
// text), whatever bits an imported profile set.
QVariantMap triggerToVariant(const InputTrigger& trigger);
std::optional<InputTrigger> triggerFromVariant(const QVariant& value);

} // namespace kestrane
