#pragma once
// What XMLSlideShow parses at load, shared read-only by every slide and worker thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "present/draw/model.h"
#include "present/pptx/slideshow.h"

namespace corvasse::pptx {

// One parsed XML part with its relationships.
struct XmlPart {
    std::string name;
    pugi::xml_document doc;
    std::vector<opc::Relationship> rels;
    // The internal target part of a relationship id; "" when unknown, external or outside.
    std::string target(std::string_view relId) const;
    pugi::xml_node root() const { return doc.document_element(); }
};

struct XMLSlideShow::Model {
    std::shared_ptr<const Package> pkg;
    std::unique_ptr<XSLFSlideShow> presentation;
    std::vector<std::unique_ptr<XmlPart>> slides;  // in sldIdLst order, parallel to getSlides()
};

}  // namespace corvasse::pptx
