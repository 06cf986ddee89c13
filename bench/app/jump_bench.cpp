// The jump figure: 40 rapid jumps across a contact sheet of 5,000 photos, the real model, the
// real thumbnail provider and a preview service of its own (cold cache) over generated JPEGs,
// offscreen. Reports the thumbnails requested, cancelled and decoded to completion (cancellation
// must keep finished work near the visible cells) and the time from the last jump until the final
// screen shows every thumbnail.
#include "BenchSupport.h"
#include "EventLoopWait.h"
#include "JpegWriter.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "previews/PreviewDecoder.h"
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

#include <atomic>
#include <cstdio>
#include <fstream>

using namespace kestrane;
namespace fs = std::filesystem;

namespace {

constexpr int photoCount = 5000;
constexpr int jumps = 40;

// Returns the paths in name order whether or not the files had to be written. Only eight images
// are encoded and photo i holds stream i % 8, so IMG_00011.JPG (i = 10) holds stream 2.
std::vector<fs::path> corpus()
{
    const fs::path folder = bench::corpusFolder("jump5000");
    const fs::path marker = folder / "complete";
    std::vector<fs::path> files;
    const bool ready = fs::exists(marker);
    std::vector<std::vector<std::uint8_t>> streams;
    if (!ready)
        for (int s = 0; s < 8; ++s)
            streams.push_back(testing::encodeJpeg(1600, 1067, s, 85));
    for (int i = 0; i < photoCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.JPG", i + 1);
        files.push_back(folder / name);
        if (!ready)
            testing::writeFile(files.back(), streams[i % streams.size()]);
    }
    // Written only after all photos: a generation that was interrupted leaves no marker, and the
    // next run writes every file again.
    if (!ready)
        std::ofstream(marker) << "ok\n";
    return files;
}

// Walks the visible item tree with an explicit stack; an invisible item drops its whole subtree.
// Items without these properties read as an empty state and not live, so they don't count.
// Position is not checked: a live cell outside the window counts too.
int thumbnailsIn(QQuickItem* root, const QString& state)
{
    int n = 0;
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (!item->isVisible())
            continue;
        if (item->property("loadState").toString() == state && item->property("live").toBool())
            ++n;
        pending.append(item->childItems());
    }
    return n;
}


} // namespace

int main(int argc, char** argv)
{
    // Must precede the application object, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    initializeEngine();
    const std::vector<fs::path> files = corpus();

    // Declared before the service, whose decode callback keeps a reference to it, so it outlives
    // the service. Atomic because decodes may run on other threads.
    std::atomic<int> decodes{0};
    PreviewService service(256LL * 1024 * 1024, bench::corpusFolder("jump5000-retired-cache"),
                           [&decodes](const PhotoItem& item, int dimension) {
                               // Counted after the decoder returns, whatever the result: a failed
                               // decode counts, a load dropped before its decode does not.
                               auto result = PreviewDecoder::decode(item, dimension);
                               ++decodes;
                               return result;
                           });
    app::LibraryModel model(service, false);
    QList<PhotoItem> photos;
    for (const fs::path& file : files)
        if (auto item = PhotoItem::inspect(file); item.ok() && item.value())
            photos.push_back(*item.value());
    model.setPhotos(photos);
    model.setSearch(QString());

    QQmlEngine engine;
    configureQmlEngine(engine);
    const app::ImageProviders providers = app::installImageProviders(engine, model, service);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kestrane\nWindow { id: w; width: 1280; height: 800; property LibraryModel library;"
                      " ContactSheet { anchors.fill: parent; library: w.library } }",
                      QUrl(QStringLiteral("qrc:/Kestrane/qml/JumpBench.qml")));
    // The cast gives null both when creation fails and when the root is not a window. Declared
    // last, the window is destroyed before the engine, model and service it uses.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("library"), QVariant::fromValue(&model)}})));
    if (!window) {
        std::fprintf(stderr, "jump: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    window->show();
    // Requiring a shown thumbnail matters: before the sheet has created its cells nothing is
    // loading either, and the wait would end at once.
    const auto settled = [&] {
        return bench::waitFor([&] {
            return thumbnailsIn(window->contentItem(), QStringLiteral("loading")) == 0 &&
                   thumbnailsIn(window->contentItem(), QStringLiteral("shown")) > 0;
        }, 60000);
    };
    // The first screen loads before the counters are reset, so the figures cover only the jumps.
    if (!settled())
        return 1;

    auto& counters = providers.thumbnails->counters();
    counters.reset();
    decodes = 0;
    // Rapid jumps: one every 20 ms, far across the sheet.
    for (int jump = 1; jump <= jumps; ++jump) {
        // The stride lands about half the list away each time: with 5,000 photos the indices run
        // 2477, 4954, 2431, 4908. It shares no factor with 5,000, so no photo repeats.
        model.select(photos.at((jump * 2477) % photos.size()).url);
        bench::spin(20);
    }
    model.select(photos.back().url);
    QElapsedTimer clock;
    clock.start();
    if (!settled())
        return 1;
    // Taken before the extra wait below, which therefore adds nothing to the time.
    const double seconds = clock.nsecsElapsed() / 1e9;
    bench::spin(200); // decodes still running after their cancellation finish and are counted
    const int visible = thumbnailsIn(window->contentItem(), QStringLiteral("shown"));

    // The baseline is one full screen for each of the 40 jumps plus the final one: with 20 visible
    // cells, 820 requests give a ratio of 1.00.
    std::printf("jump_requested %d thumbnails ratio=%.2f vs=visible-cells-per-screen(%d)x%d\n",
                counters.requests.load(), counters.requests.load() / double(visible * (jumps + 1)), visible,
                jumps + 1);
    std::printf("jump_cancelled %d thumbnails ratio=%.2f vs=requested\n", counters.cancellations.load(),
                counters.cancellations.load() / double(std::max(1, counters.requests.load())));
    std::printf("jump_decoded %d thumbnails ratio=%.2f vs=requested\n", decodes.load(),
                decodes.load() / double(std::max(1, counters.requests.load())));
    std::printf("jump_final_screen %.3f s ratio=n/a vs=last-jump-to-complete-screen(%d cells)\n", seconds, visible);
    return 0;
}
