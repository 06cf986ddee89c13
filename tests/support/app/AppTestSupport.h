#pragma once
// Shared helpers of the model and view tests: settings pointed at a temporary folder, and a
// QGuiApplication-level environment for offscreen windows.
#include <QString>

namespace kestrane::testing {

// Points QSettings (native format, organisation "Kestrane") at a fresh temporary folder for the
// rest of the process, so that no test reads or writes the user's own settings.
void isolateSettings();

// The main() of a window test program: isolated settings, a QApplication (QTest's mouse helpers
// need one once Widgets is linked) that does not quit when a test closes its last window, the
// Fusion style, then every test case.
int runWindowTests(int argc, char** argv);

} // namespace kestrane::testing
