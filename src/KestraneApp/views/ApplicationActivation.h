// ApplicationActivation: tells a view each time the application becomes active, that is when one
// of its windows takes the focus back from another program. It forwards
// QGuiApplication::applicationStateChanged; applicationStateChanged() is public so that a test can
// drive it on a platform whose application state never leaves "active" (offscreen).
//
// Main thread only. It holds no state: every Qt::ApplicationActive it is given emits activated(),
// every other state is ignored.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {

class ApplicationActivation : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ApplicationActivation(QObject* parent = nullptr);

    void applicationStateChanged(Qt::ApplicationState state);

signals:
    void activated();
};

} // namespace kestrane::app
