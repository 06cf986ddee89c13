// The navigator model against a directory service whose answers the test hands out, in any
// order: recent and favourite folders with their settings, the roots, lazy listings that a
// refresh supersedes, folder creation, and the QML forms of its state.
#include "navigator/NavigatorModel.h"

#include "AppTestSupport.h"
#include "NavigatorFakes.h"
#include "TempFolder.h"
#include "navigator/FolderText.h"
#include "navigator/NavigatorLocations.h"
#include "platform/FileSystem.h"
#include "records/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <semaphore>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
using Path = std::filesystem::path;

namespace {

std::vector<Path> paths(std::initializer_list<const char*> texts)
{
    std::vector<Path> result;
    for (const char* text : texts)
        result.emplace_back(text);
    return result;
}

// A new settings object sees what the model has written in this process. A single stored string
// comes back as a list of one.
QStringList storedList(const char* key)
{
    QSettings settings;
    return settings.value(QLatin1String(key)).toStringList();
}

std::vector<QString> names(const std::vector<DirectoryEntry>& entries)
{
    std::vector<QString> result;
    for (const DirectoryEntry& entry : entries)
        result.push_back(entry.name);
    return result;
}

class NavigatorModelTest : public ::testing::Test {
protected:
    // The settings outlive a single test, so each starts from an empty store.
    void SetUp() override { QSettings().clear(); }

    // A model over the fakes; `directory` stays valid while the model lives.
    std::unique_ptr<NavigatorModel> makeModel(bool persist = true)
    {
        auto fake = std::make_unique<NavigatorFakeDirectory>();
        // Kept before ownership passes to the model. Each call replaces the pointer, so after a
        // second model it refers to that model's directory.
        directory = fake.get();
        NavigatorServices services;
        services.directory = std::move(fake);
        // Lent, not handed over: a test can change the fixture's locations later and have the
        // model read them again through refresh().
        services.locations = &locations;
        return std::make_unique<NavigatorModel>(persist, std::move(services));
    }

