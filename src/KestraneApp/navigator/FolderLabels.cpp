/*
 * Reads and writes a folder's colour label through one open descriptor. Both entry points call
 * openFolder, hand the descriptor it returns to a Descriptor, and read the raw attribute from it;
 * splitTags cuts up the bytes, and then folderLabel interprets them for a read, or relabelled and
 * joinTags build the new value for a write. The tables of colours, symbols and names share the
 * label number as index, and the names double as stored tags, so their order and spelling belong
 * to the storage format.
 */
#include "navigator/FolderLabels.h"

#include "platform/ExtendedAttributes.h"
#include "records/Paths.h"

#include <cerrno>
#include <fcntl.h>

namespace kestrane::app {

namespace {

// Linux caps an attribute value at 64 KiB (XATTR_SIZE_MAX); a longer answer is refused.
constexpr qsizetype maximumTagBytes = 65536;

const QString labelFailure = QStringLiteral("No se pudo cambiar la etiqueta: ");

// Closes a descriptor of the attribute seam on scope exit.
class Descriptor {
public:
    // Takes over `fd`, which may be negative: the result of an open can be wrapped at once and
    // then tested with valid().
    Descriptor(platform::ExtendedAttributes& attributes, int fd) : m_attributes(attributes), m_fd(fd) {}
    // Two owners would close the same number twice, and the second close could hit a descriptor
    // that another thread had just been given.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            m_attributes.close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    platform::ExtendedAttributes& m_attributes;
    int m_fd;
};

// Both errors stand for an empty tag list when reading. A write does not ask this function about
// fsetxattr, so setting a colour on a file system without attributes still reports its error.
bool meansNoAttribute(int error)
{
    return error == ENODATA || error == ENOTSUP;
}

// What a path names, looked at without following a link.
enum class Kind { folder, link, other };

// The descriptor has no owner here; the caller must wrap it in a Descriptor when the kind is
// folder, or it leaks.
struct Opened {
    Kind kind = Kind::other;
    int fd = -1; // the folder itself, read-only; only for Kind::folder
};

// Opens the folder at `path` for attribute access, or says why not. The O_PATH
// descriptor pins the object whose type is checked; the folder is then opened
// through it, so a path swapped for a link in between is never followed.
Result<Opened> openFolder(platform::ExtendedAttributes& attributes, const std::filesystem::path& path)
{
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing with ELOOP; that lets the
    // type check below tell a link from other non-folders.
    Descriptor pinned(attributes, attributes.open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!pinned.valid())
        return SystemError::fromErrno(errno, FileAction::access, path);
    struct stat properties {};
    if (attributes.fstat(pinned.get(), &properties) != 0)
        return SystemError::fromErrno(errno, FileAction::access, path);
    if (S_ISLNK(properties.st_mode))
        return Opened{Kind::link, -1};
    if (!S_ISDIR(properties.st_mode))
        return Opened{Kind::other, -1};
    // An O_PATH descriptor does not give access to attributes (fgetxattr fails with EBADF), so the
    // same folder is opened again as "." with read access. The new descriptor stays open when
    // `pinned` closes on return.
    const int fd = attributes.openat(pinned.get(), ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SystemError::fromErrno(errno, FileAction::access, path);
    return Opened{Kind::folder, fd};
}

// The raw tag attribute of the open folder `path`; nullopt when it has none.
Result<std::optional<QByteArray>> readTagAttribute(platform::ExtendedAttributes& attributes, int fd,
                                                   const std::filesystem::path& path)
{
    // A buffer of the largest size needs one call; asking for the size first would leave a gap in
    // which the value could grow. The uninitialized rest is cut off by truncate().
    QByteArray value(maximumTagBytes, Qt::Uninitialized);
    const ssize_t size = attributes.fgetxattr(fd, folderTagsAttribute, value.data(), static_cast<size_t>(value.size()));
    if (size < 0) {
        const int error = errno;
        if (meansNoAttribute(error))
            return std::optional<QByteArray>();
        return SystemError::fromErrno(error, FileAction::read, path);
    }
    // A size of 0 gives a present but empty value, distinct from nullopt: clearing the colour then
    // still removes the attribute.
    value.truncate(static_cast<qsizetype>(size));
    return std::optional<QByteArray>(std::move(value));
}

WorkflowError writeFailure(int error, const std::filesystem::path& folder)
{
    return WorkflowError::io(labelFailure + systemReasonAbout(error, displayPath(folder)));
}

} // namespace

const QList<QColor>& finderColors()
{
    // The position is the label number: 2 is green here, the green circle among the symbols and
    // "Verde" among the names. Each table needs finderLabelCount entries in this order, because
    // at() is called after a check against that constant alone.
    static const QList<QColor> colors{
        QColor(Qt::transparent),  QColor(142, 142, 147), QColor(52, 199, 89), QColor(175, 82, 222),
        QColor(0, 122, 255),      QColor(255, 204, 0),   QColor(255, 59, 48), QColor(255, 149, 0),
    };
    return colors;
}

const QStringList& finderLabelSymbols()
{
    // U+FE0F asks for the emoji form of the white circle, to match the coloured ones.
    static const QStringList symbols{
        QStringLiteral("\u25EF"),     QStringLiteral("\u26AA\uFE0F"), QStringLiteral("\U0001F7E2"),
        QStringLiteral("\U0001F7E3"), QStringLiteral("\U0001F535"),   QStringLiteral("\U0001F7E1"),
        QStringLiteral("\U0001F534"), QStringLiteral("\U0001F7E0"),
    };
    return symbols;
}

const QStringList& finderLabelNames()
{
    // Renaming an entry from 1 to 7 would turn tags already stored under the old name into
    // ordinary tags. Entry 0 is menu text and is not written as a tag.
    static const QStringList names{
        QStringLiteral("Sin color"), QStringLiteral("Gris"), QStringLiteral("Verde"), QStringLiteral("Morado"),
        QStringLiteral("Azul"),      QStringLiteral("Amarillo"), QStringLiteral("Rojo"), QStringLiteral("Naranja"),
    };
    return names;
}

QString finderLabelMenuText(int number)
{
    if (number < 0 || number >= finderLabelCount)
        return {};
    return finderLabelSymbols().at(number) + QStringLiteral("  ") + finderLabelNames().at(number);
}

QList<QByteArray> splitTags(const QByteArray& value)
{
    // "Verde, viaje,," gives "Verde" and "viaje".
    QList<QByteArray> tags;
    for (const QByteArray& part : value.split(',')) {
        QByteArray tag = part.trimmed();
        if (!tag.isEmpty())
            tags.append(std::move(tag));
    }
    return tags;
}

QByteArray joinTags(const QList<QByteArray>& tags)
{
    return tags.join(',');
}

namespace {

// The number 1 to 7 of a colour tag, 0 for an ordinary one. Bytes are compared, so a tag that is
// not valid UTF-8 matches nothing.
int colourOf(const QByteArray& tag)
{
    const QStringList& names = finderLabelNames();
    for (int number = 1; number < finderLabelCount; ++number)
        if (tag == names.at(number).toUtf8())
            return number;
    return 0;
}

} // namespace

int labelNumber(const QList<QByteArray>& tags)
{
    // The test runs before the decrement, so the body sees size - 1 down to 0 and an empty list is
    // skipped. "Rojo", "viaje", "Verde" gives 2.
    for (qsizetype i = tags.size(); i-- > 0;)
        if (const int number = colourOf(tags.at(i)))
            return number;
    return 0;
}

// "Rojo", "viaje" with number 2 becomes "viaje", "Verde"; with number 0 it becomes "viaje".
QList<QByteArray> relabelled(const QList<QByteArray>& tags, int number)
{
    QList<QByteArray> result;
    for (const QByteArray& tag : tags)
        if (colourOf(tag) == 0)
            result.append(tag);
    if (number >= 1 && number < finderLabelCount)
        result.append(finderLabelNames().at(number).toUtf8());
    return result;
}

// The number comes from the raw bytes; the display tags are decoded, with invalid UTF-8 replaced,
// and so are unfit for writing back.
FolderLabel folderLabel(const QList<QByteArray>& tags)
{
    FolderLabel label;
    label.number = labelNumber(tags);
    for (const QByteArray& tag : tags)
        label.tags.append(QString::fromUtf8(tag));
    return label;
}

Result<FolderLabel> readFolderLabel(platform::ExtendedAttributes& attributes, const std::filesystem::path& folder)
{
    auto opened = openFolder(attributes, folder);
    if (!opened)
        return opened.error();
    if (opened->kind != Kind::folder)
        return FolderLabel{};
    Descriptor fd(attributes, opened->fd);
    auto value = readTagAttribute(attributes, fd.get(), folder);
    if (!value)
        return value.error();
    return folderLabel(value->has_value() ? splitTags(**value) : QList<QByteArray>());
}

Result<LabelWrite> writeFolderLabel(platform::ExtendedAttributes& attributes, const std::filesystem::path& folder,
                                    int number)
{
    auto opened = openFolder(attributes, folder);
    if (!opened) {
        // An error that is not a SystemError carries no errno value, so EIO takes its place in the
        // message.
        const auto* system = std::get_if<SystemError>(&opened.error());
        return writeFailure(system ? system->code() : EIO, folder);
    }
    if (opened->kind == Kind::link)
        return WorkflowError::io(labelFailure + QStringLiteral("la carpeta es un enlace simbólico (")
                                 + displayPath(folder) + QLatin1Char(')'));
    if (opened->kind == Kind::other)
        return LabelWrite::notAFolder;
    Descriptor fd(attributes, opened->fd);

    auto current = readTagAttribute(attributes, fd.get(), folder);
    if (!current) {
        const auto* system = std::get_if<SystemError>(&current.error());
        return writeFailure(system ? system->code() : EIO, folder);
    }
    const QList<QByteArray> wanted = relabelled(current->has_value() ? splitTags(**current) : QList<QByteArray>(),
                                                number);
    if (wanted.isEmpty()) {
        if (!current->has_value())
            return LabelWrite::unchanged;
        // ENODATA means that the attribute vanished after it was read; the wanted state is
        // reached, so this counts as written.
        if (attributes.fremovexattr(fd.get(), folderTagsAttribute) != 0 && errno != ENODATA)
            return writeFailure(errno, folder);
        return LabelWrite::written;
    }
    const QByteArray value = joinTags(wanted);
    // The comparison is with the raw bytes, so "viaje, Verde" set to 2 is rewritten as
    // "viaje,Verde" although the tags are equal.
    if (current->has_value() && **current == value)
        return LabelWrite::unchanged;
    // Flags of 0 create the attribute or replace it, so both cases share this call.
    if (attributes.fsetxattr(fd.get(), folderTagsAttribute, value.constData(), static_cast<size_t>(value.size()), 0)
        != 0)
        return writeFailure(errno, folder);
    return LabelWrite::written;
}

} // namespace kestrane::app
