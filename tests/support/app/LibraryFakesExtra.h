#pragma once
// Helpers of the library model tests beyond the service fakes: longer waits for real files,
// letting ready jobs run, and photo records that need no file on disk.
#include "LibraryFakes.h"

#include "library/LibraryModel.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>

namespace kestrane::testing {

// Runs the event loop until `done` holds or `timeoutMs` passed (for work on real files).
inline bool waitLong(const std::function<bool()>& done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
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

} // namespace kestrane::testing