    // Finishes listing `index` and waits until the model has taken its answer.
    void answer(std::size_t index, Result<std::vector<DirectoryEntry>> result)
    {
        directory->finishListing(index, std::move(result));
        // Two passes, so that work queued while the first one runs is also done before the test
        // looks at the model.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    NavigatorFakeLocations locations;
    NavigatorFakeDirectory* directory = nullptr;
};

// ---- Recent, favourites, order ----

struct RecordCase {
    const char* pins;
    std::vector<Path> before;
    const char* recorded;
    std::vector<Path> after;
};

// Each case stores a list, makes a model that reads it, records one folder and compares both the
// model's list and the stored one. Looser spellings are reduced first: /a/./b/ is /a/b and adds no
// second entry.
TEST_F(NavigatorModelTest, RecordKeepsTwentyDistinctFoldersNewestFirst)
{
    std::vector<Path> twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.push_back(Path("/f") / std::to_string(i));
    std::vector<Path> shifted{"/new"};
    // The new folder followed by /f/1 to /f/19, again twenty in all. The list runs from newest to
    // oldest, so /f/20 is the one that falls out.
    shifted.insert(shifted.end(), twenty.begin(), twenty.end() - 1);

    const std::vector<RecordCase> cases{
        {"a new folder goes first", paths({"/a", "/b"}), "/c", paths({"/c", "/a", "/b"})},
        {"a known folder moves to the front, once", paths({"/a", "/b", "/c"}), "/c", paths({"/c", "/a", "/b"})},
        {"the same folder spelt loosely is the same folder", paths({"/a/b"}), "/a/./b/", paths({"/a/b"})},
        {"a twenty-first folder drops the oldest", twenty, "/new", shifted},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.pins);
        {
            // Written before the model is made, because the stored list is read when it is
            // constructed.
            QSettings settings;
            QStringList stored;
            for (const Path& p : c.before)
                stored.append(displayPath(p));
            settings.setValue(QStringLiteral("KestraneRecent"), stored);
        }
        auto model = makeModel();
        model->record(Path(c.recorded));
        EXPECT_EQ(model->recent(), c.after);
        QStringList expected;
        for (const Path& p : c.after)
            expected.append(displayPath(p));
        EXPECT_EQ(storedList("KestraneRecent"), expected);
    }
}

// The first three steps fill the list in order. The fourth names a folder already there and so
// removes it, and the fifth adds it again behind the others: it does not return to its old place.
TEST_F(NavigatorModelTest, FavoriteTogglesAndReaddsAtTheEnd)
{
    auto model = makeModel();
    const std::vector<std::pair<const char*, std::vector<Path>>> steps{
        {"/a", paths({"/a"})},
        {"/b", paths({"/a", "/b"})},
        {"/c", paths({"/a", "/b", "/c"})},
        {"/a", paths({"/b", "/c"})},
        {"/a", paths({"/b", "/c", "/a"})},
    };
    for (const auto& [folder, expected] : steps) {
        SCOPED_TRACE(folder);
        model->favorite(Path(folder));
        EXPECT_EQ(model->favorites(), expected);
        EXPECT_EQ(storedList("KestraneFavorites").size(), static_cast<qsizetype>(expected.size()));
    }
}

struct OrderCase {
    const char* pins;
    bool dateOrder;
    bool descending;
    std::vector<std::pair<const char*, double>> entries; // url, created
    std::vector<const char*> expected;                   // urls
};

TEST_F(NavigatorModelTest, OrderedFollowsNameOrDateAndReversesExactly)
{
    // Descending reverses the comparison, not the finished list. Ascending, the last case would be
    // a, x/same, y/same; turning that list round would put y before x, while the expected order
    // keeps x before y. With distinct dates, as in the case of 30, 10 and 20, the result is simply
    // the reverse.
    const std::vector<OrderCase> cases{
        {"numbers by value", false, false, {{"/p/img10", 0}, {"/p/img2", 0}}, {"/p/img2", "/p/img10"}},
        {"letter case is secondary", false, false, {{"/p/Beta", 0}, {"/p/alpha", 0}}, {"/p/alpha", "/p/Beta"}},
        {"date order: oldest first", true, false, {{"/p/a", 30}, {"/p/b", 10}, {"/p/c", 20}}, {"/p/b", "/p/c", "/p/a"}},
        {"equal dates fall back to names", true, false,
         {{"/r/img10", distantPast}, {"/home", distantPast}, {"/r/img2", distantPast}},
         {"/home", "/r/img2", "/r/img10"}},
        {"descending is the exact reverse", true, true, {{"/p/a", 30}, {"/p/b", 10}, {"/p/c", 20}},
         {"/p/a", "/p/c", "/p/b"}},
        {"equal names keep input order ascending", false, false, {{"/x/same", 0}, {"/y/same", 0}},
         {"/x/same", "/y/same"}},
        {"equal names keep input order descending too", false, true, {{"/x/same", 0}, {"/y/same", 0}, {"/z/a", 0}},
         {"/x/same", "/y/same", "/z/a"}},
    };
    auto model = makeModel();
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.pins);
        // One model serves all cases, so both settings are given each time and nothing carries
        // over from the case before.
        model->setDateOrder(c.dateOrder);
        model->setDescending(c.descending);
        std::vector<DirectoryEntry> entries;
        QVariantList forQml;
        for (const auto& [url, created] : c.entries) {
            // The same entries are built in both forms, typed and for QML, and both overloads must
            // give the same order.
            entries.push_back(navigatorEntry(url, created));
            forQml.append(QVariantMap{{QStringLiteral("url"), QString::fromUtf8(url)},
                                      {QStringLiteral("name"), displayName(url)},
                                      {QStringLiteral("created"), created}});
        }
        std::vector<Path> got;
        for (const DirectoryEntry& entry : model->ordered(entries))
            got.push_back(entry.url);
        QStringList gotForQml;
        for (const QVariant& entry : model->ordered(forQml))
            gotForQml.append(entry.toMap().value(QStringLiteral("url")).toString());
        std::vector<Path> expected;
        QStringList expectedForQml;
        for (const char* url : c.expected) {
            expected.emplace_back(url);
            expectedForQml.append(QString::fromUtf8(url));
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(gotForQml, expectedForQml);
    }
}

