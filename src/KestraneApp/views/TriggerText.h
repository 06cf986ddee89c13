// TriggerText: how stored shortcut texts read on a Linux screen.
//
// Profiles and the shortcut store keep the macOS symbols in a trigger's display
// text ("⌘O", "⇧5"), so that profiles stay exchangeable; what the user reads is
// rendered here, in one place: ⌃ -> "Super+", ⌥ -> "Alt+", ⇧ -> "Mayús+",
// ⌘ -> "Ctrl+" ("⌘O" reads "Ctrl+O"), and messages that name macOS name Linux.
// Other symbols (arrows, ⇥, ⌫) are key names and stay.
//
// Pure functions, safe on any thread. QML reaches them through the singleton
// `TriggerText` (TriggerText.display(text), TriggerText.message(text)).
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrane {

// A trigger's stored display text in Linux terms.
QString linuxTriggerText(const QString& stored);
// A shortcut message (store error) in Linux terms: trigger symbols rendered and
// "macOS" read as "Linux".
QString linuxShortcutMessage(const QString& stored);

class TriggerText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString display(const QString& stored) const { return linuxTriggerText(stored); }
    Q_INVOKABLE QString message(const QString& stored) const { return linuxShortcutMessage(stored); }
};

} // namespace kestrane
