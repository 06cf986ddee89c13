// A move killed with SIGKILL at any moment loses nothing: every source's bytes
// stay at the source path or in its recovery folder, every file that was in the
// destination stays unchanged, and no planned name in the destination ever
// holds a partial copy.
//
// The test re-runs its own binary as the child (TransferCrashChild.Run, which
// does nothing unless the parent points it at a fixture) and kills it at seeded
// moments spread over the execution.
#include "transfers/FileWorkflow.h"
#include "TempFolder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <thread>

using namespace kestrane;
using kestrane::testing::readFile;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char rootVariable[] = "KESTRANE_CRASH_CHILD_ROOT";
const char markerVariable[] = "KESTRANE_CRASH_CHILD_FD";
constexpr int photoCount = 6;

// Incompressible content, made once per process and reused by every round.
const std::string& pseudoRandomBytes(size_t size, unsigned seed)
{
    static std::map<std::pair<size_t, unsigned>, std::string> made;
    std::string& bytes = made[{size, seed}];
    if (bytes.empty()) {
        std::mt19937_64 generator(seed);
        bytes.resize(size);
        for (size_t i = 0; i + 8 <= size; i += 8) {
            const std::uint64_t word = generator();
            std::memcpy(bytes.data() + i, &word, 8);
        }
    }
    return bytes;
}

// Photos with a sidecar and a JPEG each; a destination with files of its own.
struct CrashScene {
    explicit CrashScene(const fs::path& root) : photos(root / "Fotos"), out(root / "Destino")
    {
        fs::remove_all(photos);
        fs::remove_all(out);
        for (int i = 0; i < photoCount; ++i) {
            const std::string base = "DSC_" + std::to_string(1000 + i);
            sources[writeFile(photos / (base + ".NEF"), pseudoRandomBytes(1 << 20, 10 * i + 1))] = {};
            sources[writeFile(photos / (base + ".JPG"), pseudoRandomBytes(256 << 10, 10 * i + 2))] = {};
            sources[writeFile(photos / (base + ".xmp"), "<x:xmpmeta rating='" + std::to_string(i) + "'/>")] = {};
        }
        for (auto& [path, bytes] : sources)
            bytes = readFile(path);
        destination[writeFile(out / "mine.txt", "the destination's own file")] = "the destination's own file";
        destination[writeFile(out / "DSC_0999.NEF", "an older photo")] = "an older photo";
    }

    // Checks the promise after a kill; returns a description of the first breach, empty when kept.
    std::string breach() const
    {
        for (const auto& [path, bytes] : destination) {
            if (!fs::is_regular_file(path) || readFile(path) != bytes)
                return "destination file changed: " + path.native();
        }
        for (const auto& [path, bytes] : sources) {
            std::vector<fs::path> places;
            if (fs::is_regular_file(path))
                places.push_back(path);
            const fs::path recoveryRoot = photos / ".kestrane-move-recovery";
            if (fs::is_directory(recoveryRoot)) {
                for (const auto& folder : fs::directory_iterator(recoveryRoot))
                    if (fs::is_regular_file(folder.path() / path.filename()))
                        places.push_back(folder.path() / path.filename());
            }
            if (places.empty())
                return "source lost: " + path.native();
            for (const auto& place : places)
                if (readFile(place) != bytes)
                    return "source damaged: " + place.native();
            const fs::path copy = out / path.filename();
            if (fs::exists(copy) && readFile(copy) != bytes)
                return "partial copy under its final name: " + copy.native();
        }
        return {};
    }

    std::vector<fs::path> selection() const
    {
        std::vector<fs::path> nefs;
        for (const auto& [path, bytes] : sources)
            if (path.extension() == ".NEF")
                nefs.push_back(path);
        return nefs;
    }

    fs::path photos;
    fs::path out;
    std::map<fs::path, std::string> sources;
    std::map<fs::path, std::string> destination;
};

struct Child {
    pid_t pid = -1;
    int marker = -1; // read end: one byte arrives when the execution starts
};

