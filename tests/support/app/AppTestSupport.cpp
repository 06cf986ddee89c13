/*
 * Readies a test process for Qt Quick windows and turns QML warnings into test failures. Once the
 * message handler is installed, it prints every Qt message, and those that isQmlWarning accepts
 * are added to a mutex-guarded list and fail the running test; takeQmlWarnings empties that list.
 * Separate helpers redirect settings and search the visual tree.
 */
#include "AppTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <utility>

namespace kestrane::testing {

namespace {

std::mutex g_warningMutex;
QStringList g_warnings;

void failOnQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (!isQmlWarning(type, context.category, message))
        return;
    {
        // The lock ends with this block, before the failure is reported, so a message logged
        // during reporting cannot deadlock on the mutex.
        std::lock_guard lock(g_warningMutex);
        g_warnings.append(message);
    }
    ADD_FAILURE() << "QML warning: " << message.toStdString();
}

} // namespace

void isolateSettings()
{
    // Static, so the folder lasts until the process exits and repeated calls reuse it.
    static QTemporaryDir settingsRoot;
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrane"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrane Culling"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsRoot.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsRoot.path());
}

bool isQmlWarning(QtMsgType type, const char* category, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    const QLatin1String name(category ? category : "");
    // Either text or category is enough: "Main.qml:12: TypeError" counts under any category, and
    // "qt.qml.binding" counts by its prefix.
    return message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String(".qml")) ||
           name == QLatin1String("qml") || name == QLatin1String("js") || name.startsWith(QLatin1String("qt.qml"));
}

void installQmlWarningCheck()
{
    static std::once_flag installed;
    std::call_once(installed, [] { qInstallMessageHandler(failOnQmlWarning); });
}

QStringList takeQmlWarnings()
{
    std::lock_guard lock(g_warningMutex);
    return std::exchange(g_warnings, {});
}

QQuickItem* findInVisualTree(QQuickItem* root, const std::function<bool(const QQuickItem&)>& matches, bool visibleOnly)
{
    // isVisible() also reflects hidden ancestors, so a visible-only search from inside a hidden
    // parent finds nothing.
    if (!root || (visibleOnly && !root->isVisible()))
        return nullptr;
    if (matches(*root))
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findInVisualTree(child, matches, visibleOnly))
            return found;
    return nullptr;
}

QQuickItem* findNamedItem(QQuickItem* root, const QString& objectName, bool visibleOnly)
{
    return findInVisualTree(root, [&](const QQuickItem& item) { return item.objectName() == objectName; }, visibleOnly);
}

int runWindowTests(int argc, char** argv)
{
    // Comes first so that messages logged while the application is constructed are checked too.
    installQmlWarningCheck();
    // The style must be chosen before any QML that imports Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    isolateSettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace kestrane::testing
