// The firstscreen figure: the real model and contact sheet offscreen over a generated folder of
// 1,000 NEFs whose embedded JPEG is 45 MP: the time from open() until every cell of the sheet's
// first screen shows its thumbnail, against the bare TurboJPEG decode of the same thumbnails (at
// the DCT scale the preview service uses for 420 px) on the service's two threads, after the bare
// durable creation of the folder's sidecars with the capture-time reads (the preparation's physical
// work, which the first screen waits for). Every run opens the folder as a new card: the sidecars
// the previous run's preparation created are removed first.
#include "BareDecode.h"
#include "BenchSupport.h"
#include "PrepareRun.h"
#include "EventLoopWait.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "previews/PreviewService.h"
#include "shell/QmlEngineSetup.h"
#include "views/ThumbnailProvider.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <cstdio>
#include <fstream>

using namespace kestrane;
namespace fs = std::filesystem;

namespace {

constexpr int photoCount = 1000;
constexpr int distinctStreams = 4; // encoding 45 MP is slow: files share a few streams
constexpr int sheetDimension = 420;
constexpr int queueThreads = 2;

struct Corpus {
    fs::path folder;
    std::vector<std::vector<std::uint8_t>> streams; // file i embeds streams[i % distinctStreams]
};

Corpus corpus()
{
    Corpus corpus{bench::corpusFolder("firstscreen1000"), {}};
    const fs::path marker = corpus.folder / "complete";
    const bool ready = fs::exists(marker);
    const fs::path streams = bench::corpusFolder("firstscreen1000-streams");
    for (int s = 0; s < distinctStreams; ++s) {
        const fs::path file = streams / ("stream" + std::to_string(s) + ".jpg");
        if (!fs::exists(file)) {
            std::fprintf(stderr, "firstscreen: encoding 45 MP stream %d of %d...\n", s + 1, distinctStreams);
            testing::writeFile(file, testing::encodeJpeg(8256, 5504, s, 90));
        }
        const std::string bytes = testing::readFile(file);
        corpus.streams.emplace_back(bytes.begin(), bytes.end());
    }
    if (!ready) {
        const auto thumbnail = testing::encodeJpeg(160, 107, 0);
        for (int i = 0; i < photoCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "DSC_%04d.NEF", i + 1);
            testing::NefRecipe recipe;
            recipe.ifd0Thumbnail = thumbnail;
            recipe.previewJpegs = {corpus.streams[i % distinctStreams]};
            testing::writeNef(corpus.folder / name, recipe);
        }
        std::ofstream(marker) << "ok\n";
    }
    return corpus;
}

// The bare decode of the first `cells` photos' streams on the service's two threads.
double bareDecode(const Corpus& corpus, int cells)
{
    QElapsedTimer clock;
    clock.start();
    bench::bareScaledDecode(corpus.streams, cells, sheetDimension, queueThreads);
    return clock.nsecsElapsed() / 1e9;
}

// Thumbnails of live cells that intersect the view, by state.
void countCells(QQuickItem* sheet, int& shown, int& pending)
{
    shown = pending = 0;
    QList<QQuickItem*> items{sheet};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeLast();
        if (!item->isVisible())
            continue;
        items.append(item->childItems());
        const QString state = item->property("loadState").toString();
        if (state.isEmpty() || !item->property("live").toBool())
            continue;
        const QRectF r = item->mapRectToItem(sheet, QRectF(0, 0, item->width(), item->height()));
        if (!r.intersects(QRectF(0, 0, sheet->width(), sheet->height())))
            continue;
        (state == QLatin1String("shown") ? shown : pending) += 1;
    }
}

void removeSidecars(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".xmp")
            fs::remove(entry.path());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    initializeEngine();
    const Corpus files = corpus();
    removeSidecars(files.folder);
    bench::dropCaches();

    PreviewService service(PreviewService::sharedCacheBytes, fs::path()); // cold cache of its own
    app::LibraryModel model(service, false);
    QQmlEngine engine;
    configureQmlEngine(engine);
    app::installImageProviders(engine, model, service);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kestrane\nWindow { id: w; width: 1280; height: 800; property LibraryModel library;"
                      " ContactSheet { objectName: 'sheet'; anchors.fill: parent; library: w.library } }",
                      QUrl(QStringLiteral("qrc:/Kestrane/qml/FirstScreenBench.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("library"), QVariant::fromValue(&model)}})));
    if (!window) {
        std::fprintf(stderr, "firstscreen: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    window->show();
    QQuickItem* sheet = window->findChild<QQuickItem*>(QStringLiteral("sheet"));

    QElapsedTimer clock;
    clock.start();
    model.open(files.folder);
    int shown = 0, pending = 0;
    double listed = -1; // open() until the preparation published the whole visible list
    const bool complete = bench::waitFor([&] {
        if (listed < 0 && model.visibleCount() == photoCount)
            listed = clock.nsecsElapsed() / 1e9;
        countCells(sheet, shown, pending);
        return shown > 0 && pending == 0 && model.visibleCount() == photoCount;
    }, 300000);
    const double ours = clock.nsecsElapsed() / 1e9;
    if (!complete) {
        std::fprintf(stderr, "firstscreen: the first screen never completed (%d shown, %d pending)\n", shown, pending);
        return 1;
    }
    removeSidecars(files.folder);
    bench::dropCaches(); // the capture-time reads start cold, as the model's did
    const double creation = bench::bareCreation(files.folder, bench::nefsOf(files.folder));
    removeSidecars(files.folder);
    const double decode = bareDecode(files, shown);
    const double bare = creation + decode;
    bench::printFigure("firstscreen", ours, "s", ours, bare,
                       "bare-creation-of-" + std::to_string(photoCount) + "-sidecars(" + std::to_string(creation)
                           + "s)+turbojpeg-decode-of-" + std::to_string(shown) + "-thumbnails-on-2-threads");
    // The share of the sheet itself: from the published list to the complete first screen.
    bench::printFigure("firstscreen_thumbnails", ours - listed, "s", ours - listed, decode,
                       "same-bare-decode(list-published-at-" + std::to_string(listed) + "s)");
    return 0;
}
