// Folder colour labels: the tag rewriting rules, the menu's table, and the label half of the
// navigator model on real folders (user.xdg.tags) and through the attribute seam.
#include "navigator/FolderLabels.h"

#include "AppTestSupport.h"
#include "NavigatorFakes.h"
#include "TempFolder.h"
#include "navigator/NavigatorModel.h"
#include "platform/ExtendedAttributes.h"

#include <QCoreApplication>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
using Path = std::filesystem::path;

namespace {

// Tags are raw bytes, not QString, so a row can hold text that is not valid UTF-8. Each text ends
// at its first NUL.
QList<QByteArray> tags(std::initializer_list<const char*> texts)
{
    QList<QByteArray> result;
    for (const char* text : texts)
        result.append(QByteArray(text));
    return result;
}

// ---- Rules ----

TEST(FolderLabelRules, RelabellingReplacesColourTagsAndKeepsTheOthers)
{
    struct Case {
        const char* pins;
        QList<QByteArray> before;
        int number;
        QList<QByteArray> after;
    };
    // Numbers follow the menu: 1 Gris, 2 Verde, 3 Morado, 4 Azul, 5 Amarillo, 6 Rojo, 7 Naranja.
    // The new colour is appended, not put in the old one's place, so {"Rojo", "work"} with 4 ends
    // as {"work", "Azul"}. 0, 8 and -1 name no colour, which leaves only the removal.
    const std::vector<Case> cases{
        {"a colour replaces the colour", tags({"work", "Rojo"}), 2, tags({"work", "Verde"})},
        {"the colour goes after the other tags", tags({"Rojo", "work"}), 4, tags({"work", "Azul"})},
        {"none removes every colour tag", tags({"Gris", "work", "Rojo", "viaje"}), 0, tags({"work", "viaje"})},
        {"another letter case is a plain tag", tags({"rojo", "ROJO"}), 6, tags({"rojo", "ROJO", "Rojo"})},
        {"a number out of range only clears", tags({"Naranja", "a"}), 8, tags({"a"})},
        {"negative numbers too", tags({"Morado"}), -1, tags({})},
        {"the same colour stays once", tags({"Amarillo"}), 5, tags({"Amarillo"})},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since all rows share one EXPECT line.
        SCOPED_TRACE(c.pins);
        EXPECT_EQ(relabelled(c.before, c.number), c.after);
    }
}

TEST(FolderLabelRules, TheValueSplitsTrimsAndTheLastColourCounts)
{
    struct Case {
        const char* value;
        QList<QByteArray> split;
        int number;
    };
    // " work , Rojo ,," is cut at the commas, each piece is trimmed and the empty ones are
    // dropped, which leaves "work" and "Rojo" (6). With two colours the later one decides, so
    // "Rojo,Verde" is 2. The last row shows that bytes which are no valid UTF-8 pass through
    // unchanged.
    const std::vector<Case> cases{
        {"", tags({}), 0},
        {"work", tags({"work"}), 0},
        {" work , Rojo ,,", tags({"work", "Rojo"}), 6},
        {"Rojo,Verde", tags({"Rojo", "Verde"}), 2},
        {"rojo,verde", tags({"rojo", "verde"}), 0},
        {"Gris\n,\t", tags({"Gris"}), 1},
        {"caf\xc3\xa9,\xff\xfe", tags({"caf\xc3\xa9", "\xff\xfe"}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(splitTags(QByteArray(c.value)), c.split);
        // Takes the expected split, not the computed one, so a splitting error does not also show
        // up as a wrong number.
        EXPECT_EQ(labelNumber(c.split), c.number);
    }
    // Joining adds no space after the comma, although splitting accepts one.
    EXPECT_EQ(joinTags(tags({"work", "Verde"})), QByteArray("work,Verde"));
}

TEST(FolderLabelRules, TheMenuListsEightLabelsInNumberOrder)
{
    QStringList texts;
    for (int number = 0; number < finderLabelCount; ++number)
        texts.append(finderLabelMenuText(number));
    // The position in this list is the label number used throughout these tests; reordering the
    // table would change what every stored number means.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("◯  Sin color"), QStringLiteral("⚪️  Gris"),
                                  QStringLiteral("🟢  Verde"), QStringLiteral("🟣  Morado"),
                                  QStringLiteral("🔵  Azul"), QStringLiteral("🟡  Amarillo"),
                                  QStringLiteral("🔴  Rojo"), QStringLiteral("🟠  Naranja")}));
    EXPECT_EQ(finderColors().size(), finderLabelCount);
    // Number 0 stands for no colour and is fully transparent.
    EXPECT_EQ(finderColors().at(0).alpha(), 0);
    // 8 is one past the last label and gives an empty text.
    EXPECT_TRUE(finderLabelMenuText(8).isEmpty());
}

// ---- On disk ----

std::optional<std::string> tagAttribute(const Path& path)
{
    char value[4096];
    // Reads the entry itself, not a link's target. Any error gives nullopt, so a value longer than
    // the buffer (ERANGE) would look like a missing attribute.
    const ssize_t size = ::lgetxattr(path.c_str(), folderTagsAttribute, value, sizeof value);
    if (size < 0)
        return std::nullopt;
    return std::string(value, static_cast<size_t>(size));
}

