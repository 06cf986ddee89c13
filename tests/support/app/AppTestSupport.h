#pragma once
// Shared helpers of the model and view tests: settings pointed at a temporary folder, the main()
// of the window test programs and the check that fails a test on any QML warning.
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

class QQuickItem;

// Waits (processing events) until the condition holds; a gtest failure after five seconds (or
// `timeoutMs`). Qt's QTRY_* macros report to QTest's own log and return silently inside a gtest.
#define KESTRANE_WAIT_FOR(condition, timeoutMs)                                                      \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, timeoutMs))                         \
        << "timed out waiting for " #condition
#define KESTRANE_WAIT(condition) KESTRANE_WAIT_FOR(condition, 5000)
#define KESTRANE_WAIT_EQ(actual, expected)                                                           \
    do {                                                                                           \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, 5000);                       \
        ASSERT_EQ(actual, expected);                                                               \
    } while (false)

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

// The first item of the visual tree below `root` (root included) that `matches`, depth first;
// with `visibleOnly`, hidden items and everything below them are passed over. List delegates have
// no QObject parent, so the visual tree is the way to them.
QQuickItem* findInVisualTree(QQuickItem* root, const std::function<bool(const QQuickItem&)>& matches,
                             bool visibleOnly = false);
// The first item of that objectName in the visual tree below `root`.
QQuickItem* findNamedItem(QQuickItem* root, const QString& objectName, bool visibleOnly = false);

// The main() of a window test program: isolated settings, the QML warning check, a QApplication
// (QTest's mouse helpers need one once Widgets is linked) that does not quit when a test closes
// its last window, the Fusion style, then every test case.
int runWindowTests(int argc, char** argv);

} // namespace kestrane::testing
