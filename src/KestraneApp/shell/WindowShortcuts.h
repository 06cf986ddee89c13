// WindowShortcuts: the input handler of a photo window's event catcher. It looks each admitted
// trigger up in the shortcut store's profile at the moment of the event (so a shortcut changed in
// the settings window counts from the next event) and runs the bound action through the model's
// dispatcher. A bound trigger is consumed even when the dispatcher refuses the action (during a
// preparation); an unbound one passes on.
//
// Main thread only. Without a model nothing is consumed; without a shortcut store (not created
// yet) the default profile is read.
#pragma once

#include "library/LibraryModel.h"
#include "shortcuts/KeyboardInput.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {

class WindowShortcuts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrane::app::LibraryModel* library READ library WRITE setLibrary NOTIFY libraryChanged)

public:
    explicit WindowShortcuts(QObject* parent = nullptr);

    LibraryModel* library() const { return m_library; }
    void setLibrary(LibraryModel* library);

    // True when the event is consumed.
    Q_INVOKABLE bool handle(kestrane::KeyboardInputEvent* event);
    bool handleTrigger(const InputTrigger& trigger);

signals:
    void libraryChanged();
    // The raw value of each action run, emitted before the dispatcher runs it.
    void actionRouted(const QString& action);

private:
    QPointer<LibraryModel> m_library;
};

} // namespace kestrane::app
