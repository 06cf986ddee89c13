/*
 * Converts paths between bytes and their text forms around one UTF-8 check. sequenceLength decides
 * what is well formed, both for escapedText, which escapes the bytes it rejects, and for
 * validUtf8, by which storedFolderText chooses plain text or a URL. In the other direction each
 * reader first recovers the bytes, from surrogates, percent escapes or plain text, and passes them
 * to absoluteFolder, which accepts or refuses them as a path and standardizes the result.
 */
#include "navigator/FolderText.h"

#include "records/Paths.h"

#include <QByteArray>

namespace kestrane::app {

namespace {

constexpr char16_t escapeBase = 0xDC00; // byte b (0x80..0xFF) is kept as U+DC00 + b

bool continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence at the start of `bytes` (Unicode's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF); 0 when
// none starts there.
std::size_t sequenceLength(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // `bytes` must not be empty: the first byte is read without a check.
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a lower second byte would be overlong; after 0xED a higher one would encode a
        // surrogate. ED B2 80 (U+DC80) is thus refused and escaped byte by byte, so it cannot be
        // confused with the escape of a single byte 0x80.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: F0 below 0x90 is overlong, F4 above 0x8F exceeds U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off at the end is refused before at(1) is read.
    if (bytes.size() < length || !continuation(at(1), low, high))
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!continuation(at(i)))
            return 0;
    return length;
}

bool validUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::size_t length = sequenceLength(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

// Expects a code point that is not a surrogate; bytesFromText sorts those out beforehand. U+00E9
// becomes C3 A9.
void appendUtf8(std::string& bytes, char32_t code)
{
    if (code < 0x80) {
        bytes += static_cast<char>(code);
    } else if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | (code >> 6));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes += static_cast<char>(0xE0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (code >> 18));
        bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr std::string_view fileScheme = "file://";

int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of an encoded URL path ("/a/caf%E9"): printable ASCII, every "%" followed by two
// hexadecimal digits, no query or fragment; nothing otherwise.
std::optional<std::string> decodedUrlPath(QStringView encoded)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(encoded.size()));
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char16_t c = encoded[i].unicode();
        if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#')
            return std::nullopt;
        if (c != '%') {
            bytes += static_cast<char>(c);
            continue;
        }
        // Both digits must exist: "%4" at the end is refused, while "%41" gives "A".
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const int high = hexValue(encoded[i + 1].unicode());
        const int low = hexValue(encoded[i + 2].unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

// Passes a decoder's nullopt on, so calls can be nested. A zero byte is refused because system
// calls would end the path there and reach another folder.
std::optional<std::filesystem::path> absoluteFolder(std::optional<std::string> bytes)
{
    if (!bytes || bytes->find('\0') != std::string::npos)
        return std::nullopt;
    const std::filesystem::path path(std::move(*bytes));
    if (!path.is_absolute())
        return std::nullopt;
    return standardizedPath(path);
}

} // namespace

QString escapedText(std::string_view bytes)
{
    // Each run of well-formed sequences is decoded in one piece; a valid path is one run.
    QString text;
    // For the bytes "a", FF, "b": the run "a" is flushed at index 1, U+DCFF follows, both indices
    // move to 2, and the last flush adds "b".
    std::size_t runStart = 0;
    std::size_t at = 0;
    const auto flushRun = [&] {
        if (at > runStart)
            text += QString::fromUtf8(bytes.data() + runStart, static_cast<qsizetype>(at - runStart));
    };
    while (at < bytes.size()) {
        const std::size_t length = sequenceLength(bytes.substr(at));
        if (length > 0) {
            at += length;
            continue;
        }
        flushRun();
        // ASCII bytes have length 1, so a rejected byte is at least 0x80 and its escape lies in
        // U+DC80 to U+DCFF.
        text += QChar(char16_t(escapeBase + static_cast<unsigned char>(bytes[at])));
        runStart = ++at;
    }
    flushRun();
    return text;
}

std::optional<std::string> bytesFromText(QStringView text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Real pairs come first, since their low half can lie in the escape range: U+1F4C1 is D83D
        // DCC1, and DCC1 alone would be read as byte C1.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            appendUtf8(bytes, QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else if (c.isLowSurrogate() && c.unicode() >= escapeBase + 0x80 && c.unicode() <= escapeBase + 0xFF) {
            bytes += static_cast<char>(c.unicode() - escapeBase);
        } else if (c.isSurrogate()) {
            return std::nullopt;
        } else {
            appendUtf8(bytes, c.unicode());
        }
    }
    return bytes;
}

QString folderText(const std::filesystem::path& path)
{
    return escapedText(path.native());
}

std::optional<std::filesystem::path> folderFromText(const QString& text)
{
    return absoluteFolder(bytesFromText(text));
}

QString storedFolderText(const std::filesystem::path& path)
{
    const std::string& bytes = path.native();
    if (validUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const QByteArray encoded = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toPercentEncoding("/");
    return QLatin1String(fileScheme.data(), static_cast<qsizetype>(fileScheme.size())) + QString::fromLatin1(encoded);
}

std::optional<std::filesystem::path> folderFromStoredText(const QString& text)
{
    const QLatin1String scheme(fileScheme.data(), static_cast<qsizetype>(fileScheme.size()));
    if (text.startsWith(scheme))
        return absoluteFolder(decodedUrlPath(QStringView(text).mid(scheme.size())));
    // The ordinary text of a path (its bytes valid UTF-8 when this module wrote it).
    if (!text.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return absoluteFolder(text.toStdString());
}

std::optional<std::filesystem::path> folderFromUrl(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return std::nullopt;
    if (url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // The fully encoded form keeps "%E9" as written, so decodedUrlPath sees the original bytes.
    return absoluteFolder(decodedUrlPath(url.path(QUrl::FullyEncoded)));
}

QString folderTitle(const std::filesystem::path& folder)
{
    // A path ending in "/" has no filename either and is shown whole.
    return folder.has_filename() ? displayName(folder) : displayPath(folder);
}

} // namespace kestrane::app