// ---- Settings ----

TEST_F(NavigatorModelTest, SingleFavouriteSurvivesARestart)
{
    // Each temporary model stands for one run of the program: it is gone at the end of its
    // statement, and the next has the settings alone to go by.
    makeModel()->favorite(Path("/fotos/boda"));
    EXPECT_EQ(makeModel()->favorites(), paths({"/fotos/boda"}));
    // On disk the one-element list is a plain string, which is what a new process reads back.
    const std::string stored = readFile(QSettings().fileName().toStdString());
    EXPECT_NE(stored.find("KestraneFavorites=/fotos/boda\n"), std::string::npos) << stored;
    // Puts the plain string in the store directly. The model above was reading within the process
    // that had written the list, so it may have been given a list and not a string.
    QSettings().setValue(QStringLiteral("KestraneFavorites"), QStringLiteral("/fotos/boda"));
    EXPECT_EQ(makeModel()->favorites(), paths({"/fotos/boda"}));
}

// A number gives no folders at all. In the list, the relative and the empty text are dropped one
// by one, and the absolute path beside them is kept.
TEST_F(NavigatorModelTest, StoredValuesThatAreNoListOfPathsReadAsNothing)
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("KestraneRecent"), 42);
        settings.setValue(QStringLiteral("KestraneFavorites"), QStringList{"relativa", "", "/ok"});
    }
    auto model = makeModel();
    EXPECT_TRUE(model->recent().empty());
    EXPECT_EQ(model->favorites(), paths({"/ok"}));
}

TEST_F(NavigatorModelTest, WithoutPersistNothingIsReadOrWritten)
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("KestraneRecent"), QStringList{"/r1", "/r2"});
        settings.setValue(QStringLiteral("KestraneFavorites"), QStringList{"/f1", "/f2"});
    }
    // The store is filled beforehand so that both directions show: nothing comes into the lists,
    // and what is recorded later stays in memory and leaves the stored values as they were.
    auto model = makeModel(false);
    EXPECT_TRUE(model->recent().empty());
    EXPECT_TRUE(model->favorites().empty());
    model->record(Path("/nueva"));
    model->favorite(Path("/nueva"));
    EXPECT_EQ(model->recent(), paths({"/nueva"}));
    EXPECT_EQ(storedList("KestraneRecent"), (QStringList{"/r1", "/r2"}));
    EXPECT_EQ(storedList("KestraneFavorites"), (QStringList{"/f1", "/f2"}));
}

