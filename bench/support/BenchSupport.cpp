/*
 * Times in-process work and shell commands on the same steady clock and prints the two as a ratio.
 * A failed command becomes a negative time, which travels as a plain number to printFigure and
 * comes out there as a missing ratio. dropCaches belongs before a timing that should start cold,
 * and its result tells whether that was possible.
 */
#include "BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace kestrane::bench {

std::filesystem::path corpusFolder(const std::string& name)
{
    const char* root = std::getenv("KESTRANE_BENCH_CORPUS");
    std::filesystem::path folder = root ? std::filesystem::path(root) : std::filesystem::current_path() / "bench-corpus";
    folder /= name;
    std::filesystem::create_directories(folder);
    return folder;
}

double timeBest(const std::function<void()>& work, int repeats)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

double timeCommand(const std::string& command, bool keepOutput)
{
    // The parentheses make the redirection cover a whole pipeline or && chain, not just its last
    // command.
    const std::string full = keepOutput ? command : "(" + command + ") >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(full.c_str());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (rc != 0)
        return -1.0;
    return elapsed.count();
}

bool haveProgram(const std::string& name)
{
    return std::system(("command -v " + shellQuote(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

void printFigure(const std::string& name, double value, const std::string& unit, double ours, double theirs,
                 const std::string& versus)
{
    // Keeps out both the -1 of a failed command and a division by zero.
    if (theirs > 0 && ours >= 0)
        std::printf("%-12s %12.3f  %-6s ratio=%.3f  vs=%s\n", name.c_str(), value, unit.c_str(), ours / theirs,
                    versus.c_str());
    else
        std::printf("%-12s %12.3f  %-6s ratio=n/a  vs=%s (not available)\n", name.c_str(), value, unit.c_str(),
                    versus.c_str());
    std::fflush(stdout);
}

bool dropCaches()
{
    ::sync();
    // Only clean pages can be dropped, hence the sync first; opening this file for writing needs
    // root.
    std::ofstream control("/proc/sys/vm/drop_caches");
    if (!control)
        return false;
    control << "3\n";
    // The flush forces the buffered write out, so a refusal by the kernel shows in the result.
    return static_cast<bool>(control.flush());
}

} // namespace kestrane::bench
