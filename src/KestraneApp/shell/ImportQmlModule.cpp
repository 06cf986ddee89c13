// Pulls the static "Kestrane" QML module into the executable that compiles this file.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(KestranePlugin)