Child spawnChild(const fs::path& root)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    // Everything the child needs is prepared before fork: only exec follows it.
    const std::string rootEntry = std::string(rootVariable) + "=" + root.native();
    const std::string markerEntry = std::string(markerVariable) + "=" + std::to_string(pipeFds[1]);
    std::vector<std::string> environment = {rootEntry, markerEntry};
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=TransferCrashChild.Run";
    std::string self = fs::read_symlink("/proc/self/exe").native();
    char* argv[] = {self.data(), filter.data(), nullptr};

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::execve(self.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

// Waits (bounded) for the child's start marker.
bool waitForStart(const Child& child)
{
    pollfd poller{child.marker, POLLIN, 0};
    if (::poll(&poller, 1, 30000) != 1)
        return false;
    char byte = 0;
    return ::read(child.marker, &byte, 1) == 1;
}

int reap(Child& child)
{
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.marker);
    return status;
}

} // namespace

// The child half: plans and executes the move of the scene under $KESTRANE_CRASH_CHILD_ROOT.
TEST(TransferCrashChild, Run)
{
    const char* root = std::getenv(rootVariable);
    const char* marker = std::getenv(markerVariable);
    if (!root || !marker)
        GTEST_SKIP() << "runs only as the child of TransferCrash";
    std::vector<fs::path> selection;
    for (const auto& entry : fs::directory_iterator(fs::path(root) / "Fotos"))
        if (entry.path().extension() == ".NEF")
            selection.push_back(entry.path());
    auto& real = platform::FileSystem::real();
    auto plan = FileWorkflow::makePlan(real, selection, fs::path(root) / "Destino", TransferKind::move);
    ASSERT_TRUE(plan.ok());
    const int fd = std::atoi(marker);
    ASSERT_EQ(::write(fd, "E", 1), 1);
    auto receipt = FileWorkflow::executePlan(real, *plan);
    ASSERT_TRUE(receipt.ok()) << describe(receipt.error()).toStdString();
}

TEST(TransferCrash, NothingIsLostWhateverTheMomentOfAKill)
{
    TempFolder folder;
    const fs::path root = fs::canonical(folder.path());

    // Undisturbed runs measure how long an execution takes here; the quickest counts.
    Clock::duration executionTime = Clock::duration::max();
    for (int run = 0; run < 3; ++run) {
        CrashScene scene(root);
        Child child = spawnChild(root);
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(waitForStart(child));
        const auto started = Clock::now();
        const int status = reap(child);
        executionTime = std::min(executionTime, Clock::now() - started);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's move failed";
        ASSERT_EQ(scene.breach(), "");
        for (const auto& [path, bytes] : scene.sources) {
            ASSERT_FALSE(fs::exists(path));
            ASSERT_EQ(readFile(scene.out / path.filename()), bytes);
        }
    }

    constexpr int wantedKills = 40;
    constexpr int maxAttempts = 100;
    std::mt19937 generator(20261218);
    std::uniform_real_distribution<double> moment(0.0, 1.0);
    int kills = 0;
    int finishedFirst = 0;
    for (int attempt = 0; attempt < maxAttempts && kills < wantedKills; ++attempt) {
        CrashScene scene(root);
        const auto delay = std::chrono::duration_cast<Clock::duration>(executionTime * moment(generator));
        Child child = spawnChild(root);
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(waitForStart(child));
        std::this_thread::sleep_for(delay); // the seeded moment of the kill, not a wait for a condition
        ::kill(child.pid, SIGKILL);
        const int status = reap(child);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            ++kills;
        else
            ++finishedFirst;
        const std::string breach = scene.breach();
        ASSERT_EQ(breach, "") << "after a kill " << std::chrono::duration<double>(delay).count()
                              << " s into the execution";
    }
    std::printf("survived %d kills spread over an execution of %.3f s (%d runs finished before their kill)\n",
                kills, std::chrono::duration<double>(executionTime).count(), finishedFirst);
    EXPECT_GE(kills, wantedKills);
}
