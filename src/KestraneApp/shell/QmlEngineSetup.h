#pragma once
// The one set-up of a QML engine that loads the "Kestrane" module, shared by the program and the
// view tests, so that both see the same import paths.
class QQmlEngine;

namespace kestrane {

// Adds the module's resource root to the engine's import paths.
void configureQmlEngine(QQmlEngine& engine);

} // namespace kestrane
