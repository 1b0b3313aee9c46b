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

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: corvasse_fuzz_seeds FOLDER\n";
        return 2;
    }
    namespace h = corvasse::test::hostile;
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
    for (const auto& [name, build] : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out << build();
        if (!out) {
            std::cerr << "cannot write " << name << "\n";
            return 1;
        }
    }
    return 0;
}
