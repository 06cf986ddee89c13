// Every window of the program loads and runs through its states with the real model without a
// single QML warning.
#include "ContentViewHarness.h"

#include <QApplication>
#include <QQuickStyle>

#include <mutex>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

TEST(QmlLoad, EveryWindowAndStateWithoutWarnings)
{
    // The result is dropped on purpose, so that the check at the end doesn't count warnings raised
    // before this point.
    takeQmlWarnings();
    {
        // The inner block destroys the world before the warnings are collected, so those raised
        // while the windows are torn down count too.
        WindowWorld world;
        QQuickWindow* preview = world.openPreview();
        world.application->openSettingsWindow();
        ASSERT_NE(world.application->settingsWindow(), nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(world.application->settingsWindow()));

        world.openAndWait(world.photos());
        world.library().setShowSheet(false);
        // The states are set straight on the model with no wait in between, so what is tried here
        // is how the bindings react to each change.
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
        // Grabbing renders each window at its current size; the images are discarded, since only
        // the warnings matter.
        for (QQuickWindow* window : {world.main(), preview, world.application->settingsWindow()})
            window->grabWindow();
        // The tab closes while all three windows are still open; the wait lets queued work run and
        // raise its warnings before the preview goes.
        world.library().closeTabAt(0);
        QTest::qWait(50);
        world.application->closePreviewWindow();
        QTest::qWait(50);
    }
    const QStringList warnings = takeQmlWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace

int main(int argc, char** argv) { return kestrane::testing::runWindowTests(argc, argv); }
