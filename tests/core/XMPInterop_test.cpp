// Other programs must read back what we write, and our patches must keep what
// they wrote: checked with exiftool and exiv2 (skipped when absent) on our own
// program-shaped fixtures and on the real sidecars of the shared samples.
#include "records/Paths.h"
#include "sidecars/XMPDocument.h"
#include "sidecars/XMPService.h"
#include "TempFolder.h"
#include "NefWriter.h"
#include "XmpFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

using namespace kestrane;
using kestrane::testing::readFile;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;
using kestrane::testing::writeNef;
using kestrane::testing::xmpFixtures;
namespace fs = std::filesystem;

namespace {

// Asks the shell once per tool and keeps the answer for the rest of the run, so the loops over
// fixtures and samples do not start a shell each time. The name goes into the command unquoted, so
// it must be a plain word such as "exiv2".
bool haveTool(const std::string& name)
{
    static std::map<std::string, bool> known;
    auto found = known.find(name);
    if (found == known.end())
        found = known.emplace(name, std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0).first;
    return found->second;
}

// Makes a path one shell word. Nothing is expanded between single quotes, so only the quote itself
// needs care: it closes the word, adds an escaped quote and opens the word again, and a'b becomes
// 'a'\''b'.
std::string quoted(const fs::path& path)
{
    std::string out = "'";
    for (char c : path.native())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Returns what the command printed on standard output. Error text is thrown away and the exit
// status is not looked at, so a command that cannot run and one that finds nothing both give an
// empty string.
std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// exiftool's full reading of the XMP without our two fields and without the
// header (the file's name, the groups present).
std::string foreignValues(const fs::path& file)
{
    // Two dashes before a tag exclude it: everything in the XMP is asked for except the two fields
    // a patch may change. What remains has to be equal before and after a save.
    std::istringstream lines(output("exiftool -X -XMP:All --XMP-xmp:Rating --XMP-xmp:Label " + quoted(file)));
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        // The header names the file and declares the groups present: not data.
        if (line.find("rdf:about=") != std::string::npos || line.starts_with("  xmlns:"))
            continue;
        kept += line + "\n";
    }
    return kept;
}

// Our two fields as another reader finds them ("" when absent).
struct Fields {
    // Kept as text, so that a missing rating ("") stays different from a written "0".
    std::string rating;
    std::string label;
    bool operator==(const Fields&) const = default;
};

// With -s twice exiftool prints "Tag: value" without padding, so the value starts right after the
// prefix: 8 characters for "Rating: " and 7 for "Label: ". A tag the file lacks prints no line and
// its field stays empty.
Fields exiftoolFields(const fs::path& file)
{
    std::istringstream lines(output("exiftool -s -s -XMP-xmp:Rating -XMP-xmp:Label " + quoted(file)));
    Fields fields;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Rating: "))
            fields.rating = line.substr(8);
        else if (line.starts_with("Label: "))
            fields.label = line.substr(7);
    }
    return fields;
}

// exiv2 prints a name, a type, a count and the value in padded columns. The first three are read
// as words and the rest of the line is taken whole, because a label may contain spaces.
Fields exiv2Fields(const fs::path& file)
{
    std::istringstream lines(output("exiv2 -px " + quoted(file)));
    Fields fields;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name, type, count, value;
        words >> name >> type >> count;
        std::getline(words, value);
        // Drops the padding before the value. When the rest is blank the search returns npos,
        // which min turns into the full length, so the value becomes empty.
        value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
        if (name == "Xmp.xmp.Rating")
            fields.rating = value;
        else if (name == "Xmp.xmp.Label")
            fields.label = value;
    }
    return fields;
}

