// Every window of the program loads and runs through its states with the real model without a
// single QML warning.
#include "ContentViewHarness.h"

#include <QApplication>
#include <QQuickStyle>

#include <mutex>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

std::mutex g_mutex;
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool fromQml = message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String(".qml")) ||
                         (context.category && (qstrcmp(context.category, "qml") == 0 || qstrcmp(context.category, "js") == 0));
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml) {
        std::lock_guard lock(g_mutex);
        g_warnings << message;
    }
    if (g_previous)
        g_previous(type, context, message);
}

TEST(QmlLoad, EveryWindowAndStateWithoutWarnings)
{
    {
        std::lock_guard lock(g_mutex);
        g_warnings.clear();
    }
    {
        WindowWorld world;
        QQuickWindow* preview = world.openPreview();
        world.application->openSettingsWindow();
        ASSERT_NE(world.application->settingsWindow(), nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(world.application->settingsWindow()));

        world.openAndWait(world.photos());
        world.library().setShowSheet(false);
        world.library().setIsScanning(true);
        world.library().setStatus(QStringLiteral("Leyendo…"));
        world.library().setIsScanning(false);
        world.library().setIsPreparing(true);
        world.library().setPreparationStatus(QStringLiteral("Preparando 3 de 6"));
        world.library().setIsPreparing(false);
        world.library().setPreparationCancelled(true);
        world.library().setPreparationCancelled(false);
        world.library().setShowSheet(true);
        world.main()->resize(1040, 680);
        preview->resize(1040, 680);
        for (QQuickWindow* window : {world.main(), preview, world.application->settingsWindow()})
            window->grabWindow();
        world.library().closeTabAt(0);
        QTest::qWait(50);
        world.application->closePreviewWindow();
        QTest::qWait(50);
    }
    std::lock_guard lock(g_mutex);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join('\n').toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    g_previous = qInstallMessageHandler(collect);
    return kestrane::testing::runWindowTests(argc, argv);
}
