/*
 * Checks how photo files are recognised, identified, ordered and filtered, and which texts the
 * errors carry. The inspection tests write real files into a temporary folder and pass their paths
 * to PhotoItem::inspect, which has three outcomes: an error, success without an item for something
 * that is not accepted as a photo, and success with a filled item. The ordering, cache key and
 * filter tests build their items in memory and need no files. Expected keys and messages are
 * spelled out in full, so a change of format fails here.
 */
#include "records/Errors.h"
#include "records/PhotoFilter.h"
#include "records/PhotoItem.h"
#include "records/SessionMark.h"
#include "TempFolder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrane;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;

namespace {

// Counts statx calls: proves unsupported names cost no file-system access.
class CountingFileSystem : public platform::FileSystemWrapper {
public:
    // Inside this class the name statx means the method, so the struct has to be written as struct
    // ::statx.
    int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* result) override
    {
        // Counted before forwarding, so a call that fails is counted as well.
        ++calls;
        return FileSystemWrapper::statx(dirfd, path, flags, mask, result);
    }
    int calls = 0;
};

// Sets only the path, which is enough for ordering and name queries; the other fields keep their
// defaults.
PhotoItem named(const std::string& path)
{
    PhotoItem item;
    item.url = path;
    return item;
}

} // namespace

TEST(PhotoItemInspect, RecognisesPhotosByExtensionBeforeTouchingTheDisk)
{
    TempFolder folder;
    struct Case {
        const char* name;
        bool photo;
    } cases[] = {{"DSC_0001.NEF", true}, {"dsc_0001.nef", true}, {"a.Jpeg", true}, {"b.cr3", true},
                 {"notes.txt", false},   {"nef", false},         {"x.jpe", false}};
    for (const auto& c : cases) {
        // The file exists in every case, so an empty result can only come from its name.
        writeFile(folder / c.name, "data");
        CountingFileSystem fs;
        auto result = PhotoItem::inspect(folder / c.name, fs);
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result->has_value(), c.photo) << c.name;
        EXPECT_EQ(fs.calls, c.photo ? 1 : 0) << c.name;
    }
}

TEST(PhotoItemInspect, RefusesFoldersAndLinks)
{
    TempFolder folder;
    // Each entry here has a supported extension, so the refusal has to come from the file type
    // that statx reports.
    std::filesystem::create_directory(folder / "Album.tif");
    writeFile(folder / "real.nef", "data");
    // The target is a regular file with a photo's name; an inspection that followed the link would
    // accept it.
    std::filesystem::create_symlink(folder / "real.nef", folder / "a.nef");
    ASSERT_EQ(::mkfifo((folder / "pipe.nef").c_str(), 0600), 0);

    for (const char* name : {"Album.tif", "a.nef", "pipe.nef"}) {
        auto result = PhotoItem::inspect(folder / name);
        ASSERT_TRUE(result.ok()) << name;
        EXPECT_FALSE(result->has_value()) << name;
    }
}

TEST(PhotoItemInspect, MissingFileGivesTheSystemErrorNamingIt)
{
    TempFolder folder;
    auto result = PhotoItem::inspect(folder / "gone.nef");
    ASSERT_FALSE(result.ok());
    const auto* error = std::get_if<SystemError>(&result.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(error->message(), QStringLiteral("No se pudo acceder a ")
                                    + QString::fromStdString((folder / "gone.nef").string())
                                    + QStringLiteral(": el archivo o la carpeta no existe"));
}

TEST(PhotoItemInspect, BuildsTheRecordFromOneStatx)
{
    TempFolder folder;
    writeFile(folder / "a.nef", "123456789012");
    std::filesystem::create_directory(folder / "sub");
    // The sub folder is real, so the path also resolves on disk; the item must still carry the
    // short form without dots or doubled slashes.
    auto result = PhotoItem::inspect(folder.path().string() + "/./sub/..//a.nef");
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result->has_value());
    const PhotoItem& item = **result;
    EXPECT_EQ(item.url, folder / "a.nef");
    EXPECT_EQ(item.name(), QStringLiteral("a.nef"));
    EXPECT_EQ(item.byteSize, 12);
    // In Unix time 1.0e9 falls in September 2001, so a file written just now lies well above it.
    EXPECT_GT(item.modified, 1.0e9);
    EXPECT_FALSE(item.resourceID.empty());

    // A file replaced by another one gets another identity, hence other cache keys.
    std::filesystem::remove(folder / "a.nef");
    // Same path and same 12 bytes as before, so those two key pieces match and the difference must
    // come from the resource ID or the modification time.
    writeFile(folder / "a.nef", "123456789012");
    auto replaced = PhotoItem::inspect(folder / "a.nef");
    ASSERT_TRUE(replaced.ok() && replaced->has_value());
    EXPECT_NE((*replaced)->cacheKey(420), item.cacheKey(420));
}

