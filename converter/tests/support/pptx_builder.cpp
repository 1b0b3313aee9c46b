/*
 * Assembles .pptx packages in memory from a few settings and writes them as zip archives, for use
 * in tests. Setters on Deck and Slide only record values. Deck::parts() then turns them into a map
 * from part name to content, and write() hands that map to writeZip(). Slides add their extra
 * parts and content types to the deck they belong to, so a part added through one slide is part of
 * the whole package. Relationship types are resolved when rel() or presentationPart() is called,
 * so strict() has to come before them for those types to use the strict namespace.
 */
#include "support/pptx_builder.h"

#include <zip.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace corvasse::pptx_builder {

namespace fs = std::filesystem;

// ---- raw archives ----------------------------------------------------------------------------

void writeZip(const fs::path& path, const std::vector<Entry>& entries) {
    // Creates the archive or empties an existing one, then adds the entries in order. Any failure
    // throws after the archive handle is released, and zip_discard drops the pending changes
    // instead of writing them.
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("cannot create " + path.string());
    for (const auto& e : entries) {
        // libzip copies nothing until zip_close: keep the data alive through a heap copy that
        // libzip frees.
        // libzip frees the copy (it frees nothing for an empty entry, so none is made then).
        void* copy = e.data.empty() ? nullptr : std::malloc(e.data.size());
        // Empty entries keep a null pointer, which also turns off the free flag passed to
        // zip_source_buffer below.
        if (copy) std::memcpy(copy, e.data.data(), e.data.size());
        zip_source_t* src = zip_source_buffer(z, copy, e.data.size(), copy ? 1 : 0);
        if (!src) {
            // No source exists to own the copy yet, so it has to be freed here; free accepts the
            // null of an empty entry.
            std::free(copy);
            zip_discard(z);
            throw std::runtime_error("zip_source_buffer failed");
        }
        // On success the archive takes over the source. With ZIP_FL_OVERWRITE a second entry of
        // the same name replaces the first instead of failing.
        zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            // A failed add leaves the source with the caller, so it is freed before the archive is
            // discarded.
            zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("zip_file_add failed for " + e.name);
        }
        zip_set_file_compression(z, zip_uint64_t(idx), e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // The data is compressed and written only here, so write errors surface at this call. A failed
    // close leaves the handle open.
    if (zip_close(z) != 0) {
        // The message belongs to the archive handle, so it is copied into a string before
        // zip_discard destroys that handle.
        std::string msg = zip_strerror(z);
        zip_discard(z);
        throw std::runtime_error("zip_close failed: " + msg);
    }
}

std::string readFile(const fs::path& path) { return test::readFileBytes(path); }

// Overwrites the uncompressed size recorded for an entry and leaves its compressed data alone, so
// the headers and the real content can disagree. It scans the bytes for record signatures and
// patches matches in both the local header and the central directory. The file keeps its length,
// and the call throws if no header carries the name.
void patchDeclaredSize(const fs::path& path, const std::string& name, std::uint32_t size) {
    std::string data = readFile(path);
    // Stores the size in little-endian order as zip headers require: 0x01020304 becomes the bytes
    // 04 03 02 01.
    auto put32 = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) data[at + i] = char((size >> (8 * i)) & 0xFF);
    };
    // The cast to uint8_t stops bytes of 0x80 and above from being sign-extended where char is
    // signed.
    auto get16 = [&](std::size_t at) { return unsigned(std::uint8_t(data[at])) | unsigned(std::uint8_t(data[at + 1])) << 8; };
    int patched = 0;
    // 46 is the fixed length of a central directory header. The bound keeps each fixed field
    // inside the data, and the name position i + 46 at most at its end, where compare is still
    // allowed.
    for (std::size_t i = 0; i + 46 <= data.size(); ++i) {
        if (data.compare(i, 4, "PK\x03\x04", 4) == 0 && i + 30 <= data.size()) {
            // In a local header the name length is at offset 26, the name at 30 and the
            // uncompressed size at 22.
            unsigned n = get16(i + 26);
            // compare shortens its range at the end of the data, so the length is checked as well,
            // to reject a header whose stated name length runs past the end.
            if (data.compare(i + 30, n, name) == 0 && n == name.size()) {
                put32(i + 22);
                ++patched;
            }
        } else if (data.compare(i, 4, "PK\x01\x02", 4) == 0) {
            // The central directory header has extra fields in front, so the same values sit at 28
            // (name length), 46 (name) and 24 (uncompressed size).
            unsigned n = get16(i + 28);
            if (data.compare(i + 46, n, name) == 0 && n == name.size()) {
                put32(i + 24);
                ++patched;
            }
        }
    }
    if (patched == 0) throw std::runtime_error("entry " + name + " not found in " + path.string());
    // The whole file was read beforehand, so truncating it here loses nothing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
}

