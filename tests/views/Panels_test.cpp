// The welcome panel (texts, "Abrir carpeta") and the preparation panel (spinner while the folder is
// enumerated, the counter and bar while it is prepared, cancel, then "Volver a preparar").
#include "PanelsHarness.h"

#include <QQmlProperty>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

bool shown(QQuickItem* item) { return item && item->isVisible(); }

} // namespace

TEST(Panels, WelcomeOpensTheFolderChooserAndScrollsWhenShort)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    {
        ViewWindow view(model, "WelcomePanel { anchors.fill: parent; library: testLibrary }", 800, 700);
        const QImage grab = view.grab("welcome");
        QQuickItem* button = view.item("openFolderButton");
        ASSERT_TRUE(button);
        // The filled button is drawn in the accent colour.
        const QColor fill = ViewWindow::pixelAt(grab, button, QPointF(4, button->height() / 2));
        EXPECT_GT(fill.red(), 200);
        EXPECT_GT(fill.red(), fill.blue() + 80);
        view.click(button);
        EXPECT_TRUE(waitUntil([&] { return fakes.chooser->calls.count() == 1; }));
        // A tall window shows all of it without scrolling.
        auto* scroll = view.item("welcomeScroll");
        EXPECT_LE(QQmlProperty::read(scroll, "contentHeight").toReal(), scroll->height() + 0.5);
    }
    {
        ViewWindow view(model, "WelcomePanel { anchors.fill: parent; library: testLibrary }", 700, 300);
        view.grab("welcome-short");
        auto* scroll = view.item("welcomeScroll");
        EXPECT_GT(QQmlProperty::read(scroll, "contentHeight").toReal(), scroll->height());
    }
    expectNoQmlWarnings();
}

TEST(Panels, PreparationFollowsTheScanAndOffersCancelThenRetry)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.setIsPreparing(true);
    model.setPreparationStatus(QStringLiteral("Buscando fotos…"));
    ViewWindow view(model, "PreparationPanel { anchors.fill: parent; library: testLibrary }", 700, 500);

    // Enumerating: a spinner and no counter.
    EXPECT_TRUE(shown(view.item("preparationSpinner")));
    EXPECT_FALSE(shown(view.item("preparationCounter")));
    EXPECT_FALSE(shown(view.item("preparationProgress")));
    EXPECT_EQ(view.item("preparationTitle")->property("text").toString(), "Preparando carpeta…");
    view.grab("preparation-enumerating");

    // Preparing chunks: counter and bar, numbers plain.
    model.setPreparationTotal(12345);
    model.setPreparationDone(0);
    EXPECT_FALSE(shown(view.item("preparationSpinner")));
    EXPECT_EQ(view.item("preparationCounter")->property("text").toString(), "0 / 12345 fotos");
    model.setPreparationDone(6000);
    EXPECT_EQ(view.item("preparationCounter")->property("text").toString(), "6000 / 12345 fotos");
    EXPECT_DOUBLE_EQ(view.item("preparationProgress")->property("position").toDouble(), 6000.0 / 12345.0);
    view.grab("preparation-counting");

    // "Cancelar" reaches the model; the stopped state offers only "Volver a preparar".
    view.click(view.item("cancelPreparation"));
    model.setIsPreparing(false);
    model.setPreparationCancelled(true);
    model.setPreparationStatus(QStringLiteral("Preparación cancelada. Los XMP ya creados se conservan."));
    EXPECT_EQ(view.item("preparationTitle")->property("text").toString(), "Preparación detenida");
    EXPECT_FALSE(shown(view.item("cancelPreparation")));
    EXPECT_FALSE(shown(view.item("preparationCounter")));
    EXPECT_FALSE(shown(view.item("preparationSpinner")));
    EXPECT_TRUE(shown(view.item("retryPreparation")));
    view.grab("preparation-stopped");
    view.click(view.item("retryPreparation"));
    expectNoQmlWarnings();
}

int main(int argc, char** argv) { return runPanelTests(argc, argv); }
