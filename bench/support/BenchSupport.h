// Shared helpers of the benchmark programs.
//
// Each benchmark program measures our code and a peer (another program, or the
// bare system calls that bound the work) on the same input in the same run and
// prints one line per figure:
//     name  value  unit  ratio=R  vs=WHAT
// where R = our time / the other's time (below 1: we are faster).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrane::bench {

// Folder in the build tree where benchmark corpora are generated and kept
// between runs: <build>/bench-corpus/<name>.
std::filesystem::path corpusFolder(const std::string& name);

// Seconds of wall time that `work` takes; the best of `repeats` runs.
double timeBest(const std::function<void()>& work, int repeats = 3);

// Runs a shell command (its output discarded unless keepOutput) and returns
// its wall time in seconds, or a negative value when it failed or is missing.
double timeCommand(const std::string& command, bool keepOutput = false);

// Whether a program is on PATH.
bool haveProgram(const std::string& name);

// Single-quotes a text for /bin/sh.
std::string shellQuote(const std::string& text);

// Prints one figure line; ratio = ours / theirs. A missing peer prints ratio=n/a.
void printFigure(const std::string& name, double value, const std::string& unit, double ours, double theirs,
                 const std::string& versus);

// Drops the page cache where the machine allows it (root, /proc/sys/vm/drop_caches).
bool dropCaches();

} // namespace kestrane::bench