// A folder whose name is not UTF-8 is the folder of its bytes wherever it goes: the lists, the
// settings of the next run, the QML forms and the listings asked for through them.
TEST_F(NavigatorModelTest, AFolderWhoseNameIsNotUtf8KeepsItsBytes)
{
    // The byte E9 on its own is not valid UTF-8, so the name has no exact form as ordinary text.
    const Path cafe("/fotos/caf\xe9");
    const Path neighbour("/fotos/caf\xe8"); // the same text once the bytes are decoded lossily
    {
        auto model = makeModel();
        // Recorded through their text form, the way a folder arrives from QML. A lossy text would
        // merge the two into one recent entry.
        model->record(folderText(neighbour));
        model->record(folderText(cafe));
        model->favorite(folderText(cafe));
    }
    // The store holds such folders as file URLs with the byte escaped, E9 as %E9. The folder
    // recorded last comes first.
    EXPECT_EQ(storedList("KestraneRecent"), (QStringList{"file:///fotos/caf%E9", "file:///fotos/caf%E8"}));

    auto model = makeModel();
    EXPECT_EQ(model->recent(), (std::vector<Path>{cafe, neighbour}));
    EXPECT_EQ(model->favorites(), std::vector<Path>{cafe});
    const QStringList recent = model->recentForQml();
    ASSERT_EQ(recent.size(), 2);
    EXPECT_NE(recent[0], recent[1]);

    // The text the model gave out is handed straight back, which must lead to the original bytes
    // for expansion, selection and listing alike.
    model->toggle(recent[0]);
    model->setSelectedForQml(recent[0]);
    EXPECT_EQ(model->expanded(), std::set<Path>{cafe});
    EXPECT_EQ(model->selected(), std::optional<Path>(cafe));
    EXPECT_EQ(directory->listingsOf(cafe), 1u);
    // The literal is split because a hex escape takes every hex digit that follows it: written
    // together, the letter a would become part of the escape.
    answer(0, std::vector<DirectoryEntry>{navigatorEntry(cafe / "d\xed" "a")});
    const QVariantList children = model->childrenForQml().value(recent[0]).toList();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(folderFromText(children[0].toMap().value(QStringLiteral("url")).toString()),
              std::optional<Path>(cafe / "d\xed" "a"));
}

// ---- Roots ----

TEST_F(NavigatorModelTest, RootsAreHomeThenTheVisibleVolumesAndNothingIsListedAtStart)
{
    // The trailing slash is there on purpose; the root is expected without it.
    locations.home = "/home/ana/";
    // The list mixes user mounts with system ones, names one card twice and includes /mnt itself.
    // Five roots remain: the home folder and four volumes in the order given here, the repeated
    // card once.
    locations.volumes = {{"/", {}},
                         {"/proc", {}},
                         {"/media/ana/SD_NIKON", QStringLiteral("NIKON Z6")},
                         {"/boot/efi", {}},
                         {"/run/media/ana/Archivo", {}},
                         {"/media/ana/SD_NIKON", QStringLiteral("NIKON Z6")},
                         {"/mnt", {}},
                         {"/mnt/nas", {}}};
    auto model = makeModel();
    std::vector<Path> urls;
    for (const DirectoryEntry& root : model->roots()) {
        urls.push_back(root.url);
        // The roots all carry the same date, so ordering them by date falls back to their names.
        EXPECT_EQ(root.created, distantPast);
    }
    EXPECT_EQ(urls, paths({"/home/ana", "/", "/media/ana/SD_NIKON", "/run/media/ana/Archivo", "/mnt/nas"}));
    // A volume shows its label if it has one, otherwise the last part of its path, so /mnt/nas
    // becomes nas. The top folder shows as a slash.
    EXPECT_EQ(names(model->roots()), (std::vector<QString>{"Carpeta personal", "/", "NIKON Z6", "Archivo", "nas"}));
    // Building the roots asks the directory service for nothing; folders are listed when they are
    // expanded.
    EXPECT_TRUE(directory->listings.empty());

    locations.volumes = {};
    // The volumes are read again here, which is how a removed card leaves the list.
    model->refresh();
    EXPECT_EQ(names(model->roots()), std::vector<QString>{"Carpeta personal"});

    // A home folder that is itself a volume is one root, never two rows of one identity.
    locations.home = "/mnt/ana";
    // Both entries name /mnt/ana. The home row comes first and wins, so the label of the volume is
    // not shown.
    locations.volumes = {{"/", {}}, {"/mnt/ana", QStringLiteral("Datos")}};
    model->refresh();
    EXPECT_EQ(names(model->roots()), (std::vector<QString>{"Carpeta personal", "/"}));
}

