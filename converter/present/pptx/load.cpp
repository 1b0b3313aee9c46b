// Loading a presentation for drawing: every part that a slide needs is parsed here, once.
//
// A damaged part (malformed XML, a missing target) must not cost the other slides: such a
// part is left empty and its slide draws what remains.
#include <charconv>
#include <cstring>

#include "present/base/errors.h"
#include "present/pptx/loaded.h"

namespace corvasse::pptx {

using opc::child;
using opc::localName;

namespace {

// An absent attribute takes the fallback, but a malformed one throws, and load does not catch
// that. Unlike a damaged slide part, a bad page size therefore stops the whole load.
std::int32_t slideSizeAttr(const pugi::xml_node& sz, const char* name, std::int32_t fallback) {
    pugi::xml_attribute a = sz.attribute(name);
    if (!a) return fallback;
    std::string_view s = a.value();
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be one integer: "9144000.5" stops at the dot and is refused. Parsing
    // into 64 bits allows the explicit range check before the narrowing cast.
    if (ec != std::errc() || p != s.data() + s.size() || v < INT32_MIN || v > INT32_MAX)
        throw FormatError(std::string("slide size ") + name + " \"" + std::string(s) + "\" is no 32-bit integer");
    return std::int32_t(v);
}

// Parses a part; an ordinary failure leaves it empty (no root element).
// VML drawings carry Office's conditional comments (<![if gte mso 9]> ... <![endif]>),
// which are no XML: they are dropped, their content kept.
Bytes withoutConditionals(const Bytes& in) {
    // Copies the bytes and leaves out each tag that starts with "<![", up to its next ">". "<![if
    // gte mso 9]>text<![endif]>" becomes "text". An ordinary comment is kept because its third
    // character is a dash.
    Bytes out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        if (in[i] == '<' && i + 2 < in.size() && in[i + 1] == '!' && in[i + 2] == '[') {
            std::size_t j = i + 3;
            while (j < in.size() && in[j] != '>') ++j;
            // Without a closing ">" the rest of the input is dropped; i then equals the size and
            // the loop ends.
            i = j < in.size() ? j + 1 : j;
            continue;
        }
        out.push_back(in[i++]);
    }
    return out;
}

// The result is not null: a part that is missing or raises Failure comes back with its name and an
// empty document, so callers can walk its nodes without checks. Other exceptions pass through.
std::unique_ptr<XmlPart> loadPart(const Package& pkg, const std::string& name, bool vml = false) {
    if (vml) {
        auto part = std::make_unique<XmlPart>();
        part->name = name;
        try {
            // For VML, relationships and content share one try block, so unreadable relationships
            // also leave the document empty.
            part->rels = pkg.relationships(name);
            if (pkg.hasPart(name)) part->doc = Package::parseXml(withoutConditionals(pkg.readPart(name)), name);
        } catch (const Failure&) {
            part->doc.reset();
        }
        return part;
    }
    auto part = std::make_unique<XmlPart>();
    part->name = name;
    // Relationships and content fail separately here: a part whose relationships cannot be read
    // still keeps its XML, and one with broken XML keeps its relationships.
    try {
        part->rels = pkg.relationships(name);
    } catch (const Failure&) {
        part->rels.clear();
    }
    try {
        if (pkg.hasPart(name)) part->doc = pkg.parsePart(name);
    } catch (const Failure&) {
        part->doc.reset();
    }
    return part;
}

// The content decides before the name, so a PNG stored under a .jpg name is still taken as PNG.
// The extension is consulted for PICT alone, and a file that matches nothing is Unknown.
draw::Picture::Format sniff(const Bytes& d, const std::string& name) {
    auto starts = [&](std::initializer_list<std::uint8_t> sig) {
        return d.size() >= sig.size() && std::equal(sig.begin(), sig.end(), d.begin());
    };
    using F = draw::Picture::Format;
    if (starts({0x89, 'P', 'N', 'G'})) return F::Png;
    if (starts({0xFF, 0xD8, 0xFF})) return F::Jpeg;
    if (starts({'G', 'I', 'F', '8'})) return F::Gif;
    if (starts({'B', 'M'})) return F::Bmp;
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return F::Tiff;
    // An EMF starts with record type 1 in little-endian order and carries its signature at offset
    // 40, so 44 bytes must be present before the comparison may read there.
    if (d.size() >= 44 && d[0] == 1 && d[1] == 0 && d[2] == 0 && d[3] == 0 && std::memcmp(&d[40], " EMF", 4) == 0)
        return F::Emf;
    // Either the placeable WMF key or a plain header: type 1 or 2 followed by a header size of 9
    // words.
    if (starts({0xD7, 0xCD, 0xC6, 0x9A}) || starts({1, 0, 9, 0}) || starts({2, 0, 9, 0})) return F::Wmf;
    auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "pict" || ext == "pct") return F::Pict;
    return F::Unknown;
}

}  // namespace