void setTagAttribute(const Path& path, const std::string& value)
{
    // ASSERT needs a void function and returns from this helper only: the calling test goes on
    // after a failure here. Unlike the reader above, setxattr follows links; flags 0 creates or
    // replaces.
    ASSERT_EQ(::setxattr(path.c_str(), folderTagsAttribute, value.data(), value.size(), 0), 0)
        << std::strerror(errno);
}

// The message names the folder after the reason.
QString failure(const char* reason, const Path& folder)
{
    // The reasons are UTF-8 with accents, as in "simbólico", hence fromUtf8.
    return QStringLiteral("No se pudo cambiar la etiqueta: ") + QString::fromUtf8(reason) + QStringLiteral(" (")
        + QString::fromStdString(folder.string()) + QLatin1Char(')');
}

// Real folders; the attributes may come from the seam.
class FolderLabelsSeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = temp / "boda";
        std::filesystem::create_directory(folder);
    }

    // Without an argument the model works on the real attributes. A seam that is passed in is held
    // by plain pointer, so tests declare it before the model, which is then destroyed first.
    std::unique_ptr<NavigatorModel> makeModel(platform::ExtendedAttributes* attributes = nullptr)
    {
        NavigatorServices services;
        services.directory = std::make_unique<NavigatorFakeDirectory>();
        // Borrowed from the fixture, which outlives the model local to a test.
        services.locations = &locations;
        services.attributes = attributes;
        return std::make_unique<NavigatorModel>(false, std::move(services));
    }

    TempFolder temp;
    Path folder;
    NavigatorFakeLocations locations;
};