TEST(NavigatorLocations, VisibleVolumesAreRootAndUserMounts)
{
    // The test is by whole path parts and asks for something below the mount folder: /mnt/nas
    // counts and /mnt does not, and /mediateca merely begins with the same letters as /media.
    const std::vector<std::pair<const char*, bool>> cases{
        {"/", true},           {"/media/ana/SD", true}, {"/run/media/ana/x", true}, {"/mnt/nas", true},
        {"/mnt", false},       {"/media", false},       {"/proc", false},           {"/boot/efi", false},
        {"/mediateca", false}, {"/snap/core/1", false}, {"/run/user/1000", false},
    };
    for (const auto& [path, visible] : cases)
        EXPECT_EQ(isVisibleVolume(Path(path)), visible) << path;
}

// ---- Listings ----

TEST_F(NavigatorModelTest, ExpandingWhileListingStartsNoSecondListing)
{
    auto model = makeModel();
    const Path folder("/fotos");
    // Three toggles leave the folder expanded with one listing running. Collapsing does not cancel
    // it, and expanding again finds it still loading.
    model->toggle(folder);
    model->toggle(folder); // collapsed while the listing runs
    model->toggle(folder); // expanded again: the running listing is enough
    EXPECT_EQ(directory->listingsOf(folder), 1u);
    EXPECT_TRUE(model->loading().contains(folder));
    EXPECT_TRUE(model->expanded().contains(folder));

    answer(0, std::vector<DirectoryEntry>{navigatorEntry("/fotos/2024")});
    EXPECT_FALSE(model->loading().contains(folder));
    EXPECT_EQ(names(model->children().at(folder)), std::vector<QString>{"2024"});

    model->toggle(folder); // collapsing keeps the children
    EXPECT_FALSE(model->expanded().contains(folder));
    EXPECT_EQ(model->children().count(folder), 1u);
    // The kept children can be shown straight away, but they may be out of date, so a second
    // listing is asked for.
    model->toggle(folder); // every expansion lists again
    EXPECT_EQ(directory->listingsOf(folder), 2u);
}