// ---- presentation packages ------------------------------------------------------------------

std::string xmlEscape(const std::string& text) {
    // Works on one input character at a time and never rereads its output, so a<b&c becomes
    // a&lt;b&amp;c with no double escaping. Text that is already escaped does get escaped again.
    // Apostrophes pass through, so attribute values have to be in double quotes.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string paragraphsXml(const std::vector<std::string>& paragraphs) {
    std::string out;
    for (const auto& p : paragraphs) {
        // An empty string gives a paragraph without a run, which keeps blank lines in the notes.
        // An empty list gives no paragraphs at all.
        if (p.empty()) {
            out += "<a:p><a:endParaRPr lang=\"en-US\"/></a:p>";
        } else {
            out += "<a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>" + xmlEscape(p) + "</a:t></a:r></a:p>";
        }
    }
    return out;
}

Slide& Slide::notes(const std::vector<std::string>& paragraphs) {
    notes_ = paragraphs;
    return *this;
}
// Takes the complete notes part, not a fragment. It wins over notes() when both are set, whatever
// the call order.
Slide& Slide::notesXml(std::string xml) {
    notesXml_ = std::move(xml);
    return *this;
}
// The content is inserted as is into the generated shape tree, so it must be well-formed XML using
// the p, a and r prefixes declared on the slide root. It has no effect once xml() is set.
Slide& Slide::shapes(std::string spTreeContent) {
    shapes_ = std::move(spTreeContent);
    return *this;
}
// Replaces the whole slide part. The slide's relationships, notes and content type are still
// generated around it.
Slide& Slide::xml(std::string slideXml) {
    xml_ = std::move(slideXml);
    return *this;
}
Slide& Slide::noId() {
    id.reset();
    return *this;
}
// Adds a relationship and returns its id for use in the slide XML. Ids start at rId10, because
// parts() gives rId1 to the layout and rId2 to the notes, so the third call returns rId12. A type
// containing "://" is kept as a full URI; a short name such as "image" is expanded by relType().
std::string Slide::rel(const std::string& type, const std::string& target, bool external) {
    std::string rid = "rId" + std::to_string(10 + rels_.size());
    rels_.push_back({rid, type.find("://") == std::string::npos ? deck_->relType(type) : type, target, external});
    return rid;
}
// The name is a full package path without a leading slash. The part is stored on the deck, so a
// later part of the same name replaces it, even from another slide. No relationship is created;
// rel() does that.
Slide& Slide::part(const std::string& name, std::string data, const std::string& contentType) {
    deck_->extraParts_[name] = std::move(data);
    if (!contentType.empty()) deck_->extraTypes_["/" + name] = contentType;
    return *this;
}
// Zero-based index as returned by addLayout(), with 0 being the blank layout the constructor
// makes. It is not checked here, and an index without a layout gives a relationship to a part that
// is not generated.
Slide& Slide::layout(int layoutIndex) {
    layout_ = layoutIndex;
    return *this;
}

// Layout 0 is there from the start, so the first addLayout() call returns 1.
Deck::Deck() { layouts_.push_back({"", "type=\"blank\""}); }

