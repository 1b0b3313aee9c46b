// Loading a presentation for drawing: every part that a slide needs is parsed here, once.
#include <charconv>

#include "present/base/errors.h"
#include "present/pptx/loaded.h"

namespace corvasse::pptx {

using opc::child;
using opc::localName;

namespace {

std::int32_t slideSizeAttr(const pugi::xml_node& sz, const char* name, std::int32_t fallback) {
    pugi::xml_attribute a = sz.attribute(name);
    if (!a) return fallback;
    std::string_view s = a.value();
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < INT32_MIN || v > INT32_MAX)
        throw FormatError(std::string("slide size ") + name + " \"" + std::string(s) + "\" is no 32-bit integer");
    return std::int32_t(v);
}

}  // namespace

void XMLSlideShow::load(std::shared_ptr<const Package> pkg) {
    model_->pkg = pkg;
    model_->presentation = XSLFSlideShow::open(pkg);
    const XSLFSlideShow& pres = *model_->presentation;

    // sldSz may be absent; the standard's default slide is 10 x 7.5 inches.
    pugi::xml_node sz = child(pres.presentation(), "sldSz");
    pageSize_.width = emuToPoints(slideSizeAttr(sz, "cx", 9144000));
    pageSize_.height = emuToPoints(slideSizeAttr(sz, "cy", 6858000));

    for (const SlideIdEntry& entry : pres.getSlideReferences()) {
        std::string partName = pres.targetOf(entry.relId);
        // A slide id whose part is not in the package cannot be drawn: it is left out.
        if (partName.empty() || !pkg->hasPart(partName)) continue;
        auto part = std::make_unique<XmlPart>();
        part->name = partName;
        part->doc = pkg->parsePart(partName);
        part->rels = pkg->relationships(partName);
        model_->slides.push_back(std::move(part));
        slides_.emplace_back(*this, slides_.size());
    }
}

}  // namespace corvasse::pptx
