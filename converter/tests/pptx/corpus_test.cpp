// Every package deck of the corpus opens, and its slides and notes match the manifest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "present/base/errors.h"
#include "present/pptx/slideshow.h"

namespace corvasse::pptx {
namespace {

namespace fs = std::filesystem;

// Reads the expected slide and notes counts of the pptx decks from the corpus manifest, opens each
// deck both as a slide show and as a package, and compares. A deck's slide count stays at -1 when
// its row gives none, and the slide comparison is then left out. The test is skipped without a
// corpus, passes over listed files that are not there, and records an exception as a failure of
// that one deck, so the others are still checked.
struct ManifestDeck {
    std::string file;
    int slides = -1;
    int notesPages = -1;
    int notesWithText = -1;
};

std::vector<ManifestDeck> packageDecks() {
    std::vector<ManifestDeck> decks;
    std::ifstream in(fs::path(CORVASSE_CORPUS) / "MANIFEST.tsv");
    std::string line;
    const std::regex slides(R"((\d+) slides)"), notes(R"(notes pages (\d+) \((\d+) with text\))");
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (line.rfind("pptx/", 0) != 0) continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
        // The counts are read from the seventh column, so shorter rows are dropped before it is
        // indexed.
        if (cols.size() < 7) continue;
        ManifestDeck d;
        d.file = cols[0];
        std::smatch m;
        if (std::regex_search(cols[6], m, slides)) d.slides = std::stoi(m[1]);
        if (std::regex_search(cols[6], m, notes)) {
            d.notesPages = std::stoi(m[1]);
            d.notesWithText = std::stoi(m[2]);
        } else {
            // A row without the notes phrase means no notes pages: unlike the slide count, this is
            // checked, against 0.
            d.notesPages = d.notesWithText = 0;
        }
        decks.push_back(d);
    }
    return decks;
}

TEST(PackageCorpus, SlideAndNotesCountsMatchTheManifest) {
    fs::path root(CORVASSE_CORPUS);
    if (!fs::exists(root / "MANIFEST.tsv") || !fs::is_directory(root / "pptx")) GTEST_SKIP() << "no corpus";
    auto decks = packageDecks();
    ASSERT_FALSE(decks.empty());
    for (const auto& d : decks) {
        SCOPED_TRACE(d.file);
        fs::path path = root / d.file;
        if (!fs::exists(path)) continue;
        try {
            auto show = XMLSlideShow::open(path.string());
            auto info = XSLFSlideShow::open(Package::open(path.string()));
            auto refs = info->getSlideReferences();
            if (d.slides >= 0) {
                EXPECT_EQ(int(show->getSlides().size()), d.slides);
                EXPECT_EQ(int(refs.size()), d.slides);
            }
            int notesPages = 0, withText = 0;
            for (const auto& r : refs) {
                auto paras = info->notesParagraphs(r);
                // No value means the slide has no notes page, which differs from a page without
                // text.
                if (!paras) continue;
                ++notesPages;
                bool text = false;
                for (const auto& p : *paras)
                    if (p.find_first_not_of(" \t\n\r") != std::string::npos) text = true;
                withText += text;
            }
            EXPECT_EQ(notesPages, d.notesPages);
            // The manifest counts field text (dates, slide numbers) too, which notes leave out.
            EXPECT_LE(withText, d.notesWithText);
            for (const auto& slide : show->getSlides()) {
                draw::Scene scene = slide.toScene();
                EXPECT_EQ(scene.width, show->getPageSize().width);
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << describe(e);
        }
    }
}

}  // namespace
}  // namespace corvasse::pptx
