// The "--folder" option: the first occurrence counts, a trailing option opens nothing, relative
// paths are taken against the current folder, and a path keeps its bytes.
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

using namespace kestrane::app;

TEST(ShellCommandLine, FolderArgumentTable)
{
    struct Case {
        QStringList arguments;
        std::optional<std::string> folder;
    };
    const QString cwd = QStringLiteral("/home/ana/fotos");
    const std::vector<Case> cases = {
        {{"kestrane"}, std::nullopt},
        {{"kestrane", "--folder", "/a", "--folder", "/b"}, "/a"},
        {{"kestrane", "--folder"}, std::nullopt},
        {{"kestrane", "/x", "--folder"}, std::nullopt},
        {{"kestrane", "--folder", ""}, std::nullopt},
        {{"kestrane", "--folder", "boda"}, "/home/ana/fotos/boda"},
        {{"kestrane", "--folder", "../viaje/./dia1/"}, "/home/ana/viaje/dia1"},
        {{"kestrane", "-platform", "offscreen", "--folder", "/srv/x y"}, "/srv/x y"},
        // Only the option itself counts, never the program name.
        {{"--folder", "kestrane"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto folder = folderArgument(c.arguments, cwd);
        ASSERT_EQ(folder.has_value(), c.folder.has_value()) << c.arguments.join(' ').toStdString();
        if (folder) {
            EXPECT_EQ(folder->string(), *c.folder) << c.arguments.join(' ').toStdString();
        }
    }
}

TEST(ShellCommandLine, RawArgumentsKeepEverything)
{
    const char* argv[] = {"kestrane", "-style", "--folder", "/ñ"};
    EXPECT_EQ(rawArguments(4, argv), (QStringList{"kestrane", "-style", "--folder", "/ñ"}));

    // A folder whose name is not UTF-8 (Latin-1 "café") is the folder of those bytes, also
    // relative to the current folder.
    const char* latin1[] = {"kestrane", "--folder", "/fotos/caf\xe9"};
    EXPECT_EQ(folderArgument(rawArguments(3, latin1), "/").value_or("").native(), "/fotos/caf\xe9");
    const char* relative[] = {"kestrane", "--folder", "caf\xe9/d\xed" "a"};
    EXPECT_EQ(folderArgument(rawArguments(3, relative), "/fotos").value_or("").native(), "/fotos/caf\xe9/d\xed" "a");
}
