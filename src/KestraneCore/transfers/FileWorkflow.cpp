/*
 * Turns a selection of photos into a transfer plan and computes the SHA-256 of single files.
 * makePlan resolves the destination, collects each photo's companions from its folder listing,
 * sorts them, checks names and types, and only then has the contents digested. The cheap checks
 * and the digests are merged so that the earliest failing file in plan order decides the error.
 * Nothing is written while planning, and a plan is returned only when every gathered file has
 * passed.
 */
#include "transfers/FileWorkflow.h"

#include "transfers/DirectoryService.h"
#include "transfers/FileWorkflowFiles.h"
#include "records/NameMatching.h"
#include "records/Paths.h"
#include "platform/FileSystem.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>
#include <sys/stat.h>

namespace kestrane {
namespace {

using std::filesystem::path;
using transfer::entryProperties;

constexpr size_t digestReadSize = 1 << 20;

// Hashes from the descriptor's current position to the end of the file and leaves closing it to
// the caller.
Result<std::string> digestOfOpenFile(platform::FileSystem& fs, int fd, const path& file)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Initialisation is skipped when no context could be allocated; both failures are reported as
    // ENOMEM.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return SystemError::withMessage(ENOMEM, QStringLiteral("No se pudo calcular el SHA-256 de ") + displayPath(file)
                                                    + QStringLiteral(": ") + systemReason(ENOMEM));
    fs.posixFadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // advice only
    std::vector<unsigned char> buffer(digestReadSize);
    for (;;) {
        const ssize_t got = fs.read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the read before any data arrived, so the same read is simply
            // tried again.
            if (errno == EINTR)
                continue;
            return SystemError::fromErrno(errno, FileAction::read, file);
        }
        if (got == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got));
    }
    // The array fits the largest digest OpenSSL supports; `length` receives the size really used,
    // 32 bytes for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned i = 0; i < length; ++i) {
        // High half first, then low half: the byte 0xAF becomes "af", so 32 bytes give 64
        // characters.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

// The name without its last extension ("IMG_7.NEF" -> "IMG_7", "scan" -> "scan").
std::string_view baseName(std::string_view name)
{
    // A dot in first place does not start an extension, so ".hidden" stays whole, while "a.b.NEF"
    // gives "a.b". The result is a view into `name` and must not outlive its characters.
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 ? name.substr(0, dot) : name;
}

// Whether a folder entry is one of the photo's files: the same base name, or the
// photo's full name followed by an extension. The sidecar lookup compares base
// names by the same rule.
bool belongsTo(std::string_view entry, const NameMatch& photoName, const NameMatch& photoBase)
{
    // For IMG_7.NEF, the first test accepts IMG_7.xmp and the photo itself. IMG_7.NEF.xmp has the
    // base name "IMG_7.NEF" and is accepted only by the second.
    return NameMatch(baseName(entry)).sameAs(photoBase) || NameMatch(entry).extends(photoName);
}

// Sorts into plan order: the NFC UTF-8 bytes (code-point order), then the raw
// bytes. Each path is normalised once, not at every comparison.
void sortInPlanOrder(std::vector<path>& paths)
{
    std::vector<std::pair<std::string, path>> keyed;
    keyed.reserve(paths.size());
    for (path& file : paths)
        keyed.emplace_back(normalizedUtf8(file), std::move(file));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first; // unsigned bytes of UTF-8: code-point order
        // Two different paths can normalise to the same text, such as an accented letter stored as
        // one or as two code points. The raw bytes then settle the order, so the result does not
        // depend on the input order.
        return a.second.native() < b.second.native();
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        paths[i] = std::move(keyed[i].second);
}

// An entry of unreported type does not count as a link here; makePlan's later regular-file check
// refuses it.
bool isLink(const struct ::statx& properties)
{
    return (properties.stx_mask & STATX_TYPE) && S_ISLNK(properties.stx_mode);
}

} // namespace

FileWorkflow::FileWorkflow() : FileWorkflow(platform::FileSystem::real()) {}

FileWorkflow::FileWorkflow(platform::FileSystem& fs) : m_fs(fs), m_executor("kes-workflow") {}