TEST(PhotoItemOrder, FinderLikeNamesThenPath)
{
    // Digit runs compare as numbers: 9 comes before 10, although the character '9' sorts after
    // '1'.
    EXPECT_TRUE(PhotoItem::ordered(named("/f/IMG_9.NEF"), named("/f/IMG_10.NEF")));
    EXPECT_FALSE(PhotoItem::ordered(named("/f/IMG_10.NEF"), named("/f/IMG_9.NEF")));
    // A plain byte comparison would put 'I' before 'i' and so place IMG_3 first.
    EXPECT_TRUE(PhotoItem::ordered(named("/f/img_2.nef"), named("/f/IMG_3.NEF")));
    EXPECT_TRUE(PhotoItem::ordered(named("/x/a.nef"), named("/y/a.nef")));
    EXPECT_FALSE(PhotoItem::ordered(named("/y/a.nef"), named("/x/a.nef")));
    const PhotoItem same = named("/x/a.nef");
    // Standard sorting needs a strict order, in which no item comes before itself.
    EXPECT_FALSE(PhotoItem::ordered(same, same));
    // Letter case breaks ties in a fixed direction, never both ways.
    EXPECT_NE(PhotoItem::ordered(named("/f/a.nef"), named("/f/A.nef")),
              PhotoItem::ordered(named("/f/A.nef"), named("/f/a.nef")));
}

TEST(PhotoItemCacheKey, LengthPrefixedPieces)
{
    PhotoItem item;
    item.url = "/Fotos/a.NEF";
    item.resourceID = "R1";
    item.byteSize = 12;
    item.modified = 1.5;
    // Each piece is its length, a colon and its text: 12:/Fotos/a.NEF, 2:R1, 2:12, 3:1.5, 3:420.
    // The lengths keep neighbouring pieces from running together, so different fields cannot join
    // into the same key.
    EXPECT_EQ(item.cacheKey(420), "12:/Fotos/a.NEF2:R12:123:1.53:420");

    item.modified = distantPast;
    // The piece -62135769600.0 has 14 characters, counting the sign, the point and the final zero.
    EXPECT_EQ(item.cacheKey(420), "12:/Fotos/a.NEF2:R12:1214:-62135769600.03:420");
}

TEST(PhotoItemCacheKey, SecondsInShortestPlainDecimal)
{
    // Whole seconds keep one decimal and large values use no exponent. Near 1.7e9 a double has
    // steps of about 0.00000024, so six decimals survive.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"}, {0.5, "0.5"}, {12.25, "12.25"}, {1700000000.0, "1700000000.0"},
        {1700000000.123456, "1700000000.123456"}, {-62135769600.0, "-62135769600.0"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatSeconds(seconds), text);
}

TEST(PhotoFilterIncludes, RatingLabelAndQuery)
{
    PhotoFilter filter;
    // The limit is inclusive: 2 is rejected while 3 passes.
    filter.minimumRating = 3;
    const PhotoItem photo = named("/f/DSC_0012.NEF");
    EXPECT_FALSE(filter.includes(photo, {2, SessionLabel::none}));
    for (int rating : {3, 4, 5})
        EXPECT_TRUE(filter.includes(photo, {rating, SessionLabel::none}));

    filter = PhotoFilter();
    filter.label = SessionLabel::red;
    EXPECT_TRUE(filter.includes(photo, {0, SessionLabel::red}));
    for (SessionLabel other : {SessionLabel::none, SessionLabel::yellow, SessionLabel::purple})
        EXPECT_FALSE(filter.includes(photo, {0, other}));
    // Here none is a criterion of its own, asking for unlabelled photos, so a red one is rejected.
    filter.label = SessionLabel::none;
    EXPECT_FALSE(filter.includes(photo, {0, SessionLabel::red}));

    filter = PhotoFilter();
    filter.query = QStringLiteral("0012");
    EXPECT_TRUE(filter.includes(photo, {}));
    EXPECT_TRUE(filter.includes(named("/f/dsc_00123.jpg"), {}));
    filter.query = QStringLiteral("dsc");
    EXPECT_TRUE(filter.includes(photo, {}));
    filter.query = QStringLiteral(" dsc");
    EXPECT_FALSE(filter.includes(photo, {})) << "the query is not trimmed";

    // A decomposed "café" contains "CAFÉ".
    filter.query = QStringLiteral("CAFÉ");
    // The bytes CC 81 are U+0301, a combining acute accent after the plain e, so matching must
    // ignore both letter case and the way the accent is encoded.
    EXPECT_TRUE(filter.includes(named("/f/cafe\xcc\x81.jpg"), {}));
}

TEST(SessionLabelRawValue, ExactAndCaseSensitive)
{
    EXPECT_EQ(sessionLabelFromRawValue(QStringLiteral("purple")), SessionLabel::purple);
    for (const char* text : {"Red", "PURPLE", ""})
        EXPECT_FALSE(sessionLabelFromRawValue(QString::fromUtf8(text)).has_value()) << text;
    // Round trip: the text written for a label must read back as that same label.
    for (SessionLabel label : allSessionLabels)
        EXPECT_EQ(sessionLabelFromRawValue(rawValue(label)), label);
}

TEST(EngineErrors, DescriptionsAreTheMessages)
{
    EXPECT_EQ(WorkflowError::io(QStringLiteral("No se pudo verificar la copia")).errorDescription(),
              QStringLiteral("No se pudo verificar la copia"));
    EXPECT_EQ(BrowserError::folderUnavailable(QStringLiteral("/x")).errorDescription(),
              QStringLiteral("Carpeta no disponible o ilegible: /x"));
    EXPECT_EQ(BrowserError::unreadableImage(QStringLiteral("a.nef")).errorDescription(),
              QStringLiteral("No se puede leer la vista previa de a.nef. El archivo puede ser incompatible, estar "
                             "dañado o desconectado."));
    // Cancelling has no message, unlike the errors above.
    EXPECT_TRUE(describe(CancellationError{}).isEmpty());
}