// Without an id the slide gets 256, the lowest slide id the format allows, plus the number of
// slides already added. The third slide therefore gets 258, whatever ids the earlier ones were
// given. Relationship ids start at rId100, clear of the ids used for the master, the theme and the
// first fifty extra presentation parts.
Slide& Deck::addSlide(std::optional<std::int64_t> id) {
    Slide s(*this);
    s.id = id ? *id : 256 + std::int64_t(slides_.size());
    s.relId = "rId" + std::to_string(100 + slides_.size());
    slides_.push_back(std::move(s));
    return slides_.back();
}

Deck& Deck::slideSize(std::int64_t cx, std::int64_t cy) {
    size_ = {cx, cy};
    return *this;
}
Deck& Deck::noSlideSize() {
    size_.reset();
    return *this;
}
// Leaves out only the list in presentation.xml; the slide parts and their relationships are still
// written.
Deck& Deck::noSldIdLst() {
    sldIdLst_ = false;
    return *this;
}
// Switches the markup namespaces and relationship types to their strict forms. The package-level
// namespaces and the main content type stay as they are.
Deck& Deck::strict() {
    strict_ = true;
    return *this;
}
Deck& Deck::mainContentType(std::string type) {
    mainType_ = std::move(type);
    return *this;
}
// The root relationships part is still written, but it is empty, so nothing points to
// presentation.xml.
Deck& Deck::noCoreRelationship() {
    coreRel_ = false;
    return *this;
}
Deck& Deck::masterShapes(std::string s) {
    masterShapes_ = std::move(s);
    return *this;
}
Deck& Deck::masterTextStyles(std::string s) {
    masterTextStyles_ = std::move(s);
    return *this;
}
Deck& Deck::masterBackground(std::string s) {
    masterBg_ = std::move(s);
    return *this;
}
Deck& Deck::masterClrMap(std::string s) {
    masterClrMap_ = std::move(s);
    return *this;
}
// The attributes go into the layout's root tag, for example type="blank". The returned index is
// what Slide::layout() takes.
int Deck::addLayout(std::string spTreeContent, std::string extraAttributes) {
    layouts_.push_back({std::move(spTreeContent), std::move(extraAttributes)});
    return int(layouts_.size() - 1);
}
Deck& Deck::theme(std::string themeXml) {
    theme_ = std::move(themeXml);
    return *this;
}
Deck& Deck::presentationExtra(std::string xml) {
    presExtra_ = std::move(xml);
    return *this;
}
// The name is relative to ppt/ and serves both as the relationship target and, with that prefix,
// as the part name. No content type override is added, so an extension without a default needs a
// contentType() call.
Deck& Deck::presentationPart(const std::string& shortType, const std::string& name, std::string data) {
    presRels_.push_back({relType(shortType), name});
    extraParts_["ppt/" + name] = std::move(data);
    return *this;
}
// Raw parts are applied after everything else in parts(), so they replace generated content,
// including [Content_Types].xml.
Deck& Deck::setPart(const std::string& name, std::string data) {
    raw_[name] = std::move(data);
    return *this;
}
// The empty optional marks the part for erasure. Relationships and content type overrides that
// name it remain, which leaves them dangling. A later setPart() for the same name undoes the
// removal.
Deck& Deck::removePart(const std::string& name) {
    raw_[name] = std::nullopt;
    return *this;
}
// Override names need a leading slash, so "ppt/a.bin" is stored as "/ppt/a.bin". The name must not
// be empty, because front() is read first.
Deck& Deck::contentType(const std::string& partName, const std::string& type) {
    extraTypes_[partName.front() == '/' ? partName : "/" + partName] = type;
    return *this;
}

