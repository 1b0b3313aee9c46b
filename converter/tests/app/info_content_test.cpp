// Information files of small decks of both kinds, compared byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/ppt_builder.h"
#include "support/pptx_builder.h"
#include "support/process.h"

namespace corvasse::test {
namespace {

// Expected opening of an information file: the line "1", the input's modification time and its
// size in bytes. It reads the file on disk, so the input must be fully written before this is
// called.
std::string header(const std::string& path) {
    struct stat st;
    stat(path.c_str(), &st);
    // Milliseconds are whole seconds times 1000 plus the nanoseconds cut down, so 12 s and
    // 345678901 ns give 12345. The 64-bit cast comes before the multiplication, which would
    // overflow 32 bits.
    return "1\r\n" + std::to_string(std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000) + "\r\n" +
           std::to_string(st.st_size) + "\r\n";
}

std::string infoOf(const std::string& input, ProcessResult* result = nullptr) {
    auto r = runConverter({"info", input, input + ".out"});
    if (result) *result = r;
    return readFileBytes(input + ".out");
}

TEST(InfoContent, LegacyDeckWithMovedSlidesNotesAndMovies) {
    TempDir dir;
    ppt_builder::Deck deck;
    // Of these two notes texts only the second reaches the output. Its inner \r becomes a newline
    // and the trailing ones are dropped.
    deck.addSlide(258).notes({"first run", "Line one\rLine two\r\r"});
    deck.addSlide(256);
    // Movie 7 is used twice at the top level and both uses are listed, in shape order with movie 9
    // between them. The use inside the group adds no line.
    deck.addSlide(257)
        .notes({"say \"hi\" \\ 1/2 it\xE2\x80\x99s caf\xC3\xA9"})
        .shape(ppt_builder::movieShape(7))
        .shape(ppt_builder::movieShape(9, 201))
        .shape(ppt_builder::movieShape(7))
        .shape(ppt_builder::groupShape({ppt_builder::movieShape(7)}));
    deck.addMovie(7, "C:\\media\\clip.mpg");
    deck.addMovie(9, "..\\film.avi", 0x1006);
    const std::string path = dir.file("deck.ppt");
    auto bytes = deck.build();
    writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
    ProcessResult r;
    const std::string info = infoOf(path, &r);
    // After the slide count come the slide ids less 255, in deck order: 258, 256, 257 give 3, 1,
    // 2. Notes are keyed by zero-based position, and the slide without notes at position 1 has no
    // key.
    EXPECT_EQ(info, header(path) +
                        "3\r\n3\r\n1\r\n2\r\n"
                        "{\"0\":\"Line one\\nLine two\",\"2\":\"say \\\"hi\\\" \\\\ 1\\/2 it\\u2019s caf\xC3\xA9\"}<videos>\r\n"
                        "C:\\media\\clip.mpg\r\n..\\film.avi\r\nC:\\media\\clip.mpg\r\n</videos>\r\n");
    EXPECT_EQ(r.err, "");
}

TEST(InfoContent, LegacyMoviesWithMissingPiecesAreSkipped) {
    TempDir dir;
    ppt_builder::Deck deck;
    deck.addSlide(256)
        .shape(ppt_builder::movieShape(std::nullopt))  // no reference to a movie record
        .shape(ppt_builder::movieShape(5))             // no record with that id
        .shape(ppt_builder::movieShape(3, 75, 1))      // not a media action
        .shape(ppt_builder::movieShape(3));
    // The smallest 32-bit id: taking 255 from it wraps round to 2147483393, the second id expected
    // below.
    deck.addSlide(-2147483647 - 1);
    deck.addMovie(3, "clip.avi");
    const std::string path = dir.file("movies.ppt");
    auto bytes = deck.build();
    writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(infoOf(path), header(path) + "2\r\n1\r\n2147483393\r\n{}<videos>\r\nclip.avi\r\n</videos>\r\n");

    ppt_builder::Deck noList;
    noList.addSlide(256).shape(ppt_builder::movieShape(3));
    noList.addMovie(3, "clip.avi");
    noList.options.noExObjList = true;
    bytes = noList.build();
    // The same path is rewritten, so header() has to be evaluated again for the new size and time.
    writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(infoOf(path), header(path) + "1\r\n1\r\n{}<videos>\r\n</videos>\r\n");
}

TEST(InfoContent, PackageDeck) {
    TempDir dir;
    pptx_builder::Deck deck;
    deck.addSlide(256).notes({"first", "second \"q\""});
    deck.addSlide(300);
    deck.addSlide().noId().notes({"only"});
    const std::string path = dir.file("deck.pptx");
    deck.write(path);
    // Package notes join their texts with a newline, unlike the legacy deck. The slide without an
    // id counts as id 0 and shows as -255.
    EXPECT_EQ(infoOf(path), header(path) + "3\r\n1\r\n45\r\n-255\r\n{\"0\":\"first\\nsecond \\\"q\\\"\",\"2\":\"only\"}<videos>\r\n</videos>\r\n");

    pptx_builder::Deck noList;
    noList.addSlide(256);
    noList.noSldIdLst();
    noList.write(path);
    // Without the id list the count is 0, although the deck holds a slide.
    EXPECT_EQ(infoOf(path), header(path) + "0\r\n{}<videos>\r\n</videos>\r\n");
}

TEST(InfoContent, DamagedPresentationKeepsTheRestOfTheFile) {
    TempDir dir;
    // Named as a presentation, but not one: detection falls back to the name and every
    // section reports its own failure.
    const std::string path = dir.file("broken.pptx");
    writeFileBytes(path, "PK\x03\x04 not really a zip");
    ProcessResult r;
    const std::string info = infoOf(path, &r);
    // The failed notes leave not even "{}", and the videos section is opened but never closed.
    EXPECT_EQ(info, header(path) + "0\r\n<videos>\r\n");
    EXPECT_NE(r.err.find("Could not get slide ids: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Could not write to file \r\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Could not write to file \r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "done\r\n");
}

}  // namespace
}  // namespace corvasse::test
