#pragma once
// Helpers of the library model tests beyond the service fakes: waiting on the event loop with a
// deadline, and small records (photos, sidecar snapshots) that need no file on disk.
#include "library/LibraryModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace kestrane::testing {

// Runs the event loop until `done` holds or `timeoutMs` passed; returns whether it holds.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets every job that is ready run (each begins on a later turn of the event loop).
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

inline PhotoItem photoAt(const std::filesystem::path& url, std::int64_t size = 1000)
{
    PhotoItem item;
    item.url = url;
    item.byteSize = size;
    item.modified = 1'700'000'000.0;
    item.resourceID = url.filename().string();
    return item;
}

// The snapshot of a sidecar that exists with a rating of `rating`.
inline XMPSnapshot sidecarOf(const std::filesystem::path& photo, int rating = 0, QString label = QString())
{
    XMPSnapshot snapshot;
    snapshot.raw = photo;
    snapshot.sidecar = std::filesystem::path(photo).replace_extension(".xmp");
    snapshot.data = QByteArray("<x:xmpmeta/>");
    snapshot.rating = rating;
    snapshot.label = std::move(label);
    return snapshot;
}

} // namespace kestrane::testing
