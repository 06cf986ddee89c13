#pragma once
// Shared helpers of the model and view tests: settings pointed at a temporary folder, the main()
// of the window test programs and the check that fails a test on any QML warning.
#include <QString>
#include <QStringList>

namespace kestrane::testing {

// Points QSettings (native format, organisation "Kestrane") at a fresh temporary folder for the
// rest of the process, so that no test reads or writes the user's own settings.
void isolateSettings();

// Installs (once) a message handler that fails the running test on every warning or error that
// comes from QML: TypeError, ReferenceError, binding loops, "Cannot call method", anything that
// names a .qml file or comes from the qml/js categories. Every message is still printed.
void installQmlWarningCheck();

// The QML warnings seen since the last call (thread-safe), and forgets them. Tests that provoke a
// warning on purpose read it here.
QStringList takeQmlWarnings();

// Whether a message is a QML warning, as the check above decides.
bool isQmlWarning(QtMsgType type, const char* category, const QString& message);

// The main() of a window test program: isolated settings, the QML warning check, a QApplication
// (QTest's mouse helpers need one once Widgets is linked) that does not quit when a test closes
// its last window, the Fusion style, then every test case.
int runWindowTests(int argc, char** argv);

} // namespace kestrane::testing