// Three listings in a row: two folders, then a refusal, then an empty folder. The failure adds its
// message and leaves the old children to be shown. The empty answer is a success: it replaces the
// children with none and removes the message.
TEST_F(NavigatorModelTest, AFailureAfterASuccessKeepsTheChildrenBesideTheError)
{
    auto model = makeModel();
    const Path folder("/fotos");
    model->load(folder);
    answer(0, std::vector<DirectoryEntry>{navigatorEntry("/fotos/a"), navigatorEntry("/fotos/b")});
    model->load(folder);
    answer(1, SystemError::fromErrno(EACCES));
    EXPECT_EQ(names(model->children().at(folder)), (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(model->errors().at(folder), SystemError::fromErrno(EACCES).message());
    EXPECT_FALSE(model->loading().contains(folder));

    model->load(folder);
    answer(2, std::vector<DirectoryEntry>{});
    EXPECT_TRUE(model->children().at(folder).empty());
    EXPECT_EQ(model->errors().count(folder), 0u);
}

// Each listing of a folder has to be told apart from the one before it, because stopping the older
// one does not prevent its answer from arriving. Whatever the order, the children come from the
// newer listing.
TEST_F(NavigatorModelTest, RefreshSupersedesARunningListingWhicheverAnswersFirst)
{
    for (const bool olderAnswersFirst : {true, false}) {
        SCOPED_TRACE(olderAnswersFirst ? "older answers first" : "newer answers first");
        // A new model and fake in each round, so the listing numbers start at zero again.
        auto model = makeModel();
        const Path folder("/fotos");
        model->toggle(folder);
        model->refresh();
        ASSERT_EQ(directory->listingsOf(folder), 2u);
        EXPECT_TRUE(directory->listings[0].stop.stop_requested());
        EXPECT_FALSE(directory->listings[1].stop.stop_requested());

        const std::vector<DirectoryEntry> stale{navigatorEntry("/fotos/antes")};
        const std::vector<DirectoryEntry> fresh{navigatorEntry("/fotos/despues")};
        if (olderAnswersFirst) {
            answer(0, stale);
            // The old answer is ignored as a whole: it adds no children and does not end the
            // loading state, since the newer listing is still open.
            EXPECT_EQ(model->children().count(folder), 0u);
            EXPECT_TRUE(model->loading().contains(folder));
            answer(1, fresh);
        } else {
            answer(1, fresh);
            // Here the old answer comes last and must not replace the children that are already in
            // place.
            answer(0, stale);
        }
        EXPECT_EQ(names(model->children().at(folder)), std::vector<QString>{"despues"});
        EXPECT_FALSE(model->loading().contains(folder));
    }
}

TEST_F(NavigatorModelTest, ACancelledListingShowsNothingAndAnswersAfterTheModelIsGoneAreDropped)
{
    auto model = makeModel();
    model->toggle(Path("/a"));
    model->toggle(Path("/b"));
    // Cancelling ends the loading state like any answer, but it is no failure the user should read
    // about.
    answer(0, CancellationError{});
    EXPECT_EQ(model->errors().count(Path("/a")), 0u);
    EXPECT_FALSE(model->loading().contains(Path("/a")));

    auto* fake = directory;
    // Copied first, because the fake and its records are destroyed with the model. A stop token
    // shares its state with the source and can still be asked afterwards.
    auto stop = fake->listings[1].stop;
    model.reset(); // the fake goes with it and answers its pending listing
    EXPECT_TRUE(stop.stop_requested());
    // Runs whatever the late answer may have queued, so that a delivery to the destroyed model
    // would show up here.
    QCoreApplication::processEvents();
}

// Holds the directory worker inside its first entry until the test lets it go.
class GatedFileSystem final : public platform::FileSystemWrapper {
public:
    // Counts each call and stops the first one half-way: it reports that it has arrived, then
    // waits for the gate. The real call is still made afterwards, so the listing gets true
    // results.
    int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* result) override
    {
        // fetch_add returns the value before the addition, so exactly one call sees zero, even if
        // several threads arrive together.
        if (calls.fetch_add(1) == 0) {
            entered.release();
            gate.acquire();
        }
        return FileSystemWrapper::statx(dirfd, path, flags, mask, result);
    }
    // Raised by the worker and read by the test, hence atomic.
    std::atomic<int> calls{0};
    // Both semaphores start at zero, so each side waits until the other has acted: the worker
    // releases this one, and the test releases the gate.
    std::binary_semaphore entered{0};
    std::binary_semaphore gate{0};
};

// The test holds the first listing at its first entry, replaces it through refresh() and then lets
// it go. The number of calls shows how far each listing went.
TEST_F(NavigatorModelTest, ASupersededListingOfALargeFolderStopsAtItsNextEntry)
{
    TempFolder temp;
    constexpr int folders = 50;
    for (int i = 0; i < folders; ++i)
        std::filesystem::create_directory(temp / ("d" + std::to_string(i)));
    // Declared before the model and so destroyed after it, because the directory service made from
    // it calls back into this object.
    GatedFileSystem fs;
    NavigatorServices services;
    services.directory = makeNavigatorDirectory(fs);
    services.locations = &locations;
    NavigatorModel model(false, std::move(services));

    model.toggle(temp.path());
    // The refresh must come after the worker is inside its first entry; earlier, there might be no
    // listing half-way to replace. The time limit keeps a worker that never arrives from hanging
    // the test.
    ASSERT_TRUE(fs.entered.try_acquire_for(std::chrono::seconds(10)));
    model.refresh(); // supersedes the listing that is half-way
    // Opened only after the refresh, so the old listing finds itself stopped as soon as it goes
    // on.
    fs.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loading().contains(temp.path()); }, 10000));
    EXPECT_EQ(model.children().at(temp.path()).size(), std::size_t{folders});
    EXPECT_EQ(model.errors().count(temp.path()), 0u);
    // One call from the stopped listing and one for each of the 50 folders from the new one: 51.
    // Had the first listing run to its end, there would be 100.
    EXPECT_EQ(fs.calls.load(), 1 + folders); // the first listing went no further than its first entry
}

