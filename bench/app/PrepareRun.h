// Shared by the preparation benchmarks: the real library model opening a folder
// until it reports it ready, fresh card folders made of hard links to one NEF,
// and the bare durable creation of a folder's sidecars.
#pragma once

#include "BenchSupport.h"
#include "NoPreviews.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "records/PhotoItem.h"
#include "scan/CaptureTime.h"
#include "sidecars/XMPDocument.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestrane::bench {

// Writes back what earlier programs left dirty in the page cache: every sidecar creation waits
// for its fsyncs, which a pending writeback of gigabytes would slow for whichever side ran first.
inline void settleDisk()
{
    ::sync();
}

// Seconds from open() until the real model reports `folder` ready; exits when it ends otherwise.
inline double modelPreparation(const std::filesystem::path& folder, int& photoCount)
{
    NoPreviews previews;
    app::LibraryModel model(app::realLibraryServices(previews), false);
    settleDisk();
    const auto start = std::chrono::steady_clock::now();
    model.open(folder);
    while (model.isPreparing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    photoCount = model.photoCount();
    if (model.preparationStatus() != QStringLiteral("Carpeta lista")) {
        std::fprintf(stderr, "the folder ended as \"%s\"\n", qPrintable(model.preparationStatus()));
        std::exit(1);
    }
    return seconds;
}

inline std::string cardName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%05d.NEF", i);
    return name;
}

// A fresh folder <corpus>/<name> holding `count` hard links to one small NEF and nothing else:
// a card just inserted, at the cost of a few directory entries per photo.
inline std::filesystem::path freshCard(const std::string& name, int count)
{
    const std::filesystem::path source = corpusFolder("card-source") / "source.NEF";
    if (!std::filesystem::exists(source)) {
        testing::NefRecipe recipe;
        recipe.previewJpegs = {testing::encodeJpeg(160, 120)};
        testing::writeFile(source, testing::makeNef(recipe));
    }
    const std::filesystem::path folder = corpusFolder(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i)
        std::filesystem::create_hard_link(source, folder / cardName(i));
    return folder;
}

// The bytes the preparation writes into a new sidecar (rating 0, empty label).
inline QByteArray newSidecarBytes()
{
    auto document = XMPDocument::create(XMPDocument::empty());
    return document.ok() ? document->applying(XMPPatch{0, QString()}).value() : QByteArray();
}

// The physical limit of a preparation: for every photo the durable creation of its sidecar
// (a temporary file written and fsynced, renamed into place, the folder fsynced) and the
// capture-time read of the photo, in chunks of 24 as the model reads them. Seconds.
inline double bareCreation(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& photos)
{
    const QByteArray bytes = newSidecarBytes();
    CaptureTimeReader reader;
    settleDisk();
    const auto start = std::chrono::steady_clock::now();
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<PhotoItem> chunk;
    for (size_t i = 0; i < photos.size(); ++i) {
        const std::filesystem::path& photo = photos[i];
        if (auto item = PhotoItem::inspect(photo); item.ok() && *item)
            chunk.push_back(**item);
        if (chunk.size() == 24 || i + 1 == photos.size()) {
            (void)reader.read(chunk, {}).result();
            chunk.clear();
        }
        const std::filesystem::path temporary = folder / (".bare-" + std::to_string(i) + ".xmp");
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size()
            || ::fsync(fd) != 0 || ::close(fd) != 0
            || ::rename(temporary.c_str(), std::filesystem::path(photo).replace_extension("xmp").c_str()) != 0
            || ::fsync(folderFd) != 0) {
            std::perror("bare creation");
            std::exit(1);
        }
    }
    ::close(folderFd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The NEFs of a folder, in name order.
inline std::vector<std::filesystem::path> nefsOf(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> photos;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".NEF")
            photos.push_back(entry.path());
    std::sort(photos.begin(), photos.end());
    return photos;
}

} // namespace kestrane::bench
