// refilter: one refilter of the library model over 20,000 photos with a name query, a rating
// minimum and name order (what one keystroke in the search field costs), against the bare work:
// std::copy_if with the same predicate over precomputed sort keys, then std::sort.
#include "BenchSupport.h"
#include "NoPreviews.h"

#include "library/LibraryModel.h"
#include "records/PhotoFilter.h"

#include <QCoreApplication>
#include <QPromise>

#include <algorithm>
#include <cstdio>

using namespace kestrane;

namespace {

constexpr int photoCount = 20000;

using kestrane::bench::NoPreviews;

struct Key {
    const PhotoItem* photo;
    int rank;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QList<PhotoItem> photos;
    app::PhotoTable<SessionMark> marks;
    char name[48];
    for (int i = 0; i < photoCount; ++i) {
        std::snprintf(name, sizeof name, "/photos/shoot/DSC_%05d.NEF", i);
        PhotoItem photo;
        photo.url = name;
        photo.byteSize = 20'000'000 + (i * 7919) % 5'000'000;
        photo.resourceID = name;
        photos.append(photo);
        marks.emplace(photo.url, SessionMark{i % 6, SessionLabel::none});
    }

    NoPreviews previews;
    app::LibraryModel model(app::realLibraryServices(previews), false);
    model.setPhotos(photos);
    model.setMarks(marks);
    model.setPhotoOrder(app::PhotoOrder::name);
    model.setMinimumRating(2);
    const QString queries[2] = {QStringLiteral("1"), QStringLiteral("12")};
    int flip = 0;
    // Each write of the search text runs one refilter; alternating texts change the list each time.
    const double ours = bench::timeBest([&] { model.setSearch(queries[flip++ % 2]); }, 21);

    const PhotoFilter filter{2, std::nullopt, queries[0]};
    std::vector<Key> keys;
    for (int i = 0; i < photoCount; ++i)
        keys.push_back(Key{&photos.at(i), i});
    std::size_t kept = 0;
    const double bare = bench::timeBest(
        [&] {
            std::vector<Key> visible;
            std::copy_if(keys.begin(), keys.end(), std::back_inserter(visible), [&](const Key& key) {
                const auto mark = marks.find(key.photo->url);
                return filter.includes(*key.photo, mark == marks.end() ? SessionMark{} : mark->second);
            });
            std::sort(visible.begin(), visible.end(), [](const Key& a, const Key& b) { return a.rank < b.rank; });
            kept = visible.size();
        },
        21);
    model.setSearch(queries[0]);
    if (kept == 0 || std::size_t(model.visibleCount()) != kept) {
        std::fprintf(stderr, "refilter: %d visible, %zu expected\n", model.visibleCount(), kept);
        return 1;
    }
    bench::printFigure("refilter", ours * 1000.0, "ms", ours, bare, "copy_if+sort over precomputed keys");
    return 0;
}
