// The information job run as the real executable: path rules, the file's lines, failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/process.h"

namespace corvasse::test {
namespace {

// Sub-millisecond digits are cut, not rounded: 999999 ns adds nothing.
std::string mtimeMillis(const std::string& path) {
    struct stat st;
    stat(path.c_str(), &st);
    return std::to_string(std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

TEST(InfoFile, OtherDocumentKindGivesSixLinesNextToTheInput) {
    TempDir dir;
    dir.write("talk.txt", "not a presentation");
    // With an empty output argument the file goes to the input path plus ".info".
    auto r = runConverter({"info", dir.file("talk.txt"), ""});
    const std::string info = dir.file("talk.txt.info");
    EXPECT_EQ(r.out, "creating info file\r\ninfo file path is " + info +
                         "\r\nException investigating filetype: InvalidArgument: Your File was neither an OLE2 file, "
                         "nor an OOXML file\r\ndone\r\n");
    EXPECT_EQ(r.err, "no valid slideshow\r\n");
    // 18 is the byte length of "not a presentation". For this kind of input no notes object is
    // written, not even an empty one.
    EXPECT_EQ(readFileBytes(info), "1\r\n" + mtimeMillis(dir.file("talk.txt")) + "\r\n18\r\n0\r\n<videos>\r\n</videos>\r\n");
}

TEST(InfoFile, ReplacesAnOldFileAndAnEmptyFolder) {
    TempDir dir;
    dir.write("a.bin", "x");
    // Much longer than the new content, so a write that failed to truncate would leave some Z
    // behind.
    dir.write("old.info", std::string(5000, 'Z'));
    std::filesystem::create_directory(dir.file("folder.info"));
    for (const char* target : {"old.info", "folder.info"}) {
        auto r = runConverter({"info", dir.file("a.bin"), dir.file(target)});
        EXPECT_EQ(r.status, 0);
        std::string content = readFileBytes(dir.file(target));
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(content.rfind("1\r\n", 0), 0u) << target;
        EXPECT_EQ(content.find('Z'), std::string::npos) << target;
        EXPECT_NE(content.find("\r\n</videos>\r\n"), std::string::npos) << target;
    }
}

TEST(InfoFile, RelativeOutputIsShownAbsolute) {
    TempDir dir;
    dir.write("a.bin", "x");
    std::filesystem::create_directory(dir.file("out"));
    // Both paths are relative to the working directory passed last, and the doubled slash must be
    // reduced to one in the path shown.
    auto r = runConverter({"info", "a.bin", "out//a.info"}, dir.path());
    // The temporary folder may be reached through a symbolic link, so the expected text is built
    // from its resolved path.
    const std::string abs = std::filesystem::canonical(dir.path()).string() + "/out/a.info";
    EXPECT_NE(r.out.find("info file path is " + abs + "\r\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(abs));
}

TEST(InfoFile, MissingOutputFolderReportsAndLeavesNoFile) {
    TempDir dir;
    dir.write("a.bin", "x");
    const std::string target = dir.file("nowhere/a.info");
    auto r = runConverter({"info", dir.file("a.bin"), target});
    EXPECT_NE(r.err.find("IoError"), std::string::npos) << r.err;
    // The leading \r\n requires this message to begin a line of its own, after the IoError text.
    EXPECT_NE(r.err.find("\r\nCould not write to file " + target + "\r\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "done\r\n");
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace corvasse::test
