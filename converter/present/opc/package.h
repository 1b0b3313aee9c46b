#pragma once
// Read-only access to an Office Open XML package (ECMA-376 Part 2, Open Packaging Conventions):
// parts inside a ZIP archive, their content types and their relationships. The package is
// never written.
//
// Thread-safety: every const operation may be called from several threads at once; the ZIP
// handle is used under a lock.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "present/base/bytes.h"
#include "present/base/limits.h"

namespace corvasse::opc {

// Relationship types of the core document part, as transitional and strict packages name them.
inline constexpr std::string_view kCoreDocumentRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kStrictCoreDocumentRelType =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";

// Prefixes of the part relationship types (slide, slideLayout, image, ...) in both conformance classes.
inline constexpr std::string_view kRelTypePrefix = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr std::string_view kStrictRelTypePrefix = "http://purl.oclc.org/ooxml/officeDocument/relationships/";

struct Relationship {
    std::string id, type, target;
    bool external = false;
    // Resolved absolute part name for internal targets; empty for external targets and for
    // targets that point outside the package.
    std::string targetPart;
};

// True when type is kRelTypePrefix + shortName or kStrictRelTypePrefix + shortName ("slide", "image").
bool isRelType(std::string_view type, std::string_view shortName);

// Limits on decompressed data; the defaults are the converter's hard limits.
struct ReadLimits {
    std::uint64_t maxPartBytes = limits::kMaxPartBytes;
    std::uint64_t maxPackageBytes = limits::kMaxPackageBytes;
};

class ZipArchive;

class Package {
public:
    // IoError if the file cannot be opened; FormatError if it is no ZIP archive, is damaged or
    // has no content types part.
    static std::shared_ptr<const Package> open(const std::string& path, ReadLimits limits = {});
    // A package held in memory (for example inside an OLE2 "Package" stream).
    static std::shared_ptr<const Package> openMemory(Bytes data, ReadLimits limits = {});

    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // From [Content_Types].xml: an Override for the part, else the Default for its extension.
    // Part names and extensions compare without regard to ASCII letter case.
    std::optional<std::string> contentType(std::string_view partName) const;
    bool hasPart(std::string_view partName) const;
    // The part's bytes. MissingObject if absent; LimitExceeded beyond the read limits.
    Bytes readPart(std::string_view partName) const;
    // The part parsed as XML. FormatError on malformed XML; LimitExceeded on nesting deeper
    // than limits::kMaxXmlDepth. No DTD processing, no external entities.
    pugi::xml_document parsePart(std::string_view partName) const;
    // "/" gives the package relationships; a part's come from its _rels/NAME.rels; none = empty.
    std::vector<Relationship> relationships(std::string_view sourcePart) const;
    std::vector<Relationship> relationshipsOfType(std::string_view sourcePart, std::string_view type) const;
    // The package relationships of either core-document type, in document order.
    std::vector<Relationship> coreDocumentRelationships() const;
    // Names of all parts (absolute, as stored in the archive, with a leading "/").
    std::vector<std::string> partNames() const;

    // The target resolved against the source part as an absolute part name ("/ppt/slides/slide1.xml").
    // Returns "" when ".." climbs above the package root: such a target lies outside the package.
    static std::string resolve(std::string_view sourcePart, std::string_view target);
    // The relationships part of a source part: "/" → "/_rels/.rels", "/a/b.xml" → "/a/_rels/b.xml.rels".
    static std::string relationshipsPartName(std::string_view sourcePart);

    // Parses XML text with the package's rules (see parsePart); name is for messages.
    static pugi::xml_document parseXml(const Bytes& data, std::string_view name);

private:
    Package(std::unique_ptr<ZipArchive> zip, Bytes memory, ReadLimits limits);
    void index();
    std::optional<std::uint64_t> entryIndex(std::string_view partName) const;

    Bytes memory_;  // the archive itself when opened from memory; libzip reads it in place
    std::unique_ptr<ZipArchive> zip_;
    ReadLimits limits_;
    mutable std::mutex mutex_;
    mutable std::uint64_t totalRead_ = 0;            // under mutex_
    std::map<std::string, std::uint64_t> entries_;   // lower-case part name → ZIP index
    std::map<std::string, std::string> defaults_;    // lower-case extension → content type
    std::map<std::string, std::string> overrides_;   // lower-case part name → content type
};

// The local name of an element or attribute: "p:sldId" → "sldId".
std::string_view localName(const char* qualified);
inline std::string_view localName(const pugi::xml_node& n) { return localName(n.name()); }
// The first child element with the given local name (any prefix).
pugi::xml_node child(const pugi::xml_node& parent, std::string_view local);
// The attribute with the given local name (any prefix); "r:id" and "id" are told apart by
// passing the qualified name where the prefix matters (see attrNs).
pugi::xml_attribute attr(const pugi::xml_node& node, std::string_view local);
// An attribute whose namespace is the relationships namespace (transitional or strict), by local name.
pugi::xml_attribute relAttr(const pugi::xml_node& node, std::string_view local);

}  // namespace corvasse::opc
