// The details pane over a prepared folder: a NEF with its sidecar, a JPEG, nothing selected; the XMP
// label line, the capture time in UTC, the preview data and the zoom read-out.
#include "PanelsHarness.h"

#include <QSignalSpy>

#include <cstdlib>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// Seconds since the Unix epoch. Day 9 and month 3 differ and the hour is past noon, so a swapped
// date order or a 12-hour clock would show in the text.
constexpr double march9 = 1709993107.0; // 2024-03-09 14:05:07 UTC
// Must stay above the paths built from it, because these globals are initialised from top to
// bottom. The photos are described by fakes and no test here writes them to disk.
const std::filesystem::path folder = "/photos";
const std::filesystem::path nef = folder / "DSC_0001.NEF";
const std::filesystem::path jpeg = folder / "IMG_0002.jpg";
const std::filesystem::path oddLabel = folder / "dsc_0003.nef";

QString text(const ViewWindow& view, const char* name) { return view.item(name)->property("text").toString(); }
// Effective visibility: an item inside a hidden parent also counts as not shown.
bool shown(const ViewWindow& view, const char* name) { return view.item(name)->isVisible(); }

class DetailsPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tokyo is nine hours ahead of UTC, so a pane that used local time would show 23:05:07
        // instead of the expected 14:05:07.
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        QList<PhotoItem> photos = {fakePhoto(nef, 12345678), fakePhoto(jpeg, 1536), fakePhoto(oddLabel, 999)};
        PreparationAnswers answers;
        answers.captureTime = [](const PhotoItem& photo) {
            return photo.url == jpeg ? std::nullopt : std::optional<double>(march9);
        };
        // Every photo other than the first NEF is answered with "Purplish", a label outside the
        // known set, so the text must be shown as stored.
        answers.sidecar = [](const std::filesystem::path& photo) {
            return MetadataReadResult{photo, sidecarOf(photo, 3, photo == nef ? "Red" : "Purplish"), std::nullopt};
        };
        // A fatal failure here skips the test body, yet TearDown still runs and clears the time
        // zone.
        ASSERT_TRUE(openReady(model, fakes, folder, photos, answers));
    }
    void TearDown() override
    {
        // The zone belongs to the whole process, so leaving it set would carry Tokyo time into
        // whatever runs next.
        unsetenv("TZ");
        tzset();
    }

    // Declared before the model, which takes its services on construction; members are destroyed
    // in reverse, so the fakes also outlive it.
    FakeLibrary fakes;
    LibraryModel model{fakes.services(), false};
};

} // namespace