TEST_F(NavigatorModelTest, TheSystemsRootsAreHomeThenVisibleVolumes)
{
    // Without services the model uses the real system, so the test checks what must hold on any
    // machine: home first, and after it visible volumes only.
    NavigatorModel model(false);
    ASSERT_FALSE(model.roots().empty());
    EXPECT_EQ(model.roots().front().url, standardizedPath(QDir::homePath().toStdString()));
    for (std::size_t i = 1; i < model.roots().size(); ++i)
        EXPECT_TRUE(isVisibleVolume(model.roots()[i].url)) << model.roots()[i].url;
}

// ---- New folders ----

TEST_F(NavigatorModelTest, CreateWithoutParentDoesNothing)
{
    auto model = makeModel();
    model->create();
    EXPECT_TRUE(directory->creations.empty());
    EXPECT_FALSE(model->message());
}

// All three outcomes go through the same steps and end in a message. A success also expands the
// parent, lists it once and records the new folder; a failure changes none of these.
TEST_F(NavigatorModelTest, CreateReportsSuccessAndFailure)
{
    struct Case {
        const char* pins;
        Result<Path> answer;
        QString message;
        bool created;
    };
    const std::vector<Case> cases{
        {"success", Path("/fotos/Selección"), QStringLiteral("Carpeta creada: /fotos/Selección"), true},
        {"bad name", WorkflowError::invalid(QStringLiteral("Elige un nombre de carpeta válido")),
         QStringLiteral("Elige un nombre de carpeta válido"), false},
        {"system refusal",
         WorkflowError::io(QStringLiteral("No se pudo crear la carpeta: ") + SystemError::fromErrno(EEXIST).message()),
         QStringLiteral("No se pudo crear la carpeta: ") + SystemError::fromErrno(EEXIST).message(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pins);
        auto model = makeModel();
        // Settings are kept between the cases, so after the success the next model starts with
        // /fotos/Selección in its recent list. Recording this folder puts it in front, which lets
        // the last check show whether the creation added anything.
        model->record(Path("/antes"));
        model->setCreateParent(Path("/fotos"));
        model->create();
        EXPECT_FALSE(model->createParent()); // the dialog closes at once
        ASSERT_EQ(directory->creations.size(), 1u);
        EXPECT_EQ(directory->creations[0].parent, Path("/fotos"));
        // The test sets no name, so this is the one the model proposes by itself.
        EXPECT_EQ(directory->creations[0].name, QStringLiteral("Selección"));

        directory->finishCreation(0, c.answer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->message().has_value(); }, 5000));
        EXPECT_EQ(model->message().value_or(QString()), c.message);
        EXPECT_EQ(model->newName(), QStringLiteral("Selección"));
        EXPECT_EQ(model->expanded().contains(Path("/fotos")), c.created);
        EXPECT_EQ(directory->listingsOf(Path("/fotos")), c.created ? 1u : 0u);
        EXPECT_EQ(model->recent().front(), c.created ? Path("/fotos/Selección") : Path("/antes"));
    }
}

