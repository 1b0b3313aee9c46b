/*
 * Reads a presentation package at two levels. The light path finds the core document part, checks
 * that its root is a presentation, keeps that part's relationships, and resolves slide entries and
 * their notes from the package on demand. The full path creates a shared object, fills it through
 * load before handing it out as const, and lets slides look up their data in it by index.
 * Malformed structure throws, while absent notes are an ordinary empty result.
 */
#include "present/pptx/slideshow.h"

#include <charconv>
#include <cmath>

#include "present/base/errors.h"
#include "present/pptx/loaded.h"

namespace corvasse::pptx {

using opc::child;
using opc::localName;

namespace {

// A decimal xsd:long; nullopt for text that is none.
std::optional<std::int64_t> parseLong(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    // from_chars accepts a leading minus but no plus, so a plus has to go first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed: "12a" stops at the "a" and gives nullopt, as does a number
    // too large for 64 bits.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Text of one DrawingML paragraph: runs' text, a line feed per a:br, nothing for fields.
std::string paragraphText(const pugi::xml_node& p) {
    std::string text;
    for (pugi::xml_node n = p.first_child(); n; n = n.next_sibling()) {
        auto ln = localName(n);
        if (ln == "r") {
            text += child(n, "t").text().get();
        } else if (ln == "br") {
            text += '\n';
        }
    }
    return text;
}

// Text bodies below node in tree order. Of an mc:AlternateContent only one branch counts, so
// that text that a writer stores twice is read once.
void collectBodies(const pugi::xml_node& node, std::vector<pugi::xml_node>& out, int depth) {
    // Bodies nested deeper than the limit are left out without an error; the limit bounds the
    // recursion.
    if (depth > limits::kMaxXmlDepth) return;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        auto ln = localName(n);
        if (ln == "txBody") {
            out.push_back(n);
            // No descent into a body once it is taken; its paragraphs are read later by the
            // caller.
            continue;
        }
        if (ln == "AlternateContent") {
            // Fallback wins when both branches exist; Choice is read only when there is no
            // Fallback.
            pugi::xml_node branch = child(n, "Fallback");
            if (!branch) branch = child(n, "Choice");
            if (branch) collectBodies(branch, out, depth + 1);
            continue;
        }
        collectBodies(n, out, depth + 1);
    }
}

}  // namespace

bool isPresentationMainContentType(std::string_view contentType) {
    for (auto t : kPresentationMainContentTypes)
        if (t == contentType) return true;
    return false;
}

std::int32_t emuToPoints(std::int64_t emu) {
    // One point is 12700 EMU: 9144000 gives 720, and -19050 gives -1.5, which truncates to -1.
    double points = double(emu) / 12700.0;
    return static_cast<std::int32_t>(std::trunc(points));
}

// ---------------------------------------------------------------------------------------------
// XSLFSlideShow

std::unique_ptr<XSLFSlideShow> XSLFSlideShow::open(std::shared_ptr<const Package> pkg) {
    if (!pkg) throw MissingObject("no package");
    auto core = pkg->coreDocumentRelationships();
    if (core.empty()) throw FormatError("package has no core document relationship");
    // Only the first core document relationship counts; further ones are ignored.
    const auto& rel = core.front();
    if (rel.external || rel.targetPart.empty())
        throw FormatError("core document relationship points outside the package: " + rel.target);
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<XSLFSlideShow> show(new XSLFSlideShow());
    // pkg is empty after this move, so the steps below go through show->pkg_.
    show->pkg_ = std::move(pkg);
    show->partName_ = rel.targetPart;
    if (!show->pkg_->hasPart(show->partName_))
        throw FormatError("core document part " + show->partName_ + " is missing");
    show->doc_ = show->pkg_->parsePart(show->partName_);
    if (localName(show->doc_.document_element()) != "presentation")
        throw FormatError("core document part " + show->partName_ + " is no presentation (root element " +
                          show->doc_.document_element().name() + ")");
    show->rels_ = show->pkg_->relationships(show->partName_);
    return show;
}

std::vector<SlideIdEntry> XSLFSlideShow::getSlideReferences() const {
    std::vector<SlideIdEntry> out;
    // Without a sldIdLst this is a null node, whose first child is null too, so the loop never
    // runs.
    pugi::xml_node list = child(presentation(), "sldIdLst");
    for (pugi::xml_node n = list.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element || localName(n) != "sldId") continue;
        SlideIdEntry e;
        // A missing id keeps the default 0, but an id that is present and not a number throws.
        if (pugi::xml_attribute id = opc::attr(n, "id")) {
            auto v = parseLong(id.value());
            if (!v) throw FormatError("slide id \"" + std::string(id.value()) + "\" in " + partName_ + " is no integer");
            e.id = *v;
        }
        // This is the relationship id, a different attribute from the numeric id above although
        // both have the local name "id".
        e.relId = opc::relAttr(n, "id").value();
        out.push_back(std::move(e));
        // Checked after the push, so exactly kMaxSlides entries pass and the next one throws.
        if (out.size() > limits::kMaxSlides) throw LimitExceeded("more than kMaxSlides slides in " + partName_);
    }
    return out;
}

