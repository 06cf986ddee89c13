// previews --folder DIR: loads every photo below DIR at 420 and 2560 px
// through PreviewService and prints, per file: its path below DIR, then for
// each size the result's width x height, usedFallback and the milliseconds,
// or the error text. The way to try the service on real folders.
#include "platform/EngineSetup.h"
#include "records/Paths.h"
#include "previews/PreviewService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

using namespace kestrane;
namespace fs = std::filesystem;

namespace {

std::string outcomeText(PreviewService& service, const PhotoItem& item,
                        int dimension)
{
    const auto start = std::chrono::steady_clock::now();
    auto future = service.load(item, dimension);
    future.waitForFinished();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto result = future.result();
    char text[128];
    if (result.ok()) {
        const QImage& image = (*result)->image();
        std::snprintf(text, sizeof text, "%4d: %dx%d fallback=%s %.1f ms", dimension, image.width(), image.height(),
                      (*result)->usedFallback() ? "yes" : "no", ms);
        return text;
    }
    std::snprintf(text, sizeof text, "%4d: %.1f ms error: ", dimension, ms);
    return text + describe(result.error()).toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--folder") != 0) {
        std::fprintf(stderr, "usage: bench/run previews --folder DIR\n");
        return 2;
    }
    initializeEngine();
    const fs::path root = argv[2];
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error)
            && PhotoItem::supportedExtensions().contains(lowerExtension(it->path())))
            files.push_back(it->path());
    }
    if (error)
        std::fprintf(stderr, "previews: listing stopped early: %s\n", error.message().c_str());
    std::sort(files.begin(), files.end());

    // A service of its own: the user's retired cache folder is left alone.
    PreviewService service(PreviewService::sharedCacheBytes, fs::path());
    int failures = 0;
    for (const auto& file : files) {
        const auto item = PhotoItem::inspect(file);
        const std::string name = file.lexically_relative(root).string();
        if (!item || !item->has_value()) {
            std::printf("%s  not a photo: %s\n", name.c_str(), item ? "refused" : describe(item.error()).toStdString().c_str());
            continue;
        }
        std::string line = name;
        for (int dimension : {420, 2560}) {
            const std::string outcome = outcomeText(service, **item, dimension);
            failures += outcome.find("error:") != std::string::npos;
            line += "  " + outcome;
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    std::printf("%zu files, %d failed loads\n", files.size(), failures);
    return 0;
}