std::string Deck::nsP() const {
    return strict_ ? "http://purl.oclc.org/ooxml/presentationml/main"
                   : "http://schemas.openxmlformats.org/presentationml/2006/main";
}
std::string Deck::nsA() const {
    return strict_ ? "http://purl.oclc.org/ooxml/drawingml/main"
                   : "http://schemas.openxmlformats.org/drawingml/2006/main";
}
std::string Deck::nsR() const {
    return strict_ ? "http://purl.oclc.org/ooxml/officeDocument/relationships"
                   : "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
}
// Relationship types share the base URI of the r namespace, so "slide" becomes that URI followed
// by "/slide" in both modes.
std::string Deck::relType(const std::string& shortName) const { return nsR() + "/" + shortName; }

namespace {

// A plain pointer, which is why its users wrap it in std::string before appending literals: two
// char pointers cannot be added.
const char* kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// A minimal theme with all twelve scheme colours. Each style list has three entries because the
// schema demands at least three, so dropping one makes the theme invalid.
std::string defaultTheme(const std::string& nsA) {
    return std::string(kXmlDecl) + "<a:theme xmlns:a=\"" + nsA + "\" name=\"Test\"><a:themeElements>" +
           "<a:clrScheme name=\"Test\">"
           "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
           "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
           "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
           "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
           "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
           "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
           "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
           "</a:clrScheme>"
           "<a:fontScheme name=\"Test\"><a:majorFont><a:latin typeface=\"Calibri Light\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
           "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme>"
           "<a:fmtScheme name=\"Test\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
           "<a:solidFill><a:schemeClr val=\"phClr\"><a:tint val=\"50000\"/></a:schemeClr></a:solidFill>"
           "<a:solidFill><a:schemeClr val=\"phClr\"><a:shade val=\"50000\"/></a:schemeClr></a:solidFill></a:fillStyleLst>"
           "<a:lnStyleLst><a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
           "<a:ln w=\"25400\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
           "<a:ln w=\"38100\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst>"
           "<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>"
           "<a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>"
           "<a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
           "<a:solidFill><a:schemeClr val=\"phClr\"><a:tint val=\"95000\"/></a:schemeClr></a:solidFill>"
           "<a:solidFill><a:schemeClr val=\"phClr\"><a:shade val=\"50000\"/></a:schemeClr></a:solidFill></a:bgFillStyleLst>"
           "</a:fmtScheme></a:themeElements></a:theme>";
}

// Wraps shapes in the root group that a slide, layout, master or notes part needs. The group takes
// shape id 1, so the shapes passed in should start at 2.
std::string spTree(const std::string& content) {
    return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
           "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>" +
           content + "</p:spTree>";
}

// The content must be finished Relationship elements, since it is not escaped. An empty string
// gives a valid part without relationships.
std::string relsXml(const std::string& content) {
    return std::string(kXmlDecl) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + content +
           "</Relationships>";
}

// Only the target is escaped, because it may be a URL with an ampersand; id and type go in
// unchanged.
std::string relXml(const std::string& id, const std::string& type, const std::string& target, bool external = false) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + xmlEscape(target) + "\"" +
           (external ? " TargetMode=\"External\"" : "") + "/>";
}

}  // namespace