TEST_F(DetailsPaneTest, NefWithSidecarShowsFileXmpMarksAndCaptureData)
{
    // The view exists before the photo is selected, so the texts below must follow model changes.
    // A height of 1300 keeps the stars and swatches on screen for the pixel probes.
    ViewWindow view(model, "DetailsPane { anchors.fill: parent; library: testLibrary }", 300, 1300);
    model.select(nef);
    PhotoTable<SessionMark> marks;
    marks[nef] = SessionMark{3, SessionLabel::red};
    model.setMarks(marks);
    // The image measures 640 × 427 and the metadata says 6048 × 4024, so the two size read-outs
    // cannot be mistaken for each other.
    model.setPreview(std::make_shared<const PreviewResult>(
        QImage(640, 427, QImage::Format_RGB32),
        PhotoMetadata{6048, 4024, "NIKON Z 8", "NIKKOR Z 24-70mm f/2.8 S", "ISO 12345", "ƒ/2.8", "1/250 s"}, false));

    EXPECT_FALSE(shown(view, "detailsHint"));
    EXPECT_EQ(text(view, "detailsFileName"), "DSC_0001.NEF");
    EXPECT_EQ(text(view, "detailsBadge"), "NEF");
    // Sizes count in decimal units with a comma: 12345678 / 1000000 gives 12,3, where 1024 * 1024
    // would give 11,8.
    EXPECT_EQ(text(view, "detailsSize"), "12,3 MB");
    EXPECT_FALSE(shown(view, "detailsSessionOnly"));
    EXPECT_FALSE(shown(view, "detailsXmpError"));
    EXPECT_TRUE(shown(view, "detailsXmpLabel"));
    EXPECT_EQ(text(view, "detailsXmpLabel"), "Etiqueta XMP: Rojo");
    EXPECT_EQ(view.item("detailsCaptureDate")->property("value").toString(), "09/03/2024 14:05:07");
    EXPECT_EQ(view.item("detailsDimensions")->property("value").toString(), "6048 × 4024");
    EXPECT_EQ(text(view, "detailsPreviewPixels"), "640 × 427 píxeles de vista previa");
    EXPECT_FALSE(shown(view, "detailsNoPreview"));
    EXPECT_EQ(view.item("detailsClearStars")->property("contentItem").value<QQuickItem*>()->property("text").toString(),
              "Quitar estrellas · Mayús+0");
    EXPECT_EQ(text(view, "detailsZoom"), "Ajustar a la ventana");
    // The factor is 0.6667 and the text says 66%, so the percentage is cut off and not rounded to
    // 67.
    model.setZoom(1 / 1.5);
    EXPECT_EQ(text(view, "detailsZoom"), "66% de los píxeles de la vista previa");
    model.setZoom(0);

    // An XMP problem of the photo is shown in orange, unchanged.
    PhotoTable<QString> errors;
    errors[nef] = QStringLiteral("El archivo XMP es de solo lectura");
    model.setMetadataErrors(errors);
    EXPECT_TRUE(shown(view, "detailsXmpError"));
    EXPECT_EQ(text(view, "detailsXmpError"), "El archivo XMP es de solo lectura");

    // Pixel probes: the third star is filled in the accent colour, the fourth is only outlined;
    // the red swatch carries the check mark.
    const QImage grab = view.grab("details-nef");
    QQuickItem* star3 = view.item("detailsStar3");
    QQuickItem* star4 = view.item("detailsStar4");
    // The mark has three stars, so the third and fourth lie on either side of the boundary. The
    // centre of an outlined star shows the dark background.
    const QColor filled = ViewWindow::pixelAt(grab, star3, QPointF(star3->width() / 2, star3->height() / 2));
    const QColor outlined = ViewWindow::pixelAt(grab, star4, QPointF(star4->width() / 2, star4->height() / 2));
    EXPECT_GT(filled.red(), 180);
    EXPECT_GT(filled.red(), filled.blue() + 60);
    EXPECT_LT(outlined.red(), 100);
    QQuickItem* red = view.item("detailsLabel_red");
    // Probes 3 below the top edge, because the check mark could cover the colour in the middle.
    const QColor swatchEdge = ViewWindow::pixelAt(grab, red, QPointF(red->width() / 2, 3));
    EXPECT_GT(swatchEdge.red(), 180);
    EXPECT_LT(swatchEdge.green(), 110);
    expectNoQmlWarnings();
}

TEST_F(DetailsPaneTest, JpegUnknownLabelAndNoSelection)
{
    ViewWindow view(model, "DetailsPane { anchors.fill: parent; library: testLibrary }", 300, 1300);
    model.select(jpeg);
    EXPECT_EQ(text(view, "detailsBadge"), "JPG");
    // 1536 bytes are about 1.5 KB and are shown rounded to whole kilobytes.
    EXPECT_EQ(text(view, "detailsSize"), "2 KB");
    EXPECT_TRUE(shown(view, "detailsSessionOnly"));
    EXPECT_FALSE(shown(view, "detailsXmpLabel"));
    EXPECT_EQ(view.item("detailsCaptureDate")->property("value").toString(), "Sin fecha de captura EXIF");
    EXPECT_TRUE(shown(view, "detailsNoPreview"));
    EXPECT_FALSE(shown(view, "detailsPreviewData"));
    view.grab("details-jpeg");

    // A lower-case NEF gets no session note; an unknown label text is shown as stored.
    model.select(oddLabel);
    EXPECT_FALSE(shown(view, "detailsSessionOnly"));
    EXPECT_EQ(text(view, "detailsXmpLabel"), "Etiqueta XMP: Purplish");

    model.select(std::nullopt);
    EXPECT_TRUE(shown(view, "detailsHint"));
    EXPECT_FALSE(shown(view, "detailsBody"));
    const QImage grab = view.grab("details-empty");
    // Below the hint the column is empty background.
    const QColor below = grab.pixelColor(150, 600);
    EXPECT_LT(below.red(), 50);
    expectNoQmlWarnings();
}