// With several relationships of the same type, the first in the part's list wins. External ones
// and those without a target part are passed over.
std::string XmlPart::targetOfType(std::string_view shortType) const {
    for (const auto& r : rels)
        if (!r.external && !r.targetPart.empty() && opc::isRelType(r.type, shortType)) return r.targetPart;
    return {};
}

// An empty node gives an empty map, and schemeColor then falls back on its built-in mapping of
// bg1, tx1, bg2 and tx2.
ColorMap parseColorMap(const pugi::xml_node& clrMap) {
    ColorMap m;
    for (pugi::xml_attribute a = clrMap.first_attribute(); a; a = a.next_attribute()) m[a.name()] = a.value();
    return m;
}

// Looks at the direct children alone, so a placeholder inside a group is not collected. The order
// of the tree is kept, and findPlaceholder relies on it by returning the first match. Each shape
// is a handle into the parsed document, so the part that owns the document must outlive the list.
std::vector<Placeholder> collectPlaceholders(const pugi::xml_node& spTree) {
    std::vector<Placeholder> out;
    for (pugi::xml_node sp = spTree.first_child(); sp; sp = sp.next_sibling()) {
        if (localName(sp) != "sp") continue;
        pugi::xml_node ph = child(child(child(sp, "nvSpPr"), "nvPr"), "ph");
        if (!ph) continue;
        Placeholder p;
        p.type = ph.attribute("type") ? ph.attribute("type").value() : "obj";
        if (pugi::xml_attribute idx = ph.attribute("idx")) {
            std::string_view s = idx.value();
            std::int64_t v = 0;
            auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            // An index that does not start with a number stays empty, and the placeholder can then
            // be found by its type alone.
            if (ec == std::errc()) p.idx = v;
        }
        p.shape = sp;
        out.push_back(std::move(p));
    }
    return out;
}

namespace {

// Placeholder types that a master's placeholder of another type stands for.
std::string masterType(const std::string& type) {
    // Reduces a type to the few kinds a master holds. Whatever is neither a title nor dt, ftr,
    // sldNum or hdr counts as body, so subTitle, obj and pic all inherit from the body.
    if (type == "title" || type == "ctrTitle") return "title";
    if (type == "dt" || type == "ftr" || type == "sldNum" || type == "hdr") return type;
    return "body";
}

}  // namespace

pugi::xml_node findPlaceholder(const std::vector<Placeholder>& list, const std::string& type,
                               std::optional<std::int64_t> idx, bool forMaster) {
    if (forMaster) {
        // Both sides are reduced by masterType, so a ctrTitle on a slide finds the master's title.
        // The index plays no part for masters.
        std::string want = masterType(type);
        for (const auto& p : list)
            if (masterType(p.type) == want) return p.shape;
        return {};
    }
    // Layouts: the index decides where there is one; the type otherwise.
    if (idx) {
        for (const auto& p : list)
            if (p.idx == idx) return p.shape;
    }
    // Reached without an index or when no placeholder has it. An exact type comes before the
    // looser matches below, so a layout holding both title and ctrTitle gives each its own.
    for (const auto& p : list)
        if (p.type == type) return p.shape;
    // The two title types stand in for each other: a slide's ctrTitle inherits from a layout that
    // has just a title.
    if (type == "ctrTitle" || type == "title") {
        for (const auto& p : list)
            if (p.type == "title" || p.type == "ctrTitle") return p.shape;
    }
    // This loosest match requires that the shape has no index. A body with index 13 that found
    // neither its index nor its type gets an empty node, not some unrelated content placeholder.
    if (!idx && (type == "body" || type == "obj" || type == "subTitle")) {
        for (const auto& p : list)
            if (p.type == "body" || p.type == "obj") return p.shape;
    }
    return {};
}

// Finds parts that load has already put into extraParts and loads nothing itself; null means that
// the part was not loaded.
const XmlPart* XMLSlideShow::Model::part(const std::string& partName) const {
    auto it = extraParts.find(partName);
    return it == extraParts.end() ? nullptr : it->second.get();
}

