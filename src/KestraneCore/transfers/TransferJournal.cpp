/*
 * Renders a transfer plan as JSON text and puts bytes on disk as a new, synced file. The text is
 * built in memory from the plan alone; the executor renders it once and passes the same string to
 * the writer for the staging folder and for each recovery folder it makes. On failure the writer
 * tries to remove what it had begun before it returns the error.
 */
#include "transfers/TransferJournal.h"

#include "transfers/FileWorkflowFiles.h"
#include "platform/FileSystem.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

namespace kestrane {

std::string fileUrlText(const std::filesystem::path& path, bool isFolder)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string text = "file://";
    // Escaping goes byte by byte: "é" in UTF-8 (C3 A9) becomes "%C3%A9". Unsigned bytes keep `c >>
    // 4` within 0 to 15.
    for (const unsigned char c : path.native()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += hex[c >> 4];
            text += hex[c & 0xF];
        }
    }
    if (isFolder && (text.empty() || text.back() != '/'))
        text += '/';
    return text;
}

std::string transferJournalText(const TransferPlan& plan)
{
    // array() makes an empty plan give [] instead of null.
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const TransferItem& item : plan.items) {
        nlohmann::ordered_json entry;
        entry["source"] = fileUrlText(item.source, false);
        entry["destination"] = fileUrlText(item.destination, false);
        entry["digest"] = item.digest;
        entry["bytes"] = item.bytes;
        items.push_back(std::move(entry));
    }
    nlohmann::ordered_json journal;
    journal["id"] = plan.idText().toStdString();
    journal["kind"] = rawValue(plan.kind).toStdString();
    journal["destination"] = fileUrlText(plan.destination, true);
    journal["items"] = std::move(items);
    // URLs are percent-escaped ASCII, so no text can hold invalid UTF-8 here.
    return journal.dump();
}

VoidResult writeNewFile(platform::FileSystem& fs, const std::filesystem::path& path, const std::string& bytes)
{
    platform::UniqueFd fd(fs, fs.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    // An existing entry fails here, ahead of the unlinking paths: it is not ours to remove.
    if (!fd.valid())
        return SystemError::fromErrno(errno, FileAction::create, path);
    // `error` comes by value, since closing and unlinking may overwrite errno.
    const auto fail = [&](int error) -> VoidResult {
        fd.reset();
        fs.unlinkat(AT_FDCWD, path.c_str(), 0);
        return SystemError::fromErrno(error, FileAction::write, path);
    };
    if (auto written = transfer::writeAll(fs, fd.get(), path, bytes.data(), bytes.size()); !written) {
        fd.reset();
        fs.unlinkat(AT_FDCWD, path.c_str(), 0);
        return written;
    }
    if (fs.fsync(fd.get()) != 0)
        return fail(errno);
    // release() gives the descriptor up first, so that fail() cannot close it twice.
    if (fs.close(fd.release()) != 0)
        return fail(errno);
    return {};
}

} // namespace kestrane
