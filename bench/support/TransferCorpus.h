// The transfer benchmarks' shared corpus and timings: 100 NEF-sized photos
// (20 MB of incompressible bytes each) with a sidecar each, made once under
// the benchmark corpus folder, and the peer that verifies a copy by hand.
#pragma once

#include "transfers/FileWorkflow.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrane::bench {

// The photos of the corpus; every file (photos and sidecars) goes to allFiles
// and their sizes to totalBytes.
std::vector<std::filesystem::path> transferCorpus(std::vector<std::filesystem::path>& allFiles,
                                                  std::uintmax_t& totalBytes);

// " 'a' 'b' ...": the files as shell words.
std::string quotedList(const std::vector<std::filesystem::path>& files);

void emptyFolder(const std::filesystem::path& folder);

// Times one execution of `plan`; `restore` (untimed) puts the corpus back afterwards.
double timeExecution(const TransferPlan& plan, const std::function<void()>& restore);

// cp of the files into `destination`, then sha256sum of the sources and of the
// copies: the same verification by hand. Empties `destination` afterwards.
double timePeer(const std::vector<std::filesystem::path>& files, const std::filesystem::path& destination);

// Runs the warm and (where caches can be dropped) cold figures of executing
// `plan` against the peer, printed under "<name>-warm" and "<name>-cold".
void compareExecution(const std::string& name, const TransferPlan& plan, const std::vector<std::filesystem::path>& files,
                      const std::filesystem::path& peerFolder, const std::function<void()>& restore,
                      std::uintmax_t totalBytes);

} // namespace kestrane::bench
