// Writes the tests' sound and hostile decks into a folder, as seeds for the fuzz targets.
// The ZIP bombs and the giant variants are left out: seeds should be quick to run.
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "hostile/fixtures.h"
#include "support/ppt_builder.h"

// Exit status is 2 for wrong usage, 1 when a seed cannot be written and 0 when all are. The folder
// has to exist already, because opening an output stream does not create directories.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: corvasse_fuzz_seeds FOLDER\n";
        return 2;
    }
    namespace h = corvasse::test::hostile;
    // The table holds functions, not bytes, so each deck is built only when its turn to be written
    // comes. Builders that need an argument are wrapped in a lambda, with counts kept small enough
    // to run quickly.
    std::vector<std::pair<std::string, std::function<std::string()>>> seeds = {
        {"sound.ppt", h::legacyDeck},
        {"sound.pptx", h::packageDeck},
        {"record-beyond-parent.ppt", h::legacyRecordBeyondParent},
        {"slide-beyond-stream.ppt", h::legacySlideBeyondStream},
        {"persist-count.ppt", h::legacyPersistCountBeyondRecord},
        {"edit-cycle.ppt", h::legacyEditCycle},
        {"master-cycle.ppt", h::legacyMasterCycle},
        {"sector-loop.ppt", h::legacySectorLoop},
        {"directory-loop.ppt", h::legacyDirectoryLoop},
        {"mini-chain-loop.ppt", h::legacyMiniChainLoop},
        {"huge-page.ppt", h::legacyHugePage},
        {"negative-page.ppt", h::legacyNegativePage},
        {"nested-groups.ppt", [] { return h::legacyNestedGroups(80); }},
        {"many-slides.ppt", [] { return h::legacyManySlides(40); }},
        {"metafiles-claim-huge.ppt", h::legacyMetafilesClaimHugeSizes},
        {"lying-size.pptx", h::packageLyingSize},
        {"billion-laughs.pptx", h::packageBillionLaughs},
        {"external-entity.pptx", [] { return h::packageExternalEntity("/nonexistent/secret"); }},
        {"huge-page.pptx", h::packageHugePage},
        {"wide-page.pptx", h::packageWidePage},
        {"huge-jpeg.pptx", h::packageHugeJpeg},
        {"target-outside.pptx", h::packageTargetOutside},
        {"external-slide.pptx", h::packageExternalSlide},
        {"relationship-loop.pptx", h::packageRelationshipLoop},
        {"layout-loop.pptx", h::packageLayoutLoop},
        {"nested-groups.pptx", [] { return h::packageNestedGroups(300); }},
        {"deep-xml.pptx", [] { return h::packageDeepXml(300); }},
        {"many-slides.pptx", [] { return h::packageManySlides(40); }},
    };
    // Shape records for the legacy slide target (its input is a slide's shapes).
    namespace pb = corvasse::test::ppt_builder;
    // Turns the builder's byte vector into the string type the table expects; embedded zero bytes
    // survive because the range constructor does not stop at them.
    auto str = [](const corvasse::Bytes& b) { return std::string(b.begin(), b.end()); };
    seeds.push_back({"shapes-text.records", [=] { return str(pb::textShape("Title text", 0)); }});
    seeds.push_back({"shapes-filled.records", [=] {
                         return str(pb::shape(3, 576, 576, 2880, 2160, {{0x0181, 0x0000FF}, {0x01BF, 0x00100010},
                                                                      {0x01C0, 0x00FF00}, {0x01CB, 25400}}));
                     }});
    seeds.push_back({"shapes-group.records", [=] {
                         return str(pb::groupShape({pb::textShape("In a group", 1), pb::shape(2, 0, 0, 288, 288)}));
                     }});
    seeds.push_back({"shapes-movie.records", [=] { return str(pb::movieShape(1)); }});
    // The later versions' ___PPT9 tags: a text box's numbering and picture-bullet entries, the
    // document's bullet pictures and the master's levels; bent connectors with their bends.
    auto pp9 = [](const std::vector<corvasse::Bytes>& records) {
        // The tag name has to come first, as it tells a reader how to interpret the data atom
        // after it. All given records are joined into the payload of that single atom.
        return pb::container(0x1388, {pb::container(0x138A, {pb::atom(0x0FBA, pb::utf16("___PPT9")),
                                                             pb::atom(0x138B, pb::cat(records))})});
    };
    // Shared by the numbered-shape seed and the picture-bullet deck, so a change here alters both
    // files.
    auto tabbedBox = [=] {
        // Twelve UTF-16 units: single and consecutive tabs, a carriage return that splits the text
        // into two paragraphs, and a private-use character at the end, as symbol fonts use.
        std::u16string text = u"a\tb\t\t\tc\rd\te\uF0FC";
        corvasse::Bytes chars;
        for (char16_t c : text) chars = pb::cat({chars, pb::u16(c)});
        corvasse::Bytes style = pb::atom(0x0FA1, pb::cat({pb::u32(14), pb::u16(0), pb::u32(0x1), pb::u16(1),
                                                          pb::u32(14), pb::u32(0x400), pb::u16(0x400)}));
        corvasse::Bytes entries = pb::atom(0x0FAC, pb::cat({pb::u32(0x03800000), pb::u16(0xFFFF), pb::u16(1), pb::u16(3),
                                                            pb::u16(6), pb::u32(0), pb::u32(0), pb::u32(0x800000),
                                                            pb::u16(0), pb::u32(0), pb::u32(0)}));
        // The numbering entries travel in the shape's tag, apart from the text they belong to.
        // Inside the text container the style follows the characters, since it describes the text
        // before it.
        return pb::shape(202, 0, 0, 576, 576, {}, {pp9({entries})},
                         {pb::container(0xF00D, {pb::atom(0x0F9F, pb::u32(4)), pb::atom(0x0FA0, chars), style})});
    };
    seeds.push_back({"shapes-numbered.records", [=] { return str(tabbedBox()); }});
    seeds.push_back({"shapes-connectors.records", [=] {
                         // The second shape's last value is negative: 0xFFFFF830 read as a signed
                         // 32-bit number is -2000. It exercises a bend that lies outside the usual
                         // positive range.
                         return str(pb::cat({pb::shape(34, 0, 0, 576, 288, {{0x0147, 5400}}),
                                             pb::shape(38, 0, 288, 576, 576, {{0x0147, 30000}, {0x0148, 10800}, {0x0149, 0xFFFFF830u}})}));
                     }});
    seeds.push_back({"picture-bullets.ppt", [=] {
                         // Only the eight-byte PNG signature is genuine; the three bytes after it
                         // form no valid chunk. The picture is therefore recognisable by its
                         // signature but cannot be decoded.
                         const corvasse::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
                         // Sixteen filler bytes and one more byte precede the picture, so its
                         // signature starts at offset 17 of the payload.
                         corvasse::Bytes blip = pb::atom(0xF01E, pb::cat({corvasse::Bytes(16, 0x22), pb::u8(0xFF), png}), 0x6E0);
                         corvasse::Bytes collection =
                             pb::container(0x07F8, {pb::atom(0x07F9, pb::cat({pb::u8(6), pb::u8(0), blip}))});
                         // One level entry takes 4 + 2 + 4 = 10 bytes.
                         corvasse::Bytes level9 = pb::cat({pb::u32(0x800000), pb::u16(0), pb::u32(0)});
                         pb::Deck deck;
                         deck.options.documentRecords = {pb::container(0x07D0, {pp9({collection})})};
                         // The leading 2 agrees with the two level entries after it; adding or
                         // removing an entry means changing it too.
                         deck.options.masterRecords = {pp9({pb::atom(0x0FAD, pb::cat({pb::u16(2), level9, level9}), 1)})};
                         // The placeholder supplies two paragraphs that can inherit from the
                         // master's levels, while the box brings its own entries, so one deck
                         // covers both routes. The record options must be set before build is
                         // called.
                         deck.addSlide(256).shape(pb::placeholderShape(14, "first\rsecond", 1)).shape(tabbedBox());
                         return str(deck.build());
                     }});
    for (const auto& [name, build] : seeds) {
        // Binary mode keeps newline bytes inside the decks from being translated on platforms that
        // do so. A file of the same name is replaced.
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out << build();
        // Also catches a file that could not be opened, since its stream is already in a failed
        // state. The first failure ends the program and leaves the seeds written so far in place.
        if (!out) {
            std::cerr << "cannot write " << name << "\n";
            return 1;
        }
    }
    return 0;
}