TEST_F(DetailsPaneTest, ControlsWriteTheModelAndAreDisabledWhilePreparing)
{
    ViewWindow view(model, "DetailsPane { anchors.fill: parent; library: testLibrary }", 300, 1300);
    model.select(nef);
    view.click(view.item("detailsFocus"));
    EXPECT_TRUE(model.focusEnabled());
    // Blue is chosen first so that the click on green has something to undo; the value false alone
    // could be the starting state. The zoom buttons follow the same order.
    view.click(view.item("detailsFocusColour_Azul"));
    EXPECT_TRUE(model.focusBlue());
    view.click(view.item("detailsFocusColour_Verde"));
    EXPECT_FALSE(model.focusBlue());
    view.click(view.item("zoomActual"));
    EXPECT_EQ(model.zoom(), 1.0);
    view.click(view.item("zoomFit"));
    EXPECT_EQ(model.zoom(), 0.0);

    model.setIsPreparing(true);
    // Created after the preparing flag is set, so it counts writes caused by the click and nothing
    // earlier.
    QSignalSpy focusWrites(&model, &LibraryModel::focusEnabledChanged);
    view.click(view.item("detailsFocus"));
    EXPECT_EQ(focusWrites.count(), 0);
    view.grab("details-disabled");
    model.setIsPreparing(false);
    expectNoQmlWarnings();
}

TEST_F(DetailsPaneTest, AColumnTallerThanThePaneShowsItsScrollBarAndThePickerItsLabel)
{
    struct Case {
        const char* what;
        bool photo;
        bool overflows;
    };
    for (const Case& c : {Case{"a photo's details below the fold", true, true}, Case{"only the hint", false, false}}) {
        SCOPED_TRACE(c.what);
        // Selected before the view is built, so each case is laid out in its final state. The pane
        // is 600 high here, too short for a photo's details.
        model.select(c.photo ? std::optional<PhotoID>(nef) : std::nullopt);
        ViewWindow view(model, "DetailsPane { anchors.fill: parent; library: testLibrary }", 300, 600);
        QQuickItem* bar = view.item("detailsScrollBar");
        EXPECT_EQ(bar->isVisible(), c.overflows);
        if (!c.overflows)
            continue;
        // The handle reads on the dark background.
        const QImage grab = view.grab("details-overflow");
        // The content item of a Qt Quick Controls scroll bar is its handle, so its centre gives
        // the handle's colour.
        QQuickItem* handle = bar->property("contentItem").value<QQuickItem*>();
        const QColor drawn = ViewWindow::pixelAt(grab, handle, QPointF(handle->width() / 2, handle->height() / 2));
        EXPECT_GT(drawn.red(), 90) << "handle " << drawn.name().toStdString();
        EXPECT_GE(handle->height(), 24);

        // The segmented picker names itself on screen, above its segments.
        QQuickItem* title = view.item("detailsFocusColourTitle");
        EXPECT_TRUE(title->isVisible());
        EXPECT_EQ(title->property("text").toString(), "Color del resaltado");
        QQuickItem* green = view.item("detailsFocusColour_Verde");
        // Both edges are mapped to the scene, as the title and the segment may have different
        // parents.
        EXPECT_LE(title->mapToScene(QPointF(0, title->height())).y(), green->mapToScene(QPointF(0, 0)).y());
    }
    expectNoQmlWarnings();
}

int main(int argc, char** argv) { return runPanelTests(argc, argv); }
