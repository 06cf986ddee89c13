/*
 * Subscribes to the application object at construction, so a QGuiApplication must already exist,
 * and turns its state changes into a single activation signal.
 */
#include "views/ApplicationActivation.h"

#include <QGuiApplication>

namespace kestrane::app {

ApplicationActivation::ApplicationActivation(QObject* parent) : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &ApplicationActivation::applicationStateChanged);
}

void ApplicationActivation::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        emit activated();
}

} // namespace kestrane::app
