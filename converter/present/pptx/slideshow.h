#pragma once
// The Office Open XML presentation model (ECMA-376 Part 1, PresentationML).
//
// XSLFSlideShow reads the presentation part only and is cheap to open; the information job
// and detection use it. XMLSlideShow is the full read-only model for drawing: it parses the
// slides and every shared part (layouts, masters, themes) once at load and is then shared by
// the worker threads.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "present/base/page_size.h"
#include "present/draw/model.h"
#include "present/opc/package.h"

namespace corvasse::pptx {

using opc::Package;

// Content types of a presentation's main part: presentation, slide show and template, each
// plain and macro-enabled.
inline constexpr std::array<std::string_view, 6> kPresentationMainContentTypes = {
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
    "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml",
    "application/vnd.ms-powerpoint.template.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
};
bool isPresentationMainContentType(std::string_view contentType);

struct SlideIdEntry {
    std::int64_t id = 0;  // 0 when the attribute is missing
    std::string relId;
};

class XSLFSlideShow {
public:
    // Finds the core document part and parses it. FormatError if there is none or it cannot
    // be parsed as a presentation.
    static std::unique_ptr<XSLFSlideShow> open(std::shared_ptr<const Package> pkg);

    // The sldIdLst entries in document order; empty if there is no sldIdLst.
    std::vector<SlideIdEntry> getSlideReferences() const;

    // The notes of one slide entry: nullopt when the slide has no notes part or the part holds
    // no notes slide; otherwise the texts of every paragraph of every text body of the notes
    // slide's shapes, in tree order. a:br gives "\n"; fields give nothing.
    std::optional<std::vector<std::string>> notesParagraphs(const SlideIdEntry& entry) const;

    const Package& package() const { return *pkg_; }
    std::shared_ptr<const Package> packagePtr() const { return pkg_; }
    const std::string& partName() const { return partName_; }
    const pugi::xml_document& document() const { return doc_; }
    pugi::xml_node presentation() const { return doc_.document_element(); }
    // The part that a relationship id of the presentation part points to; "" when the id is
    // unknown, external or outside the package.
    std::string targetOf(std::string_view relId) const;

private:
    XSLFSlideShow() = default;
    std::shared_ptr<const Package> pkg_;
    std::string partName_;
    pugi::xml_document doc_;
    std::vector<opc::Relationship> rels_;
};

class XMLSlideShow;
struct SlideData;

// One slide of a loaded presentation. Cheap to copy; the presentation owns what it points to.
class XSLFSlide {
public:
    XSLFSlide(const XMLSlideShow& show, std::size_t index) : show_(&show), index_(index) {}
    // The slide lowered into the draw model with every style resolved. Thread-safe.
    draw::Scene toScene() const;
    const std::string& partName() const;
    std::size_t index() const { return index_; }

private:
    const XMLSlideShow* show_;
    std::size_t index_;
};

class XMLSlideShow : public std::enable_shared_from_this<XMLSlideShow> {
public:
    // Opens the package at the path and loads the presentation.
    static std::shared_ptr<const XMLSlideShow> open(const std::string& absolutePath);
    static std::shared_ptr<const XMLSlideShow> open(std::shared_ptr<const Package> pkg);

    // sldSz cx, cy in EMU → points, truncated toward zero.
    PageSize getPageSize() const { return pageSize_; }
    const std::vector<XSLFSlide>& getSlides() const { return slides_; }
    // The slide list, sharing ownership of this presentation.
    std::shared_ptr<const std::vector<XSLFSlide>> slideList() const;

    ~XMLSlideShow();
    XMLSlideShow(const XMLSlideShow&) = delete;
    XMLSlideShow& operator=(const XMLSlideShow&) = delete;

    struct Model;  // everything parsed at load (slides, layouts, masters, themes, pictures)
    const Model& model() const { return *model_; }

private:
    XMLSlideShow();
    void load(std::shared_ptr<const Package> pkg);

    PageSize pageSize_;
    std::vector<XSLFSlide> slides_;
    std::unique_ptr<Model> model_;
};

// Size in EMU → points as the page size takes it (double division, truncation toward zero).
std::int32_t emuToPoints(std::int64_t emu);

}  // namespace corvasse::pptx