// Generates the package in layers: built-in parts first, then the extra parts, then the raw
// replacements and removals. A later layer wins for the same name. The deck is not changed, so the
// call can be repeated.
std::map<std::string, std::string> Deck::parts() const {
    std::map<std::string, std::string> parts;
    const std::string ns = "xmlns:a=\"" + nsA() + "\" xmlns:r=\"" + nsR() + "\" xmlns:p=\"" + nsP() + "\"";
    const std::string pml = "application/vnd.openxmlformats-officedocument.presentationml.";
    // Stays open while layouts, slides, notes and extra types append their overrides, and is
    // closed only after the last of them.
    std::string types =
        std::string(kXmlDecl) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/><Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
        "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"" + mainType_ + "\"/>"
        "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"" + pml + "slideMaster+xml\"/>"
        "<Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";

    parts["_rels/.rels"] = relsXml(
        coreRel_ ? relXml("rId1",
                          strict_ ? "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"
                                  : "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
                          "ppt/presentation.xml")
                 : std::string());

    // Presentation part.
    std::string pres = std::string(kXmlDecl) + "<p:presentation " + ns + ">" +
                       "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>";
    // Ids in this part come in ranges: rId1 and rId2 for master and theme, rId50 upwards for extra
    // parts and rId100 upwards for slides. More than fifty extra parts would run into the slide
    // ids.
    std::string presRels = relXml("rId1", relType("slideMaster"), "slideMasters/slideMaster1.xml") +
                           relXml("rId2", relType("theme"), "theme/theme1.xml");
    for (std::size_t i = 0; i < presRels_.size(); ++i)
        presRels += relXml("rId" + std::to_string(50 + i), presRels_[i].first, presRels_[i].second);
    if (sldIdLst_) {
        pres += "<p:sldIdLst>";
        // The order of this list is the order of the slides in the presentation, and each r:id
        // must match the relationship added in the slide loop below.
        for (const auto& s : slides_) {
            pres += "<p:sldId";
            // noId() clears the id, which leaves the attribute out altogether.
            if (s.id) pres += " id=\"" + std::to_string(*s.id) + "\"";
            pres += " r:id=\"" + s.relId + "\"/>";
        }
        pres += "</p:sldIdLst>";
    }
    if (size_) pres += "<p:sldSz cx=\"" + std::to_string(size_->first) + "\" cy=\"" + std::to_string(size_->second) + "\"/>";
    pres += "<p:notesSz cx=\"6858000\" cy=\"9144000\"/>" + presExtra_ + "</p:presentation>";

    // Master, layouts, theme.
    std::string master = std::string(kXmlDecl) + "<p:sldMaster " + ns + "><p:cSld>" + masterBg_ + spTree(masterShapes_) +
                         "</p:cSld>" +
                         (masterClrMap_.empty()
                              ? "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
                                "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
                                "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
                              : masterClrMap_) +
                         "<p:sldLayoutIdLst>";
    // The theme takes rId1, so layout i gets rId(i + 2).
    std::string masterRels = relXml("rId1", relType("theme"), "../theme/theme1.xml");
    for (std::size_t i = 0; i < layouts_.size(); ++i) {
        std::string n = std::to_string(i + 1);
        // Master and layout ids must not clash. The master uses 2147483648, so layout 0 gets
        // 2147483649, layout 1 gets 2147483650 and so on.
        master += "<p:sldLayoutId id=\"" + std::to_string(2147483649u + i) + "\" r:id=\"rId" + std::to_string(i + 2) + "\"/>";
        masterRels += relXml("rId" + std::to_string(i + 2), relType("slideLayout"), "../slideLayouts/slideLayout" + n + ".xml");
        parts["ppt/slideLayouts/slideLayout" + n + ".xml"] = std::string(kXmlDecl) + "<p:sldLayout " + ns + " " +
                                                             layouts_[i].second + "><p:cSld>" + spTree(layouts_[i].first) +
                                                             "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
        // A layout points back to its master, and the master lists the layout; both directions are
        // needed.
        parts["ppt/slideLayouts/_rels/slideLayout" + n + ".xml.rels"] =
            relsXml(relXml("rId1", relType("slideMaster"), "../slideMasters/slideMaster1.xml"));
        types += "<Override PartName=\"/ppt/slideLayouts/slideLayout" + n + ".xml\" ContentType=\"" + pml + "slideLayout+xml\"/>";
    }
    master += "</p:sldLayoutIdLst>" +
              (masterTextStyles_.empty() ? std::string("<p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles>")
                                         : masterTextStyles_) +
              "</p:sldMaster>";
    parts["ppt/slideMasters/slideMaster1.xml"] = master;
    parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"] = relsXml(masterRels);
    parts["ppt/theme/theme1.xml"] = theme_.empty() ? defaultTheme(nsA()) : theme_;

    // Slides and notes.
    for (std::size_t i = 0; i < slides_.size(); ++i) {
        const Slide& s = slides_[i];
        std::string n = std::to_string(i + 1);
        std::string name = "ppt/slides/slide" + n + ".xml";
        presRels += relXml(s.relId, relType("slide"), "slides/slide" + n + ".xml");
        types += "<Override PartName=\"/" + name + "\" ContentType=\"" + pml + "slide+xml\"/>";
        parts[name] = s.xml_ ? *s.xml_
                             : std::string(kXmlDecl) + "<p:sld " + ns + "><p:cSld>" + spTree(s.shapes_) +
                                   "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
        // Part names count from 1 while layout_ counts from 0, so layout 0 leads to
        // slideLayout1.xml.
        std::string rels = relXml("rId1", relType("slideLayout"),
                                  "../slideLayouts/slideLayout" + std::to_string(s.layout_ + 1) + ".xml");
        for (const auto& r : s.rels_) rels += relXml(r.id, r.type, r.target, r.external);
        if (s.notes_ || s.notesXml_) {
            std::string notesName = "ppt/notesSlides/notesSlide" + n + ".xml";
            rels += relXml("rId2", relType("notesSlide"), "../notesSlides/notesSlide" + n + ".xml");
            types += "<Override PartName=\"/" + notesName + "\" ContentType=\"" + pml + "notesSlide+xml\"/>";
            // notes_ is dereferenced only when notesXml_ is unset, and the condition above
            // guarantees that it holds a value then.
            parts[notesName] =
                s.notesXml_ ? *s.notesXml_
                            : std::string(kXmlDecl) + "<p:notes " + ns + "><p:cSld>" +
                                  spTree("<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Notes Placeholder 1\"/><p:cNvSpPr/>"
                                         "<p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/>"
                                         "<p:txBody><a:bodyPr/><a:lstStyle/>" +
                                         paragraphsXml(*s.notes_) + "</p:txBody></p:sp>") +
                                  "</p:cSld></p:notes>";
            // The notes link back to their slide. No notes master is generated or referenced.
            parts["ppt/notesSlides/_rels/notesSlide" + n + ".xml.rels"] =
                relsXml(relXml("rId1", relType("slide"), "../slides/slide" + n + ".xml"));
        }
        parts["ppt/slides/_rels/slide" + n + ".xml.rels"] = relsXml(rels);
    }
    parts["ppt/presentation.xml"] = pres;
    // Stored only now because the slide loop kept adding relationships to it.
    parts["ppt/_rels/presentation.xml.rels"] = relsXml(presRels);

    // Runs after the built-in parts, so an extra part with the name of a generated one replaces
    // it.
    for (const auto& [name, data] : extraParts_) parts[name] = data;
    for (const auto& [name, type] : extraTypes_)
        types += "<Override PartName=\"" + xmlEscape(name) + "\" ContentType=\"" + xmlEscape(type) + "\"/>";
    types += "</Types>";
    parts["[Content_Types].xml"] = types;

    // Has to come last, after the content types are stored, so that tests can replace or erase any
    // part, that one included.
    for (const auto& [name, data] : raw_) {
        if (data)
            parts[name] = *data;
        else
            parts.erase(name);
    }
    return parts;
}

void Deck::write(const fs::path& path) const {
    std::vector<Entry> entries;
    auto all = parts();
    // [Content_Types].xml first, as writers put it.
    if (auto it = all.find("[Content_Types].xml"); it != all.end()) {
        // Copied before the erase, which destroys the node the iterator points to. If the part was
        // removed from the deck, the archive is simply written without it.
        entries.push_back({it->first, it->second});
        all.erase(it);
    }
    // The remaining parts follow in the map's name order, so the same deck gives the same entry
    // order each time.
    for (auto& [name, data] : all) entries.push_back({name, data});
    writeZip(path, entries);
}

// Goes through a real file because writeZip() works on paths, then returns that file's contents.
std::vector<std::uint8_t> Deck::bytes() const {
    TempDir dir;
    auto p = dir.file("deck.pptx");
    write(p);
    std::string s = readFile(p);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

}  // namespace corvasse::pptx_builder
