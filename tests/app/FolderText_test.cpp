// Folder paths in the texts of QML, the settings and dropped URLs: every byte string comes back
// exactly, valid UTF-8 reads as its ordinary text, stored lists of earlier versions read as
// before, and hostile stored texts and URLs name nothing.
#include "navigator/FolderText.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrane::app;
using Path = std::filesystem::path;

namespace {

// A table row: the label shown when the case fails, and the raw bytes of a path. The bytes are
// compared with native(), so no text conversion stands between the expectation and the result.
struct BytesCase {
    const char* pins;
    std::string bytes;
};

// Each a path whose bytes a lossy decoding would change or merge with another's.
const std::vector<BytesCase> undecodable{
    {"a Latin-1 byte", "/fotos/caf\xe9"},
    {"a neighbour differing in that byte alone", "/fotos/caf\xe8"},
    {"a lone continuation byte", "/fotos/\x80"},
    {"a sequence cut short at the end", "/fotos/\xc3"},
    {"a sequence cut short before a valid character", "/fotos/\xe2\x82" "a\xc3\xa9"},
    {"an overlong slash", "/fotos/\xc0\xaf"},
    {"an encoded surrogate", "/fotos/\xed\xa0\x80"},
    {"a code point above U+10FFFF", "/fotos/\xf4\x90\x80\x80"},
    {"a four-byte character followed by a stray byte", "/fotos/\xf0\x9f\x92\x80\x80"},
    {"the byte that escapes to the last surrogate", "/fotos/\xff"},
};

// The last two rows look like escapes but are ordinary names. "/fotos/100%E9" must come back with
// the characters %, E and 9, not with the byte 0xE9, and "file:" in the middle of a path must not
// turn it into a URL.
const std::vector<BytesCase> valid{
    {"ASCII", "/fotos/boda 2024"},
    {"two- and three-byte characters", "/fotos/Año €"},
    {"a four-byte character", "/fotos/\xf0\x9f\x92\x80"},
    {"a name that reads like an escape", "/fotos/100%E9"},
    {"a name that reads like a stored URL", "/fotos/file:%E9"},
};

// Sends each path through folderText() and reads it back with both readers, then checks what the
// text itself looks like.
TEST(FolderText, EveryByteStringSurvivesTheFolderText)
{
    // Pointers to the tables, so the loop copies neither vector.
    for (const auto* table : {&undecodable, &valid})
        for (const BytesCase& c : *table) {
            SCOPED_TRACE(c.pins);
            const QString text = folderText(Path(c.bytes));
            EXPECT_EQ(bytesFromText(text), c.bytes);
            // A refused text becomes an empty path, which equals no row, so a refusal fails the
            // comparison instead of throwing.
            EXPECT_EQ(folderFromText(text).value_or("").native(), c.bytes);
        }
    // Valid UTF-8 is its ordinary text; undecodable bytes never read as a replacement character.
    for (const BytesCase& c : valid)
        EXPECT_EQ(folderText(Path(c.bytes)), QString::fromStdString(c.bytes)) << c.pins;
    // A decoder that puts U+FFFD in place of bad bytes would give the paths ending in 0xE9 and
    // 0xE8 the same text, and one folder would stand for the other.
    for (const BytesCase& c : undecodable)
        EXPECT_FALSE(folderText(Path(c.bytes)).contains(QChar::ReplacementCharacter)) << c.pins;
    // Relies on the first two rows being that pair, so keep them at the head of the table.
    EXPECT_NE(folderText(Path(undecodable[0].bytes)), folderText(Path(undecodable[1].bytes)));
}

TEST(FolderText, TextsThatNoBytesGiveNameNothing)
{
    EXPECT_EQ(bytesFromText(QString(QChar(0xD800))), std::nullopt) << "a lone high surrogate";
    // 0x41 is plain ASCII and needs no escape. Accepting it in escaped form would let two
    // different texts name one path.
    EXPECT_EQ(bytesFromText(u"/a\xDC41"), std::nullopt) << "a surrogate below the escapes";
    EXPECT_FALSE(folderFromText(QStringLiteral("fotos/boda"))) << "a relative path";
    EXPECT_FALSE(folderFromText(QString()));
    // folderFromText() also tidies the path: the "." component and the trailing slash are gone
    // from the result.
    EXPECT_EQ(folderFromText(QStringLiteral("/fotos/./boda/")).value_or("").native(), "/fotos/boda");
}

// Script strings are sequences of UTF-16 units that need not pair up, so lone surrogates can pass
// through the engine. This holds the conversions in and out to that.
TEST(FolderText, TheScriptEngineKeepsTheEscapedBytes)
{
    // What QML does with a folder text: join it, cut its last component, compare it.
    QJSEngine engine;
    const QString text = folderText(Path("/fotos/caf\xe9"));
    QJSValue join = engine.evaluate(QStringLiteral("(function (p) { return p + '/d\\u00eda' })"));
    // The literal is split before the final "a" because a hex escape takes every hex digit that
    // follows, and "\xada" would be read as one number.
    EXPECT_EQ(bytesFromText(join.call({text}).toString()), "/fotos/caf\xe9/d\xc3\xad" "a");
    // For this text the last slash is at index 6, so the cut starts at 7 and leaves the name
    // alone. The result is relative, which folderFromText() refuses, hence bytesFromText() in the
    // check.
    QJSValue last = engine.evaluate(QStringLiteral("(function (p) { return p.substring(p.lastIndexOf('/') + 1) })"));
    EXPECT_EQ(bytesFromText(last.call({text}).toString()), "caf\xe9");
    // indexOf compares strictly: -1 shows that paths differing in one undecodable byte stay apart,
    // 0 that a text made anew from the same bytes is equal.
    QJSValue same = engine.evaluate(QStringLiteral("(function (a, b) { return [a].indexOf(b) })"));
    EXPECT_EQ(same.call({text, folderText(Path("/fotos/caf\xe8"))}).toInt(), -1);
    EXPECT_EQ(same.call({text, folderText(Path("/fotos/caf\xe9"))}).toInt(), 0);
}

TEST(FolderText, StoredTextsKeepBytesAndReadEarlierListsAsBefore)
{
    for (const auto* table : {&undecodable, &valid})
        for (const BytesCase& c : *table) {
            SCOPED_TRACE(c.pins);
            const QString stored = storedFolderText(Path(c.bytes));
            EXPECT_EQ(folderFromStoredText(stored).value_or("").native(), c.bytes);
            // Comparing addresses tells which table the row came from. Only undecodable paths have
            // to be stored as URLs; valid ones need only read back exactly.
            if (table == &undecodable) {
                EXPECT_TRUE(stored.startsWith(QStringLiteral("file:///")));
                EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](QChar c) { return c.unicode() < 0x80; }))
                    << "a settings file keeps plain ASCII";
            }
        }
    // These two lines show the choice of form: valid UTF-8 is stored as it stands, even outside
    // ASCII, while one undecodable byte turns the whole path into a file URL with that byte as
    // %E9.
    EXPECT_EQ(storedFolderText(Path("/fotos/Año")), QStringLiteral("/fotos/Año"));
    EXPECT_EQ(storedFolderText(Path("/fotos/caf\xe9")), QStringLiteral("file:///fotos/caf%E9"));

    // An empty folder means that the stored text must be refused.
    struct Case {
        const char* pins;
        QString stored;
        std::optional<std::string> folder;
    };
    const std::vector<Case> cases{
        {"a path written earlier", QStringLiteral("/fotos/Año/"), "/fotos/Año"},
        {"lower-case escapes", QStringLiteral("file:///fotos/caf%e9"), "/fotos/caf\xe9"},
        {"an escaped slash", QStringLiteral("file:///fotos%2Fboda"), "/fotos/boda"},
        {"a relative path", QStringLiteral("fotos/boda"), std::nullopt},
        {"an escape cut short", QStringLiteral("file:///fotos/%E"), std::nullopt},
        {"an escape that is no number", QStringLiteral("file:///fotos/%G9"), std::nullopt},
        {"a NUL byte", QStringLiteral("file:///fotos/%00"), std::nullopt},
        {"a host", QStringLiteral("file://nas/fotos"), std::nullopt},
        {"a relative URL", QStringLiteral("file://fotos"), std::nullopt},
        {"a query", QStringLiteral("file:///fotos?x"), std::nullopt},
        {"a character outside ASCII", QStringLiteral("file:///fotos/Año"), std::nullopt},
        {"another scheme", QStringLiteral("smb:///fotos"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto folder = folderFromStoredText(c.stored);
        // Stops the test on a mismatch, so below it a folder that was read guarantees an expected
        // one to dereference.
        ASSERT_EQ(folder.has_value(), c.folder.has_value()) << c.pins;
        if (folder) {
            EXPECT_EQ(folder->native(), *c.folder) << c.pins;
        }
    }
}

TEST(FolderText, DroppedUrlsKeepTheirBytes)
{
    // %E9 alone is not valid UTF-8, so a reader that goes through the URL's decoded text could
    // lose the byte. The trailing slash is dropped here too.
    EXPECT_EQ(folderFromUrl(QUrl::fromEncoded("file:///fotos/caf%E9/")).value_or("").native(), "/fotos/caf\xe9");
    EXPECT_EQ(folderFromUrl(QUrl::fromLocalFile(QStringLiteral("/fotos/Año 2024"))).value_or("").native(),
              "/fotos/Año 2024");
    // "localhost" counts as this machine, whereas the host "nas" below must not be cut off to
    // leave a local "/fotos".
    EXPECT_EQ(folderFromUrl(QUrl::fromEncoded("file://localhost/fotos")).value_or("").native(), "/fotos");
    EXPECT_FALSE(folderFromUrl(QUrl::fromEncoded("file://nas/fotos")));
    EXPECT_FALSE(folderFromUrl(QUrl::fromEncoded("https://example.org/fotos")));
    EXPECT_FALSE(folderFromUrl(QUrl()));
}

} // namespace

int main(int argc, char** argv)
{
    // QJSEngine needs an application object to exist before it is built.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
