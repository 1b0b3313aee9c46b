// The entry, run as the real executable: arguments, command words, unescaping, input check.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"

namespace corvasse::test {
namespace {

struct EntryCase {
    const char* name;
    std::vector<std::string> args;  // "$D" is replaced by the temporary folder
    std::string out;
    std::string err;
};

// Fills in the folder on a copy, leaving the table untouched. The search restarts at the beginning
// of the string after each replacement, so a folder path that itself contained $D would keep the
// loop from ending.
std::vector<std::string> expand(std::vector<std::string> args, const std::string& dir) {
    for (auto& a : args) {
        for (auto at = a.find("$D"); at != std::string::npos; at = a.find("$D")) a.replace(at, 2, dir);
    }
    return args;
}

// Both streams are compared whole, including the CR LF endings. The exit status is 0 in all these
// cases, even for an unsupported command or a missing input, so a caller has to read the text to
// notice the failure.
TEST(Entry, ConsoleLinesByteForByte) {
    TempDir dir;
    dir.write("deck.bin", "plain bytes");
    std::filesystem::create_directory(dir.file("folder"));
    const std::string missing = dir.file("missing.ppt");
    const std::vector<EntryCase> cases = {
        {"no arguments", {}, "Please provide 2 arguments\r\n", ""},
        {"one argument", {"thumbs"}, "Please provide 2 arguments\r\n", ""},
        {"two arguments", {"thumbs", "$D/deck.bin"}, "Please provide 2 arguments\r\n", ""},
        {"one letter short", {"thumb", "$D/deck.bin", "x"}, "The command thumb is unsupported\r\n", ""},
        {"trailing blank", {"thumbs ", "$D/deck.bin", "x"}, "The command thumbs  is unsupported\r\n", ""},
        {"unsupported, missing input", {"convert", "$D/missing.ppt", "x"}, "The command convert is unsupported\r\n", ""},
        {"videos", {"videos", "$D/deck.bin", ""}, "done\r\n", ""},
        {"VIDEOS in capitals", {"VIDEOS", "$D/deck.bin", ""}, "done\r\n", ""},
        {"mixed case", {"ViDeOs", "$D/deck.bin", "", "extra", "more"}, "done\r\n", ""},
        {"dotless i", {"v\xC4\xB1" "deos", "$D/deck.bin", ""}, "done\r\n", ""},
        {"readable folder passes", {"videos", "$D/folder", ""}, "done\r\n", ""},
        {"escaped path", {"videos", "$D/deck\\u002ebin", ""}, "done\r\n", ""},
        {"octal escape", {"videos", "$D/deck\\056bin", ""}, "done\r\n", ""},
        {"missing input, videos", {"videos", missing, ""}, "", "was not able to read slideshow at " + missing + "\r\n"},
        {"missing input, info", {"info", missing, ""}, "creating info file\r\n",
         "was not able to read slideshow at " + missing + "\r\n"},
        {"missing input, thumbs", {"Thumbs", missing, "out.tif"}, "", "was not able to read slideshow at " + missing + "\r\n"},
        {"single backslashes dropped", {"videos", "$D\\/deck.bin", ""}, "done\r\n", ""},
    };
    for (const auto& c : cases) {
        auto r = runConverter(expand(c.args, dir.path()));
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

// The child runs inside the temporary folder. The reported path must be absolute with the double
// slash collapsed; canonical resolves links in the folder's own path, to match the child's view of
// its working directory.
TEST(Entry, RelativeInputIsReportedAbsolute) {
    TempDir dir;
    auto r = runConverter({"videos", "sub//missing.pptx", ""}, dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "was not able to read slideshow at " +
                         std::filesystem::canonical(dir.path()).string() + "/sub/missing.pptx\r\n");
}

// Unlike the refusals above, a malformed escape ends with a nonzero status and names the exception
// on stderr.
TEST(Entry, MalformedEscapeEndsTheRunWithATrace) {
    TempDir dir;
    dir.write("deck.bin", "x");
    struct Bad {
        std::vector<std::string> args;
    };
    const std::vector<Bad> cases = {
        {{"videos", dir.file("deck.bin"), "C:\\users\\u"}},  // output path, even though videos never uses it
        {{"videos", "C:\\decks\\u12", "x"}},
        {{"bogus", "\\9", "x"}},                            // paths are unescaped before the command is looked at
        {{"info", dir.file("deck.bin"), "\\u+zz00"}},
    };
    for (const auto& c : cases) {
        auto r = runConverter(c.args);
        // For the info row this also shows the order: its progress line would be here if the
        // command had started before the paths were unescaped.
        EXPECT_EQ(r.out, "") << c.args[2];
        EXPECT_NE(r.err.find("InvalidArgument"), std::string::npos) << r.err;
        EXPECT_NE(r.status, 0);
    }
}

}  // namespace
}  // namespace corvasse::test
