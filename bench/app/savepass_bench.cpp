// savepass: one save pass of the real library model over 500 rated NEFs whose sidecars exist,
// against 500 bare XMPService::save calls in a row on an identical folder (each call waited for
// before the next, snapshots read beforehand and not timed). Best of three rounds each, the
// rating changed every round so that every call writes.
#include "BenchSupport.h"
#include "EventLoopWait.h"
#include "JpegWriter.h"
#include "NefWriter.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "previews/PreviewService.h"
#include "sidecars/XMPService.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

using namespace kestrane;
using namespace kestrane::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int photoCount = 500;
constexpr int rounds = 3;
// The corpus is reused only while a file of this name exists, so changing the name makes the next
// run write both folders anew.
const char* const completeMarker = "complete-v1";
const char* const sidecar =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"0\"/>"
    "</rdf:RDF></x:xmpmeta>\n";

fs::path photoPath(const fs::path& folder, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%04d.NEF", i);
    return folder / name;
}

// Existing files are truncated and rewritten, so a half-written folder needs no cleaning first.
// Each stream is a temporary, closed at the end of its statement.
void writeFolder(const fs::path& folder)
{
    fs::create_directories(folder);
    NefRecipe recipe;
    recipe.previewJpegs = {encodeJpeg(160, 120, 1)};
    const auto bytes = makeNef(recipe);
    for (int i = 0; i < photoCount; ++i) {
        const fs::path photo = photoPath(folder, i);
        std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(fs::path(photo).replace_extension(".xmp"), std::ios::binary) << sidecar;
    }
}


double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    initializeEngine();
    QGuiApplication app(argc, argv);
    const fs::path root = bench::corpusFolder("savepass");
    const fs::path modelFolder = root / "model";
    const fs::path bareFolder = root / "bare";
    if (!fs::exists(root / completeMarker)) {
        std::cerr << "savepass: writing " << photoCount << " NEF files with sidecars, twice, into " << root << "\n";
        // Two folders with the same contents, so the model's saves never touch the sidecars that
        // the bare calls read and write.
        writeFolder(modelFolder);
        writeFolder(bareFolder);
        std::ofstream(root / completeMarker) << photoCount << "\n";
    }

    PreviewService previews(64 * 1024 * 1024, fs::path());
    app::LibraryModel model(previews, false);
    // Without this a rating change could start saving by itself; the photos must stay pending
    // until the timed savePending().
    model.setAutoSave(false);
    model.open(modelFolder);
    // The folder is part of the condition because both flags can also be false before the opening
    // has begun. A snapshot per photo is then required, so the pass starts with every sidecar
    // read.
    if (!bench::spinUntil([&] { return model.folder() && !model.isScanning() && !model.isPreparing(); }, 300 * 1000)
        || model.visiblePhotos().size() != photoCount || model.snapshots().size() < std::size_t(photoCount)) {
        std::fprintf(stderr, "savepass: the folder did not open\n");
        return 1;
    }
    // The selection is made once and kept for all rounds: setRating() must reach all 500 photos.
    model.selectAll();

    XMPService store;
    double best = 1e9, bestBare = 1e9;
    for (int round = 0; round < rounds; ++round) {
        // Steps the current rating through 1 to 5 and never yields the same value: 0 gives 1, 3
        // gives 4, 5 gives 1. Reading it from the model keeps this true when an earlier run left
        // other ratings in the sidecars.
        const int rating = 1 + (model.markOf(photoPath(modelFolder, 0)).rating % 5);
        model.setRating(rating);
        // A photo that was not pending would be skipped by the pass and make it look faster than
        // 500 saves.
        if (model.dirtyCount() != photoCount) {
            std::fprintf(stderr, "savepass: %d photos pending, not %d\n", model.dirtyCount(), photoCount);
            return 1;
        }
        const auto start = Clock::now();
        model.savePending();
        // Both conditions are needed: the pending set must be empty and the pass itself over
        // before the time is taken.
        if (!bench::spinUntil([&] { return model.dirty().empty() && !model.isSaving(); }, 600 * 1000)) {
            std::fprintf(stderr, "savepass: the pass did not end: %s\n", qPrintable(model.metadataStatus()));
            return 1;
        }
        best = std::min(best, seconds(start));

        // Read again each round, because the previous round's saves changed the sidecars and each
        // save starts from a snapshot of the current one.
        std::vector<XMPSnapshot> snapshots;
        for (int i = 0; i < photoCount; ++i) {
            auto read = store.read(photoPath(bareFolder, i));
            read.waitForFinished();
            if (!read.result().ok())
                return 1;
            snapshots.push_back(read.result().value());
        }
        const auto bareStart = Clock::now();
        for (const XMPSnapshot& snapshot : snapshots) {
            // Uses the rating the model has just saved, so both sides write the same change.
            auto saved = store.save(snapshot, XMPPatch{rating, std::nullopt});
            saved.waitForFinished();
            // One failed save ends the run without a figure, since a round with fewer writes would
            // not be comparable.
            if (!saved.result().ok()) {
                std::fprintf(stderr, "savepass: bare save failed: %s\n", qPrintable(describe(saved.result().error())));
                return 1;
            }
        }
        bestBare = std::min(bestBare, seconds(bareStart));
    }
    // The two best times may come from different rounds. Only the displayed value is in
    // milliseconds; the compared pair stays in seconds.
    bench::printFigure("savepass", best * 1000.0, "ms", best, bestBare, "500 bare XMPService::save");
    return 0;
}
