/*
 * Runs the PowerPoint loader over a folder of sample files: each is read into memory, opened as a
 * compound file, loaded as a slide show and its slides turned into scenes. The first test compares
 * slide counts with those in the manifest, the second compares the kind of failure, or a
 * successful load, with a fixed table. Both skip when their folder is absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "present/base/errors.h"
#include "present/draw/model.h"
#include "present/ole2/compound_file.h"
#include "present/ppt/slideshow.h"

namespace corvasse {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives empty Bytes, so the trouble only shows when the caller parses
// them.
Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// MANIFEST.tsv: path, ..., note (7th column) with "N slides".
std::map<std::string, int> manifestSlideCounts() {
    std::map<std::string, int> out;
    std::ifstream in(fs::path(CORVASSE_CORPUS) / "MANIFEST.tsv");
    std::string line;
    std::regex slides(R"((\d+) slides)");
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::size_t start = 0;
        // Empty columns are kept, so column numbers stay right: "a", tab, tab, "b" gives three
        // columns. The text after the last tab is added below the loop.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            cols.push_back(line.substr(start, tab - start));
        cols.push_back(line.substr(start));
        std::smatch m;
        // Lines with fewer columns or no such note are left out, so their decks are loaded but not
        // counted. The match points into cols[6], which must stay unchanged until m[1] is read.
        if (cols.size() >= 7 && std::regex_search(cols[6], m, slides)) out[cols[0]] = std::stoi(m[1]);
    }
    return out;
}

TEST(PptCorpus, EveryDeckLoadsWithItsSlideCount) {
    fs::path dir = fs::path(CORVASSE_CORPUS) / "ppt";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
    auto counts = manifestSlideCounts();
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Built with a forward slash to equal the path in the manifest's first column.
        std::string rel = "ppt/" + entry.path().filename().string();
        try {
            auto file = ole2::CompoundFile::open(readFile(entry.path()));
            auto show = ppt::SlideShow::load(*file);
            auto it = counts.find(rel);
            if (it != counts.end()) {
                EXPECT_EQ(int(show->getSlides().size()), it->second) << rel;
                ++checked;
            }
            for (const auto& slide : show->getSlides()) {
                if (const ppt::Notes* n = slide.getNotesSheet())
                    if (n->getTextRuns())
                        for (const auto& r : *n->getTextRuns()) (void)r.getText();
                for (const ppt::Shape* s : slide.getShapes())
                    if (s->isMovieShape()) (void)s->getMoviePath();
                draw::Scene scene = slide.toScene();
                EXPECT_EQ(scene.width, show->getPageSize().width) << rel;
            }
        } catch (const Failure& e) {
            // Caught inside the loop, so one failing deck is reported and the rest are still
            // tried.
            ADD_FAILURE() << rel << ": " << describe(e);
        }
    }
    // With an empty folder, a missing manifest or paths that don't match, no count would be
    // compared; this keeps such a run from passing.
    EXPECT_GT(checked, 0);
}

// Encrypted, old and damaged files fail as the failure kinds say, and never crash; the damaged
// decks that can be repaired load with the slide count of their reference renderings.
TEST(PptCorpus, DamagedEncryptedAndOldFilesFailCleanly) {
    fs::path dir = fs::path(CORVASSE_CORPUS) / "other";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
    // The values are what Failure::kind() returns, except "loaded", which stands for no failure at
    // all.
    const std::map<std::string, std::string> expected = {
        {"Password_Protected-hello.ppt", "EncryptedDocument"},
        {"cryptoapi-proc2356.ppt", "EncryptedDocument"},
        {"pp40only.ppt", "OldFormat"},
        {"57272_corrupted_usereditatom.ppt", "loaded"},  // a user-edit chain that loops
        {"bug56240.ppt", "loaded"},                      // a dual-format file
        {"missing_core_records.ppt", "loaded"},
    };
    const std::map<std::string, std::size_t> slides = {
        {"57272_corrupted_usereditatom.ppt", 6}, {"bug56240.ppt", 105}, {"missing_core_records.ppt", 12}};
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        std::string kind = "loaded";
        try {
            auto file = ole2::CompoundFile::open(readFile(entry.path()));
            // Compound files with neither stream are not presentations and are passed over.
            if (!file->hasRootEntry("PowerPoint Document") && !file->hasRootEntry("PP40")) continue;
            auto show = ppt::SlideShow::load(*file);
            // Lowering happens inside the try, so a failure here also replaces "loaded".
            for (const auto& slide : show->getSlides()) (void)slide.toScene();
            if (auto it = slides.find(name); it != slides.end()) {
                EXPECT_EQ(show->getSlides().size(), it->second) << name;
            }
        } catch (const Failure& e) {
            kind = e.kind();
        }
        // Files not in the table may load or fail with whatever Failure they like; another kind of
        // exception would still fail the test.
        if (auto it = expected.find(name); it != expected.end()) {
            EXPECT_EQ(kind, it->second) << name;
        }
    }
}

}  // namespace
}  // namespace corvasse