// Real folders with real user attributes; skipped where the temporary folder's file system has none.
class FolderLabelsTest : public FolderLabelsSeamTest {
protected:
    void SetUp() override
    {
        FolderLabelsSeamTest::SetUp();
        // A probe under another name finds out whether user attributes work without leaving a tag
        // on the folder. A skip in SetUp keeps the test body from running.
        if (::setxattr(folder.c_str(), "user.kestrane.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
        ::removexattr(folder.c_str(), "user.kestrane.probe");
    }
};

TEST_F(FolderLabelsTest, SettingALabelRewritesTheTagsInOneAttributeAndReadsThemBack)
{
    setTagAttribute(folder, "work,Rojo");
    auto model = makeModel();
    // "work,Rojo" loses "Rojo" and gains "Verde" at the end; disk, label cache and tag cache must
    // then agree.
    model->setLabel(2, folder);
    EXPECT_EQ(tagAttribute(folder), "work,Verde");
    EXPECT_EQ(model->folderLabels().at(folder), 2);
    EXPECT_EQ(model->folderTags().at(folder), (QStringList{"work", "Verde"}));
    EXPECT_FALSE(model->message());

    model->setLabel(0, folder);
    EXPECT_EQ(tagAttribute(folder), "work");
    EXPECT_EQ(model->folderLabels().at(folder), 0);

    // With no other tag left, the attribute goes.
    setTagAttribute(folder, "Rojo, Azul");
    // Both tags are colours, the second behind a space, so nothing is left to write.
    model->setLabel(0, folder);
    EXPECT_EQ(tagAttribute(folder), std::nullopt);
    EXPECT_EQ(model->folderTags().at(folder), QStringList{});
    EXPECT_FALSE(model->message());
}

TEST_F(FolderLabelsTest, ReadingCachesWhatIsOnDiskAndAFailedReadKeepsTheCache)
{
    auto model = makeModel();
    model->readLabel(folder);
    EXPECT_EQ(model->folderLabels().at(folder), 0); // no attribute: no label, no tags
    EXPECT_EQ(model->folderTags().at(folder), QStringList{});

    setTagAttribute(folder, "viaje,Morado");
    // The attribute was changed behind the model's back. The earlier read left a cache entry even
    // though there was no label, and that entry is what gets this folder re-read.
    model->refresh(); // re-reads every cached label
    EXPECT_EQ(model->folderLabels().at(folder), 3);
    EXPECT_EQ(model->folderTags().at(folder), (QStringList{"viaje", "Morado"}));

    // With the folder gone the read fails, which is not the same as finding no attribute: label 3
    // stays instead of falling to 0, and no message appears.
    std::filesystem::remove(folder);
    model->readLabel(folder);
    EXPECT_EQ(model->folderLabels().at(folder), 3);
    EXPECT_FALSE(model->message());
}

// Every sidebar row reads its folder's label as it appears, and each
// announcement refreshes every row: reads that change nothing stay silent.
TEST_F(FolderLabelsTest, OnlyAChangedLabelOrTagListIsAnnounced)
{
    auto model = makeModel();
    QSignalSpy labels(model.get(), &NavigatorModel::folderLabelsChanged);
    // This local hides the tags() helper for the rest of the test.
    QSignalSpy tags(model.get(), &NavigatorModel::folderTagsChanged);
    model->readLabel(folder); // no attribute: what an absent entry already shows
    EXPECT_EQ(labels.count(), 0);
    EXPECT_EQ(tags.count(), 0);

    setTagAttribute(folder, "viaje");
    model->readLabel(folder);
    EXPECT_EQ(labels.count(), 0); // a tag that is no colour
    // The list went from empty to {"viaje"} while the number stayed 0, so only the tag signal
    // fires.
    EXPECT_EQ(tags.count(), 1);

    setTagAttribute(folder, "viaje,Morado");
    model->readLabel(folder);
    // Same value as the read before, so it must add to neither count: labels go from 0 to 1 and
    // tags from 1 to 2.
    model->readLabel(folder);
    EXPECT_EQ(labels.count(), 1);
    EXPECT_EQ(tags.count(), 2);
    EXPECT_EQ(model->folderLabels().at(folder), 3);
}

TEST_F(FolderLabelsTest, ALinkAndARegularFileAreLeftAlone)
{
    setTagAttribute(folder, "Rojo");
    const Path link = temp / "enlace";
    std::filesystem::create_directory_symlink(folder, link);
    const Path file = writeFile(temp / "foto.jpg", "x");
    setTagAttribute(file, "Azul");
    auto model = makeModel();

    // A link is refused with a message, and the folder it points to keeps its "Rojo".
    model->setLabel(2, link);
    EXPECT_EQ(tagAttribute(folder), "Rojo");
    EXPECT_EQ(model->message().value_or(QString()), failure("la carpeta es un enlace simbólico", link));
    // A refused write leaves no cache entry behind.
    EXPECT_EQ(model->folderLabels().count(link), 0u);
    model->readLabel(link); // the link's own label, never its target's
    EXPECT_EQ(model->folderLabels().at(link), 0);

    // Clears the link's message, so that the check below speaks for the file alone.
    model->setMessage(std::nullopt);
    // A regular file, unlike a link, is passed over without a message.
    model->setLabel(2, file);
    EXPECT_EQ(tagAttribute(file), "Azul");
    EXPECT_FALSE(model->message());
    EXPECT_EQ(model->folderLabels().count(file), 0u);
}

// Needs no attribute support, so it uses the base fixture and is not skipped where user attributes
// are missing.
TEST_F(FolderLabelsSeamTest, AMissingFolderGivesTheMessage)
{
    auto model = makeModel();
    model->setLabel(6, temp / "borrada");
    EXPECT_EQ(model->message().value_or(QString()), failure("el archivo o la carpeta no existe", temp / "borrada"));
    EXPECT_TRUE(model->folderLabels().empty());
}

TEST_F(FolderLabelsSeamTest, AFileSystemWithoutUserAttributesReadsAsNoLabelAndRefusesWrites)
{
    NavigatorNoUserAttributes noAttributes;
    auto model = makeModel(&noAttributes);
    // Missing support counts as no label and is cached as 0, unlike the failed read of a removed
    // folder, which changes nothing.
    model->readLabel(folder);
    EXPECT_EQ(model->folderLabels().at(folder), 0);

    model->setLabel(0, folder); // nothing to take away: no write, no message
    EXPECT_FALSE(model->message());
    model->setLabel(2, folder);
    EXPECT_EQ(model->message().value_or(QString()),
              failure("el sistema de archivos no admite la operación", folder));
    // The cache still shows what was read, not the 2 that could not be written.
    EXPECT_EQ(model->folderLabels().at(folder), 0);
}

// Swaps the folder for a link to another folder between the type check and the write.
class SwappingAttributes final : public platform::ExtendedAttributesWrapper {
public:
    // Runs the swap just before the real open, at the last moment the path can change. It is
    // cleared afterwards because a second run would find the link at the folder's path and fail to
    // rename it onto the moved folder.
    int openat(int dirfd, const char* path, int flags) override
    {
        if (swap) {
            swap();
            swap = nullptr;
        }
        return ExtendedAttributesWrapper::openat(dirfd, path, flags);
    }
    std::function<void()> swap;
};

TEST_F(FolderLabelsTest, AFolderSwappedForALinkMidWayNeverLabelsTheLinksTarget)
{
    const Path other = temp / "otra";
    std::filesystem::create_directory(other);
    // A tag that is no colour would survive relabelling, so a stray write would show as
    // "privada,Verde".
    setTagAttribute(other, "privada");
    const Path moved = temp / "movida";
    SwappingAttributes swapping;
    // Captures by reference: the paths live until the end of the test, beyond the only call.
    swapping.swap = [&] {
        std::filesystem::rename(folder, moved);
        std::filesystem::create_directory_symlink(other, folder);
    };
    auto model = makeModel(&swapping);
    model->setLabel(2, folder);
    // A write that looked the path up again and followed links would land here.
    EXPECT_EQ(tagAttribute(other), "privada");
    EXPECT_EQ(tagAttribute(moved), "Verde"); // the folder that was checked is the one written
}

} // namespace

int main(int argc, char** argv)
{
    // QCoreApplication keeps references to argc and argv; main's own parameters stay valid for as
    // long as it lives.
    QCoreApplication app(argc, argv);
    // Must come before RUN_ALL_TESTS, since the tests build their models there.
    kestrane::testing::isolateSettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