draw::PictureRef XMLSlideShow::Model::picture(const std::string& partName) const {
    if (partName.empty()) return nullptr;
    // The lock is held while the part is read, so two threads asking for the same picture do not
    // read it twice. Requests for other pictures wait meanwhile.
    std::lock_guard lock(pictureMutex);
    if (auto it = pictures.find(partName); it != pictures.end()) return it->second;
    draw::PictureRef ref;
    try {
        if (pkg->hasPart(partName)) {
            auto pic = std::make_shared<draw::Picture>();
            pic->data = pkg->readPart(partName);
            pic->format = sniff(pic->data, partName);
            pic->name = partName;
            ref = std::move(pic);
        }
    } catch (const Failure&) {
        ref = nullptr;  // an unreadable picture is not drawn
    }
    // A null result is stored as well, so a missing or unreadable picture is tried once and later
    // calls return null straight from the map.
    pictures.emplace(partName, ref);
    return ref;
}

void XMLSlideShow::load(std::shared_ptr<const Package> pkg) {
    // The model takes ownership of the package and the presentation first, because the nodes and
    // raw pointers collected below refer to objects it holds.
    Model& m = *model_;
    m.pkg = pkg;
    m.presentation = XSLFSlideShow::open(pkg);
    const XSLFSlideShow& pres = *m.presentation;
    m.defaultTextStyle = child(pres.presentation(), "defaultTextStyle");

    // sldSz may be absent; the standard's default slide is 10 x 7.5 inches.
    pugi::xml_node sz = child(pres.presentation(), "sldSz");
    // With the fallback values, 9144000 and 6858000 EMU at 12700 per point, the page is 720 by 540
    // points.
    pageSize_.width = emuToPoints(slideSizeAttr(sz, "cx", 9144000));
    pageSize_.height = emuToPoints(slideSizeAttr(sz, "cy", 6858000));
    m.pageSize = pageSize_;

    // Table styles of the presentation.
    for (const auto& r : pkg->relationships(pres.partName())) {
        if (r.external || r.targetPart.empty() || !opc::isRelType(r.type, "tableStyles")) continue;
        auto part = loadPart(*pkg, r.targetPart);
        // The raw pointer stays valid after the move in the next line: ownership passes to the
        // map, but the part itself stays where it is on the heap.
        m.tableStyles = part.get();
        m.extraParts.emplace(r.targetPart, std::move(part));
        break;
    }

    // Themes, masters and layouts are each loaded on first request and cached by part name, so
    // slides that share a layout share one object. An empty name gives null; a damaged part still
    // gives an object, with empty contents.
    auto themeOf = [&](const std::string& name) -> const Theme* {
        if (name.empty()) return nullptr;
        if (auto it = m.themes.find(name); it != m.themes.end()) return it->second.get();
        auto t = std::make_unique<Theme>();
        t->part = loadPart(*pkg, name);
        pugi::xml_node elems = child(t->part->root(), "themeElements");
        for (pugi::xml_node c = child(elems, "clrScheme").first_child(); c; c = c.next_sibling()) {
            // The theme's colours are read with an empty context, since the scheme they would
            // refer to is just being built. A wrapper such as dk1 holds the colour element, and
            // its own name becomes the key; an entry without a readable colour is left out.
            ColorContext none;
            if (auto col = parseColorChild(c, none)) t->scheme[std::string(localName(c))] = *col;
        }
        pugi::xml_node fonts = child(elems, "fontScheme");
        auto face = [&](const char* which, const char* script, std::string& out) {
            pugi::xml_node f = child(child(fonts, which), script);
            // An absent or empty typeface leaves the member's default in place, so a Latin font
            // stays Calibri and the others stay empty.
            if (f && *f.attribute("typeface").value()) out = f.attribute("typeface").value();
        };
        face("majorFont", "latin", t->majorLatin);
        face("minorFont", "latin", t->minorLatin);
        face("majorFont", "ea", t->majorEa);
        face("minorFont", "ea", t->minorEa);
        face("majorFont", "cs", t->majorCs);
        face("minorFont", "cs", t->minorCs);
        pugi::xml_node fmt = child(elems, "fmtScheme");
        t->fillStyles = child(fmt, "fillStyleLst");
        t->lineStyles = child(fmt, "lnStyleLst");
        t->effectStyles = child(fmt, "effectStyleLst");
        t->bgFillStyles = child(fmt, "bgFillStyleLst");
        // The pointer is taken before the move empties t. It remains good for the layouts and
        // masters that keep it, as the map owns the object from here on.
        const Theme* raw = t.get();
        m.themes.emplace(name, std::move(t));
        return raw;
    };

    auto masterOf = [&](const std::string& name) -> const Master* {
        if (name.empty()) return nullptr;
        if (auto it = m.masters.find(name); it != m.masters.end()) return it->second.get();
        auto ms = std::make_unique<Master>();
        ms->part = loadPart(*pkg, name);
        // The theme comes from the master's own relationships and is null when there is none.
        ms->theme = themeOf(ms->part->targetOfType("theme"));
        ms->clrMap = parseColorMap(child(ms->part->root(), "clrMap"));
        ms->placeholders = collectPlaceholders(child(child(ms->part->root(), "cSld"), "spTree"));
        const Master* raw = ms.get();
        m.masters.emplace(name, std::move(ms));
        return raw;
    };

    auto layoutOf = [&](const std::string& name) -> const Layout* {
        if (name.empty()) return nullptr;
        if (auto it = m.layouts.find(name); it != m.layouts.end()) return it->second.get();
        auto l = std::make_unique<Layout>();
        l->part = loadPart(*pkg, name);
        // Loading a layout pulls in its master, and that in turn its theme, so one call from the
        // slide loop completes the chain.
        l->master = masterOf(l->part->targetOfType("slideMaster"));
        pugi::xml_node root = l->part->root();
        // The override is set when overrideClrMapping is present; otherwise the optional stays
        // empty, which differs from an override that maps nothing.
        if (pugi::xml_node ovr = child(child(root, "clrMapOvr"), "overrideClrMapping")) l->clrMapOvr = parseColorMap(ovr);
        // An absent attribute counts as true, so the master's shapes are shown unless the layout
        // turns them off.
        l->showMasterSp = !root.attribute("showMasterSp") || root.attribute("showMasterSp").as_bool(true);
        l->placeholders = collectPlaceholders(child(child(root, "cSld"), "spTree"));
        const Layout* raw = l.get();
        m.layouts.emplace(name, std::move(l));
        return raw;
    };

    for (const SlideIdEntry& entry : pres.getSlideReferences()) {
        std::string partName = pres.targetOf(entry.relId);
        // A slide id whose part is not in the package cannot be drawn: it is left out.
        if (partName.empty() || !pkg->hasPart(partName)) continue;
        SlideRec rec;
        rec.part = loadPart(*pkg, partName);
        rec.layout = layoutOf(rec.part->targetOfType("slideLayout"));
        if (pugi::xml_node ovr = child(child(rec.part->root(), "clrMapOvr"), "overrideClrMapping"))
            rec.clrMapOvr = parseColorMap(ovr);
        // SmartArt drawings that the slide's diagrams fall back on.
        for (const auto& r : rec.part->rels) {
            if (r.external || r.targetPart.empty()) continue;
            // ... and the VML drawing that holds the preview pictures of its embedded objects.
            // ... and its charts, drawn from their cached data.
            if (r.type.find("/diagramDrawing") == std::string::npos && !opc::isRelType(r.type, "vmlDrawing") &&
                !opc::isRelType(r.type, "chart"))
                continue;
            // Parts shared by several slides are parsed once. VML parts take the loader's path
            // that strips conditional tags before parsing.
            if (!m.extraParts.count(r.targetPart))
                m.extraParts.emplace(r.targetPart, loadPart(*pkg, r.targetPart, opc::isRelType(r.type, "vmlDrawing")));
            // A chart may carry the colours of the deck it was made in (a theme override).
            if (opc::isRelType(r.type, "chart"))
                for (const auto& cr : m.extraParts.at(r.targetPart)->rels)
                    if (!cr.external && !cr.targetPart.empty() && opc::isRelType(cr.type, "themeOverride") &&
                        !m.extraParts.count(cr.targetPart))
                        m.extraParts.emplace(cr.targetPart, loadPart(*pkg, cr.targetPart));
        }
        // A diagram's data part names its drawing through a relationship id of the slide.
        for (const auto& r : rec.part->rels) {
            if (r.external || r.targetPart.empty() || !opc::isRelType(r.type, "diagramData")) continue;
            // The first slide that yields a drawing for a data part settles it. Just the drawing's
            // name is kept, and the parsed data part is released at the end of this pass.
            if (m.diagramDrawings.count(r.targetPart)) continue;
            auto data = loadPart(*pkg, r.targetPart);
            pugi::xml_node ext = data->doc.find_node([](const pugi::xml_node& e) { return localName(e) == "dataModelExt"; });
            // The id in the data part is resolved against the slide's relationships, not the data
            // part's own. Without an extension element the id is empty, and no entry is made when
            // no target is found.
            std::string drawing = rec.part->target(ext.attribute("relId").value());
            if (!drawing.empty()) m.diagramDrawings.emplace(r.targetPart, drawing);
        }
        // Both lists grow together, and a skipped slide enters neither, so the index given to the
        // slide object matches its record. Of three ids whose second has no part, the remaining
        // two get indices 0 and 1.
        m.slides.push_back(std::move(rec));
        slides_.emplace_back(*this, slides_.size());
    }
}

}  // namespace corvasse::pptx