QFuture<Result<TransferPlan>> FileWorkflow::plan(std::vector<path> photos, path destination, TransferKind kind,
                                                 std::stop_token stop)
{
    return m_executor.run([this, photos = std::move(photos), destination = std::move(destination), kind,
                           stop = std::move(stop)] { return makePlan(m_fs, photos, destination, kind, stop); });
}

QFuture<Result<TransferReceipt>> FileWorkflow::execute(TransferPlan plan)
{
    return m_executor.run([this, plan = std::move(plan)] { return executePlan(m_fs, plan); });
}

Result<std::string> FileWorkflow::digest(const path& file)
{
    return digest(file, platform::FileSystem::real());
}

Result<std::string> FileWorkflow::digest(const path& file, platform::FileSystem& fs)
{
    auto properties = entryProperties(fs, file, STATX_TYPE);
    if (!properties)
        return properties.error();
    if (!(properties->stx_mask & STATX_TYPE) || !S_ISREG(properties->stx_mode))
        return transfer::plainFilesOnly();
    // The same checks again on the open file: it may have been swapped since.
    platform::UniqueFd fd(fs, fs.open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // With O_NOFOLLOW, open reports ELOOP when the last path component is a link, which gets the
    // same answer as any other non-plain file. O_NONBLOCK keeps the open from waiting for a writer
    // if the path has become a FIFO.
    if (!fd.valid())
        return errno == ELOOP ? EngineError(transfer::plainFilesOnly())
                              : EngineError(SystemError::fromErrno(errno, FileAction::read, file));
    struct stat status {};
    if (fs.fstat(fd.get(), &status) != 0)
        return SystemError::fromErrno(errno, FileAction::read, file);
    // fstat asks about the descriptor that will be read, so a later change of the path cannot
    // affect this answer.
    if (!S_ISREG(status.st_mode))
        return transfer::plainFilesOnly();
    return digestOfOpenFile(fs, fd.get(), file);
}

Result<TransferPlan> FileWorkflow::makePlan(platform::FileSystem& fs, const std::vector<path>& photos,
                                            const path& destination, TransferKind kind, std::stop_token stop)
{
    auto resolvedDestination = transfer::resolvedPath(fs, destination);
    if (!resolvedDestination)
        return resolvedDestination.error();
    // The resolved path is used from here on, both for comparing with the photos' folders and for
    // building the item destinations.
    const path target = *resolvedDestination;
    auto targetProperties = entryProperties(fs, target, STATX_TYPE);
    if (!targetProperties)
        return targetProperties.error();
    if (!(targetProperties->stx_mask & STATX_TYPE) || !S_ISDIR(targetProperties->stx_mode))
        return WorkflowError::invalid(QStringLiteral("El destino no es una carpeta"));

    // Keyed by the source path bytes: on a case-sensitive volume IMG_7.NEF and
    // img_7.nef each belong to the other, and neither may be planned twice.
    std::set<std::string> seen;
    std::vector<path> gathered;
    // Each source folder is listed once per plan: 300 photos from one folder cost one listing, and
    // all are matched against the same names.
    std::map<path, std::vector<std::string>> listings;
    for (const path& photo : photos) {
        if (stop.stop_requested())
            return CancellationError{};
        auto photoProperties = entryProperties(fs, photo, STATX_TYPE);
        if (!photoProperties)
            return photoProperties.error();
        // Tested on the path as passed in, before resolving, because a resolved path may no longer
        // show that the photo was a link.
        if (isLink(*photoProperties))
            return WorkflowError::invalid(QStringLiteral("No se pueden transferir enlaces simbólicos"));
        auto resolvedPhoto = transfer::resolvedPath(fs, photo);
        if (!resolvedPhoto)
            return resolvedPhoto.error();
        const path folder = resolvedPhoto->parent_path();
        if (folder == target)
            return WorkflowError::invalid(QStringLiteral("Elige otra carpeta de destino"));

        // A copy is needed: filename() returns a temporary path, and baseName below returns a view
        // into this string.
        const std::string photoFileName = resolvedPhoto->filename().native();
        const NameMatch photoName(photoFileName);
        const NameMatch photoBase(baseName(photoFileName));
        auto listing = listings.find(folder);
        if (listing == listings.end()) {
            auto names = listFolderNames(fs, folder, false);
            if (!names)
                return names.error();
            listing = listings.emplace(folder, std::move(*names)).first;
        }
        // The photo itself is gathered through this listing too, not added separately. Hidden
        // names were left out of it.
        for (const std::string& name : listing->second) {
            if (!belongsTo(name, photoName, photoBase))
                continue;
            const path entry = folder / name;
            auto entryProps = entryProperties(fs, entry, STATX_TYPE);
            if (!entryProps)
                return entryProps.error();
            // One linked companion refuses the whole plan instead of being skipped, so a photo is
            // not planned without part of its files.
            if (isLink(*entryProps))
                return WorkflowError::invalid(QStringLiteral("Archivo asociado rechazado: enlace simbólico"));
            // Selecting both IMG_7.NEF and IMG_7.JPG matches the same two files twice; the second
            // photo then adds nothing.
            if (seen.insert(entry.native()).second)
                gathered.push_back(entry);
        }
    }
    if (gathered.empty())
        return WorkflowError::invalid(QStringLiteral("Selecciona primero las fotografías"));

    // Hidden entries are included here, unlike in the source listings, because they occupy names
    // in the destination as well.
    auto destinationNames = listFolderNames(fs, target, true);
    if (!destinationNames)
        return destinationNames.error();
    std::unordered_set<std::string> taken;
    for (const std::string& name : *destinationNames)
        taken.insert(NameMatch(name).key());

    // This order fixes both the order of the plan's items and which failure is reported first.
    sortInPlanOrder(gathered);

    // The checks that read no content run first, in plan order; the digests of
    // the files before the first refusal are then taken on a few threads. The
    // first failure in plan order wins, as if each file were checked in turn.
    std::vector<std::int64_t> sizes;
    // Held back instead of returned at once, because a digest failure of an earlier file must win.
    // If the third of five files is refused, the first two are still digested, and the refusal is
    // returned only if both succeed.
    std::optional<EngineError> refusal;
    for (const path& file : gathered) {
        const QString name = displayName(file);
        // The insert checks and reserves the name in one step. It therefore catches a name already
        // in the destination and also two gathered files that would collide there, such as
        // A/IMG_7.NEF and B/IMG_7.NEF.
        if (!taken.insert(NameMatch(file.filename().native()).key()).second) {
            refusal = WorkflowError::conflict(QStringLiteral("El destino ya contiene ") + name
                                              + QStringLiteral("; no se sobrescribirá nada"));
            break;
        }
        auto properties = entryProperties(fs, file, STATX_TYPE | STATX_SIZE);
        if (!properties) {
            refusal = properties.error();
            break;
        }
        if (!(properties->stx_mask & STATX_TYPE) || !S_ISREG(properties->stx_mode)) {
            refusal = WorkflowError::invalid(QStringLiteral("Archivo asociado no compatible: ") + name);
            break;
        }
        // Reached only after every check has passed, so the length of `sizes` is also the number
        // of accepted files, and sizes[i] belongs to gathered[i].
        sizes.push_back((properties->stx_mask & STATX_SIZE) ? static_cast<std::int64_t>(properties->stx_size) : 0);
    }
    // The accepted files are a prefix of `gathered`, since the loop stops at the first refusal.
    const std::vector<path> checked(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(sizes.size()));
    auto digests = transfer::digestAll(fs, checked, stop);

    TransferPlan plan;
    plan.kind = kind;
    plan.destination = target;
    for (size_t i = 0; i < checked.size(); ++i) {
        // Results are examined by index, in plan order, so the error returned does not depend on
        // which digest finished first.
        if (!digests[i])
            return digests[i].error();
        plan.items.push_back(TransferItem{checked[i], target / checked[i].filename(), std::move(*digests[i]), sizes[i]});
    }
    if (refusal)
        return *refusal;
    // The id is given last, so only a plan without failures or a refusal receives one.
    plan.id = QUuid::createUuid();
    return plan;
}

} // namespace kestrane
