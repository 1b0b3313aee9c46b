#pragma once
// What XMLSlideShow parses at load, shared read-only by every slide and worker thread.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "present/draw/model.h"
#include "present/pptx/color.h"
#include "present/pptx/slideshow.h"

namespace corvasse::pptx {

// One parsed XML part with its relationships.
struct XmlPart {
    std::string name;
    pugi::xml_document doc;
    std::vector<opc::Relationship> rels;
    // The internal target part of a relationship id; "" when unknown, external or outside.
    std::string target(std::string_view relId) const;
    // The first internal target of a relationship type ("slideLayout"), "" if none.
    std::string targetOfType(std::string_view shortType) const;
    pugi::xml_node root() const { return doc.document_element(); }
};

struct Theme {
    std::unique_ptr<XmlPart> part;  // may be null: a master without theme
    ColorScheme scheme;
    std::string majorLatin = "Calibri", minorLatin = "Calibri", majorEa, minorEa, majorCs, minorCs;
    pugi::xml_node fillStyles, lineStyles, effectStyles, bgFillStyles;  // a:fmtScheme lists
};

// A placeholder of a layout or master, for inheritance by type and index.
struct Placeholder {
    std::string type;  // ST_PlaceholderType; "obj" when absent
    std::optional<std::int64_t> idx;
    pugi::xml_node shape;  // the p:sp
};

struct Master {
    std::unique_ptr<XmlPart> part;
    const Theme* theme = nullptr;
    ColorMap clrMap;
    std::vector<Placeholder> placeholders;
};

struct Layout {
    std::unique_ptr<XmlPart> part;
    const Master* master = nullptr;
    std::optional<ColorMap> clrMapOvr;
    bool showMasterSp = true;
    std::vector<Placeholder> placeholders;
};

struct SlideRec {
    std::unique_ptr<XmlPart> part;
    const Layout* layout = nullptr;  // may be null in a damaged package
    std::optional<ColorMap> clrMapOvr;
};

struct XMLSlideShow::Model {
    std::shared_ptr<const Package> pkg;
    std::unique_ptr<XSLFSlideShow> presentation;
    PageSize pageSize;
    std::vector<SlideRec> slides;  // in sldIdLst order, parallel to getSlides()
    std::map<std::string, std::unique_ptr<Layout>> layouts;
    std::map<std::string, std::unique_ptr<Master>> masters;
    std::map<std::string, std::unique_ptr<Theme>> themes;
    std::map<std::string, std::unique_ptr<XmlPart>> extraParts;  // table styles, diagram drawings, charts
    std::map<std::string, std::string> diagramDrawings;          // diagram data part → its drawing part
    pugi::xml_node defaultTextStyle;  // p:defaultTextStyle of the presentation part
    const XmlPart* tableStyles = nullptr;

    // Pictures are read once, on first use, and shared by every slide and thread.
    draw::PictureRef picture(const std::string& partName) const;
    const XmlPart* part(const std::string& partName) const;

    mutable std::mutex pictureMutex;
    mutable std::map<std::string, draw::PictureRef> pictures;
};

// Placeholders of a layout or master spTree (top level), by type and idx.
std::vector<Placeholder> collectPlaceholders(const pugi::xml_node& spTree);
// The placeholder of a layout or master that a shape's ph inherits from, or an empty node.
// forMaster: masters hold only title, body, dt, ftr and sldNum and match by type.
pugi::xml_node findPlaceholder(const std::vector<Placeholder>& list, const std::string& type,
                               std::optional<std::int64_t> idx, bool forMaster);
ColorMap parseColorMap(const pugi::xml_node& clrMap);

}  // namespace corvasse::pptx
