// XMPService: the store of XMP sidecar files beside NEF photos.
//
// For a NEF photo it finds the sidecar (`<base name>.xmp`, any letter case),
// reads its rating and label, and saves a patch of those two fields without
// ever damaging metadata of other programs and without ever losing the file
// that was on disk: the save replaces the sidecar only when the disk still
// holds the snapshot's bytes, writes through a hidden fsynced temporary file
// (".kestrane-<UUID>.xmp"), keeps the previous bytes in ".kestrane-backups",
// fsyncs the folder, and reads the result back from the device.
//
// A serialized service: every call runs on the store's one worker thread, one
// request at a time, and returns a QFuture of a Result. Every lookup answers
// as a listing of the folder taken at that moment would; the listings of the
// folders in use are kept current from change notifications (WatchedListings),
// so that a save costs the same in a folder of 500 photos as of 8,000.
// Every file access goes through the FileSystem seam given at construction,
// which must outlive the store. The destructor waits for queued requests.
#pragma once

#include "records/Result.h"
#include "sidecars/XMPSnapshot.h"

#include <QFuture>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrane {

namespace platform { class FileSystem; }

class XMPService {
public:
    explicit XMPService(platform::FileSystem& fs);
    XMPService();
    ~XMPService();
    XMPService(const XMPService&) = delete;
    XMPService& operator=(const XMPService&) = delete;

    // One result per photo, in order; fails only when `stop` was requested
    // (CancellationError), checked before each photo. Callers pass NEF photos.
    QFuture<Result<std::vector<MetadataReadResult>>> readMany(std::vector<std::filesystem::path> photos,
                                                              std::stop_token stop = {});
    // A fresh snapshot of one NEF photo's sidecar (no bytes when there is none).
    QFuture<Result<XMPSnapshot>> read(std::filesystem::path photo);
    // The sidecar of a photo, existing or to be created; `entries` are the
    // folder's entries, absent to list the folder now.
    QFuture<Result<std::filesystem::path>> locate(std::filesystem::path photo,
                                                  std::optional<std::vector<std::filesystem::path>> entries = {});
    // The file's bytes, absent when no file is there. At most 16 MiB.
    QFuture<Result<std::optional<QByteArray>>> readSidecar(std::filesystem::path sidecar);
    // Writes the patch; returns the new snapshot, or `snapshot` itself when
    // nothing had to change. A failure after the new bytes took the sidecar's
    // place (unconfirmed folder sync, failed backup move) carries the snapshot of
    // the disk in stateAfterFailure(): the edit is not confirmed, but the next
    // save must start from that snapshot.
    QFuture<Result<XMPSnapshot>> save(XMPSnapshot snapshot, XMPPatch patch);

    // The largest sidecar accepted, in bytes.
    static constexpr std::int64_t sidecarLimit = 16 * 1024 * 1024;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kestrane