// Blocks the test until the service's job is done, then copies its result out, so the result
// outlives the future.
template <typename T>
T waitFor(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// Both results start as errors because a Result needs a value or an error from the start. If the
// read is refused, `saved` keeps its placeholder, so look at `read` first.
struct Patched {
    Result<XMPSnapshot> read = WorkflowError::invalid({});
    Result<XMPSnapshot> saved = WorkflowError::invalid({});
};

// Puts `bytes` beside a NEF as its sidecar, reads it and saves rating 2, label Green.
Patched patchBeside(const TempFolder& folder, const std::string& bytes)
{
    writeNef(folder / "DSC_0001.NEF", {});
    writeFile(folder / "DSC_0001.xmp", bytes);
    XMPService service;
    Patched result;
    result.read = waitFor(service.read(folder / "DSC_0001.NEF"));
    // Saving needs the snapshot from the read, so a refused read ends here with the sidecar as it
    // was put down. The values 2 and "Green" are the ones expectOnlyOurFieldsChanged looks for
    // afterwards.
    if (result.read.ok())
        result.saved = waitFor(service.save(*result.read, XMPPatch{2, QStringLiteral("Green")}));
    return result;
}

// Reduces a packet to a text that can be compared, with our two field names handed over as the
// ones that may differ. Bytes that XMPDocument refuses give a fixed marker instead of ending the
// test.
std::string fingerprintOf(const std::string& bytes)
{
    auto document = XMPDocument::create(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return document.ok() ? document->semantic({"Rating", "Label"}) : std::string("<refused>");
}

// Compares in layers: our own parser in every run, then each outside tool if it is installed.
// `before` has to be a separate copy, since the save replaces the sidecar itself. The label is not
// checked through exiftool here, because a packet may hold a second label in a place we do not
// patch.
void expectOnlyOurFieldsChanged(const fs::path& before, const fs::path& after, const std::string& what)
{
    EXPECT_EQ(fingerprintOf(readFile(before)), fingerprintOf(readFile(after))) << what;
    if (haveTool("exiftool")) {
        EXPECT_EQ(foreignValues(before), foreignValues(after)) << what;
        EXPECT_EQ(exiftoolFields(after).rating, "2") << what;
    }
    // exiv2 reads only packets with the x:xmpmeta wrapper or an xpacket.
    if (haveTool("exiv2") && !output("exiv2 -px " + quoted(before)).empty()) {
        // The unpatched file was probed first: if exiv2 printed nothing for it, it would print
        // nothing for the patched one either, and that says nothing about our save.
        EXPECT_EQ(exiv2Fields(after), (Fields{"2", "Green"})) << what;
    }
}

} // namespace

TEST(XMPInterop, OtherReadersFindTheRatingAndLabelWeWrote)
{
    if (!haveTool("exiftool") && !haveTool("exiv2"))
        GTEST_SKIP() << "neither exiftool nor exiv2 is installed";
    // Zero with an empty label must still leave a readable "0" in the file. The last label mixes
    // characters that XML has to escape with a letter outside ASCII, and must come back from the
    // other readers exactly as it was given.
    const struct {
        int rating;
        const char* label;
    } cases[] = {{0, ""}, {-1, "Red"}, {5, "Purple"}, {3, "R&D <b> \"x\" Ñandú"}};
    for (const auto& c : cases) {
        TempFolder folder;
        writeNef(folder / "DSC_0001.NEF", {});
        XMPService service;
        auto created = waitFor(service.read(folder / "DSC_0001.NEF"));
        ASSERT_TRUE(created.ok());
        auto saved = waitFor(service.save(*created, XMPPatch{c.rating, QString::fromUtf8(c.label)}));
        ASSERT_TRUE(saved.ok()) << describe(saved.error()).toStdString();
        const fs::path sidecar = saved->sidecar;
        if (haveTool("exiftool")) {
            EXPECT_EQ(exiftoolFields(sidecar), (Fields{std::to_string(c.rating), c.label}));
        }
        if (haveTool("exiv2")) {
            EXPECT_EQ(exiv2Fields(sidecar), (Fields{std::to_string(c.rating), c.label}));
        }
    }
}

TEST(XMPInterop, PatchingEachProgramsPacketChangesOnlyOurFields)
{
    for (const auto& fixture : xmpFixtures()) {
        TempFolder folder;
        // The untouched copy has another stem than the NEF, so the save does not take it for the
        // photo's sidecar and it stays available for comparison.
        const fs::path before = writeFile(folder / "before.xmp", fixture.bytes);
        const Patched patched = patchBeside(folder, fixture.bytes);
        ASSERT_TRUE(patched.read.ok()) << fixture.name;
        ASSERT_TRUE(patched.saved.ok()) << fixture.name << ": " << describe(patched.saved.error()).toStdString();
        const fs::path after = folder / "DSC_0001.xmp";
        expectOnlyOurFieldsChanged(before, after, fixture.name);
        // A label outside the top-level descriptions is no label of ours, but other readers see it.
        if (haveTool("exiftool") && exiftoolFields(before).label == fixture.label) {
            EXPECT_EQ(exiftoolFields(after).label, "Green") << fixture.name;
        }
    }
}

TEST(XMPInterop, RealSidecarsArePatchedIntactOrRefusedUntouched)
{
    const fs::path samples = KESTRANE_SAMPLES_DIR;
    if (!fs::is_directory(samples))
        GTEST_SKIP() << "no shared samples at " << samples;
    // The paths are collected before anything is tested, so that an empty sample folder is
    // reported as skipped instead of passing without a check. The extension is compared in lower
    // case, so "XMP" counts too.
    std::vector<fs::path> sidecars;
    for (const auto& entry : fs::recursive_directory_iterator(samples))
        if (entry.is_regular_file() && lowerExtension(entry.path()) == "xmp")
            sidecars.push_back(entry.path());
    if (sidecars.empty())
        GTEST_SKIP() << "no XMP sidecars among the samples";

    int saved = 0;
    for (const fs::path& sample : sidecars) {
        const std::string what = sample.lexically_relative(samples).native();
        const std::string bytes = readFile(sample);
        TempFolder folder;
        const fs::path before = writeFile(folder / "before.xmp", bytes);
        const Patched patched = patchBeside(folder, bytes);
        const fs::path after = folder / "DSC_0001.xmp";
        // This sample has to be refused at the read, with the message about its encoding. It then
        // goes on through the common checks for refused files below.
        if (sample.filename() == "2000.xmp") { // Lightroom 4 wrote it as UTF-16
            ASSERT_FALSE(patched.read.ok()) << what;
            EXPECT_EQ(describe(patched.read.error()), QStringLiteral("El XMP debe ser XML UTF-8 sin DTD ni entidades"));
        }
        // The result that decides: the read's error if the read was refused, otherwise whatever
        // the save returned. Taking `saved` alone would report the placeholder error for a refused
        // read.
        const auto& outcome = patched.read.ok() ? patched.saved : patched.read;
        if (outcome.ok()) {
            ++saved;
            expectOnlyOurFieldsChanged(before, after, what);
        } else {
            // A refusal may only mean that the content is not acceptable. An input/output error or
            // a conflict would point to a fault in the save or in the test's folder.
            EXPECT_TRUE(isWorkflowError(outcome.error(), WorkflowError::Kind::invalid))
                << what << ": " << describe(outcome.error()).toStdString();
            EXPECT_EQ(readFile(after), bytes) << what << " was damaged by a refused save";
        }
        // Looks for temporary files left behind, after successes and refusals alike. The backup
        // folder has the same name prefix, which is why only regular files count.
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_FALSE(entry.path().filename().native().starts_with(".kestrane-") && entry.is_regular_file())
                << what << " left " << entry.path();
        std::cout << "  " << what << ": " << (outcome.ok() ? "patched" : describe(outcome.error()).toStdString())
                  << "\n";
    }
    // Without this the test would pass even if every sample were refused.
    EXPECT_GT(saved, 0);
}