TEST_F(NavigatorModelTest, CreateOnDiskListsTheNewFolderInItsParent)
{
    TempFolder temp;
    NavigatorServices services;
    // No directory service is given, so the model works with real folders on disk.
    services.locations = &locations;
    NavigatorModel model(false, std::move(services));
    model.setCreateParent(temp.path());
    // The spaces are part of the name: the folder is created and listed with them, not trimmed.
    model.setNewName(QStringLiteral(" Nueva "));
    model.create();
    // The message alone is not enough, because the listing of the parent may still be running and
    // its children are read below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.message() && !model.loading().contains(temp.path()); }, 5000));
    EXPECT_EQ(*model.message(), QStringLiteral("Carpeta creada: ") + displayPath(temp.path() / " Nueva "));
    EXPECT_EQ(names(model.children().at(temp.path())), std::vector<QString>{" Nueva "});

    // The parent has to be set again, since creating clears it. The name is still there, so this
    // second attempt meets the existing folder.
    model.setCreateParent(temp.path());
    model.create();
    // The message of the first creation is still in place, so the test waits for its text to
    // change and not for a message to exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.message()->startsWith(QStringLiteral("Carpeta creada")); }, 5000));
    EXPECT_EQ(*model.message(), QStringLiteral("No se pudo crear la carpeta: ya existe un archivo o una carpeta con ese "
                                               "nombre (")
                                    + displayPath(temp.path() / " Nueva ") + QLatin1Char(')'));
}

// ---- QML forms ----

TEST_F(NavigatorModelTest, QmlFormsCarryPathsAsTextAndIgnoreRelativeOnes)
{
    locations.volumes = {{"/media/ana/SD", QStringLiteral("SD")}};
    auto model = makeModel();
    model->toggle(QStringLiteral("/fotos/"));
    // A relative text is dropped without a listing, so the listings numbered 0 and 1 below both
    // belong to /fotos.
    model->toggle(QStringLiteral("relativa"));
    answer(0, std::vector<DirectoryEntry>{navigatorEntry("/fotos/a", 12.5)});
    // Loading again and failing leaves the children beside the error, which lets both QML forms be
    // checked from one model.
    model->load(QStringLiteral("/fotos"));
    answer(1, SystemError::fromErrno(ENOENT));
    model->setSelectedForQml(QStringLiteral("/fotos/a/"));
    model->setMessageForQml(QStringLiteral("hola"));

    EXPECT_EQ(model->expandedForQml(), QStringList{"/fotos"});
    EXPECT_EQ(model->selectedForQml(), QStringLiteral("/fotos/a"));
    const QVariantList roots = model->rootsForQml();
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[1].toMap().value(QStringLiteral("url")).toString(), QStringLiteral("/media/ana/SD"));
    EXPECT_EQ(roots[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Carpeta personal"));
    const QVariantList children = model->childrenForQml().value(QStringLiteral("/fotos")).toList();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0].toMap().value(QStringLiteral("created")).toDouble(), 12.5);
    EXPECT_EQ(model->errorsForQml().value(QStringLiteral("/fotos")).toString(), SystemError::fromErrno(ENOENT).message());
    EXPECT_EQ(model->property("message").toString(), QStringLiteral("hola"));
    // QML has no empty optional to pass, so an empty text is what clears the message.
    model->setMessageForQml(QString());
    EXPECT_FALSE(model->message());
}

// Three calls by name, the way QML reaches the method. The first is reduced to /fotos/boda and
// opened, the second is relative and ignored, and the third names the folder that is already open.
// That leaves one opening and one change signal.
TEST(NavigatorFolderOpening, QmlOpensStandardizedAbsolutePathsOnly)
{
    NavigatorFakeLibrary library;
    int changes = 0;
    QObject::connect(&library, &FolderOpening::folderChanged, [&] { ++changes; });
    QMetaObject::invokeMethod(&library, "openPath", Q_ARG(QString, QStringLiteral("/fotos/./boda/")));
    QMetaObject::invokeMethod(&library, "openPath", Q_ARG(QString, QStringLiteral("boda")));
    QMetaObject::invokeMethod(&library, "openPath", Q_ARG(QString, QStringLiteral("/fotos/boda")));
    EXPECT_EQ(library.opened, paths({"/fotos/boda"}));
    EXPECT_EQ(library.property("folder").toString(), QStringLiteral("/fotos/boda"));
    EXPECT_EQ(changes, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kestrane::testing::isolateSettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
