#include "shell/QmlEngineSetup.h"

#include <QQmlEngine>

namespace kestrane {

void configureQmlEngine(QQmlEngine& engine)
{
    // Qt 6.4 places the module under qrc:/Kestrane; that root is not a default import path.
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace kestrane
