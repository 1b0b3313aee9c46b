#pragma once
// Test-side builder of Office Open XML presentation packages.
//
//   pptx_builder::Deck d;
//   d.addSlide(256).notes({"para 1", "para 2"});
//   d.addSlide(300);
//   d.write(path);
//
// Every part can be replaced or removed before writing (setPart, removePart), so odd and
// hostile packages are a line or two: a wrong main content type, no core relationship, a
// dangling relationship, billion-laughs XML, a target outside the package. Raw ZIP writing
// (writeZip) and patching of declared sizes (patchDeclaredSize) cover damaged archives.
#include <cstdint>
#include <filesystem>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvasse::pptx_builder {

// ---- raw archives ----------------------------------------------------------------------------

struct Entry {
    std::string name;  // ZIP item name, without a leading slash
    std::string data;
    bool store = false;  // stored instead of deflated
};
// Writes a ZIP archive with the entries in order (libzip).
void writeZip(const std::filesystem::path& path, const std::vector<Entry>& entries);
// Overwrites the uncompressed size that the archive declares for an entry, in its local
// header and its central directory record: a ZIP bomb that lies about its size.
void patchDeclaredSize(const std::filesystem::path& path, const std::string& name, std::uint32_t size);
std::string readFile(const std::filesystem::path& path);

// The scratch folder of the tests that write packages.
using test::TempDir;

// ---- presentation packages ------------------------------------------------------------------

// XML of a notes text body paragraph list, one a:p per text (no runs for an empty text).
std::string paragraphsXml(const std::vector<std::string>& paragraphs);
// Escapes &, <, > and quotes for XML text and attributes.
std::string xmlEscape(const std::string& text);

class Deck;

class Slide {
public:
    // A notes slide with one body placeholder holding these paragraphs.
    Slide& notes(const std::vector<std::string>& paragraphs);
    // The whole notes part (any text, not checked).
    Slide& notesXml(std::string xml);
    // Shapes inside p:spTree, after its nvGrpSpPr and grpSpPr.
    Slide& shapes(std::string spTreeContent);
    // The whole slide part (any text, not checked); shapes() is then ignored.
    Slide& xml(std::string slideXml);
    // The sldId entry gets no id attribute.
    Slide& noId();
    // Extra relationship of the slide part; the id is returned for use in shapes().
    std::string rel(const std::string& type, const std::string& target, bool external = false);
    // Adds a part to the package (for pictures and other targets of rel()).
    Slide& part(const std::string& name, std::string data, const std::string& contentType = "");
    Slide& layout(int layoutIndex);  // 0-based index of Deck::addLayout()

    std::optional<std::int64_t> id;
    std::string relId;  // relationship id in the presentation part, "rId<100+n>"

private:
    friend class Deck;
    explicit Slide(Deck& deck) : deck_(&deck) {}
    Deck* deck_;
    std::optional<std::vector<std::string>> notes_;
    std::optional<std::string> notesXml_;
    std::string shapes_;
    std::optional<std::string> xml_;
    struct Rel {
        std::string id, type, target;
        bool external;
    };
    std::vector<Rel> rels_;
    int layout_ = 0;
};

class Deck {
public:
    Deck();
    // A slide with the given sldId id; without one, 256 + the number of slides before it.
    Slide& addSlide(std::optional<std::int64_t> id = std::nullopt);
    Slide& slide(std::size_t i) { return slides_.at(i); }

    Deck& slideSize(std::int64_t cx, std::int64_t cy);
    Deck& noSlideSize();
    Deck& noSldIdLst();           // presentation part without sldIdLst (slides are then not listed)
    Deck& strict();               // strict conformance: purl.oclc.org namespaces and relationship types
    Deck& mainContentType(std::string type);
    Deck& noCoreRelationship();   // _rels/.rels without the officeDocument relationship
    // Master and layout content: shapes inside their spTree; txStyles of the master.
    Deck& masterShapes(std::string spTreeContent);
    Deck& masterTextStyles(std::string txStylesXml);
    Deck& masterBackground(std::string bgXml);
    Deck& masterClrMap(std::string clrMapXml);
    int addLayout(std::string spTreeContent, std::string extraAttributes = "");
    Deck& theme(std::string themeXml);
    Deck& presentationExtra(std::string xml);  // appended inside p:presentation (defaultTextStyle, ...)
    // Extra relationship of the presentation part (tableStyles, ...); the target part is added too.
    Deck& presentationPart(const std::string& shortType, const std::string& name, std::string data);

    // Raw parts, applied after the generated ones: replace or add, or remove. Names without "/".
    Deck& setPart(const std::string& name, std::string data);
    Deck& removePart(const std::string& name);
    // Content type override for a part (added to [Content_Types].xml).
    Deck& contentType(const std::string& partName, const std::string& type);

    // Every part of the package, by ZIP item name.
    std::map<std::string, std::string> parts() const;
    void write(const std::filesystem::path& path) const;
    std::vector<std::uint8_t> bytes() const;

    // Namespaces as chosen by strict().
    std::string nsP() const;
    std::string nsA() const;
    std::string nsR() const;
    std::string relType(const std::string& shortName) const;

private:
    friend class Slide;
    std::deque<Slide> slides_;  // stable references for addSlide()
    std::optional<std::pair<std::int64_t, std::int64_t>> size_{{9144000, 6858000}};
    bool sldIdLst_ = true, strict_ = false, coreRel_ = true;
    std::string mainType_ = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
    std::string masterShapes_, masterTextStyles_, masterBg_, masterClrMap_, theme_, presExtra_;
    std::vector<std::pair<std::string, std::string>> layouts_;  // spTree content, attributes
    std::map<std::string, std::string> extraParts_;             // from Slide::part
    std::map<std::string, std::string> extraTypes_;
    std::vector<std::pair<std::string, std::string>> presRels_;  // type, target (relative to ppt/)
    std::map<std::string, std::optional<std::string>> raw_;     // nullopt = remove
};

}  // namespace corvasse::pptx_builder
