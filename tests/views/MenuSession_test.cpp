// The menus of the real main window in the dark palette, opened by clicking the menu bar: with no
// folder open, the items that cannot act are drawn dimmed, at a glance apart from those that can.
#include "AppTestSupport.h"
#include "SessionHarness.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

using namespace kestrane::testing;

namespace {

// The brightest grey level of the item's text, as drawn in the grab.
int brightestText(const QImage& image, QQuickItem* item)
{
    auto* text = item->property("contentItem").value<QQuickItem*>();
    const QRect place = QRectF(text->mapToScene(QPointF(0, 0)), text->size()).toRect() & image.rect();
    int brightest = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            brightest = std::max(brightest, (c.red() + c.green() + c.blue()) / 3);
        }
    return brightest;
}

TEST(MenuSession, DisabledItemsOfTheFileMenuLookDisabled)
{
    Session session;
    QQuickWindow* main = session.main();
    QQuickItem* bar = session.item(main, QStringLiteral("menuBar"));
    QQuickItem* archivo = findInVisualTree(bar, [](const QQuickItem& item) {
        return item.inherits("QQuickMenuBarItem") && item.property("text").toString() == QLatin1String("Archivo");
    });
    ASSERT_TRUE(archivo);
    session.click(archivo);
    QObject* fileMenu = main->findChild<QObject*>(QStringLiteral("fileMenu"));
    ASSERT_TRUE(fileMenu);
    KESTRANE_WAIT_FOR(fileMenu->property("opened").toBool(), 2000);
    session.settle();

    QQuickItem* open = session.item(main, QStringLiteral("menuOpenFolder"));
    QQuickItem* quit = session.item(main, QStringLiteral("menuQuit"));
    QQuickItem* reload = session.item(main, QStringLiteral("menuReload"));
    QQuickItem* save = session.item(main, QStringLiteral("menuSave"));
    ASSERT_TRUE(open && quit && reload && save);
    EXPECT_FALSE(reload->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    const QImage image = main->grabWindow();
    image.save(QStringLiteral("/tmp/kestrane-menu-file.png"));
    for (QQuickItem* enabled : {open, quit})
        for (QQuickItem* disabled : {reload, save}) {
            const int on = brightestText(image, enabled);
            const int off = brightestText(image, disabled);
            EXPECT_GT(on, 200) << "enabled text reads bright";
            EXPECT_GT(off, 70) << "disabled text stays legible";
            EXPECT_GT(on - off, 60) << "disabled text is dimmed";
        }
}

} // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv); }