std::string XSLFSlideShow::targetOf(std::string_view relId) const {
    for (const auto& r : rels_)
        if (r.id == relId) return r.external ? std::string() : r.targetPart;
    return {};
}

std::optional<std::vector<std::string>> XSLFSlideShow::notesParagraphs(const SlideIdEntry& entry) const {
    // targetOf returns "" for unknown and external ids alike, so the id is looked up separately:
    // an unknown one throws, an external one ends in nullopt below.
    bool known = false;
    for (const auto& r : rels_) known = known || r.id == entry.relId;
    if (!known) throw MissingObject("slide relationship \"" + entry.relId + "\" is not in " + partName_);
    std::string slidePart = targetOf(entry.relId);
    // A slide that is not in the package has no notes that could be found.
    if (slidePart.empty() || !pkg_->hasPart(slidePart)) return std::nullopt;

    std::string notesPart;
    for (const auto& r : pkg_->relationships(slidePart)) {
        // The first internal notes relationship wins.
        if (!r.external && opc::isRelType(r.type, "notesSlide")) {
            notesPart = r.targetPart;
            break;
        }
    }
    if (notesPart.empty() || !pkg_->hasPart(notesPart)) return std::nullopt;
    // The nodes gathered in bodies are handles into doc, so doc must outlive them; the result
    // holds copied strings only.
    pugi::xml_document doc = pkg_->parsePart(notesPart);
    pugi::xml_node notes = doc.document_element();
    if (localName(notes) != "notes") return std::nullopt;

    std::vector<pugi::xml_node> bodies;
    collectBodies(child(notes, "cSld"), bodies, 0);
    // Stays empty, not nullopt, when the notes slide has no text body.
    std::vector<std::string> paragraphs;
    for (const auto& body : bodies)
        for (pugi::xml_node p = body.first_child(); p; p = p.next_sibling())
            if (p.type() == pugi::node_element && localName(p) == "p") paragraphs.push_back(paragraphText(p));
    return paragraphs;
}

// ---------------------------------------------------------------------------------------------
// XMLSlideShow

std::string XmlPart::target(std::string_view relId) const {
    for (const auto& r : rels)
        if (r.id == relId) return r.external ? std::string() : r.targetPart;
    return {};
}

// Constructor and destructor are defined here because the header only declares Model, and
// unique_ptr needs the complete type to delete it.
XMLSlideShow::XMLSlideShow() : model_(std::make_unique<Model>()) {}
XMLSlideShow::~XMLSlideShow() = default;

std::shared_ptr<const XMLSlideShow> XMLSlideShow::open(const std::string& absolutePath) {
    return open(Package::open(absolutePath));
}

std::shared_ptr<const XMLSlideShow> XMLSlideShow::open(std::shared_ptr<const Package> pkg) {
    // Owned by a shared_ptr from the start, which shared_from_this requires; if load throws, the
    // object is freed.
    std::shared_ptr<XMLSlideShow> show(new XMLSlideShow());
    show->load(std::move(pkg));
    return show;
}

std::shared_ptr<const std::vector<XSLFSlide>> XMLSlideShow::slideList() const {
    // The aliasing constructor points at slides_ but shares ownership of the whole show. The
    // slides hold plain pointers to the show, so the list must keep it alive.
    return std::shared_ptr<const std::vector<XSLFSlide>>(shared_from_this(), &slides_);
}

// index_ must match a position in the model's slides; at() throws std::out_of_range otherwise. The
// returned reference lives no longer than the show.
const std::string& XSLFSlide::partName() const { return show_->model().slides.at(index_).part->name; }

}  // namespace corvasse::pptx
