/*
 * Opens an OPC package (a ZIP archive) through libzip and gives out its parts as bytes, parsed XML
 * or relationship lists. open() and openMemory() finish with index(), which maps lower-cased names
 * to ZIP entries and then loads the content types by the same readPart() path that later reads
 * take. Relationships are read by deriving the .rels part name, parsing that part and resolving
 * each internal target against its source. mutex_ guards the libzip handle and the running total
 * totalRead_, while name lookups such as hasPart() take no lock. The free functions at the end
 * match XML names with or without regard to namespace prefixes.
 */
#include "present/opc/package.h"

#include <zip.h>

#include <algorithm>
#include <cstring>

#include "present/base/errors.h"

namespace corvasse::opc {

namespace {

// Folds ASCII letters only, so the bytes of a UTF-8 name above 0x7F pass through unchanged and the
// locale plays no part. Keys are folded both when stored and when looked up; a lookup that skipped
// this would miss.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Part names are URIs: "%20" in a relationship target names the ZIP item with a blank.
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string: a trailing "%2", or a "%" before something other
        // than two hex digits, is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            int h = hex(s[i + 1]), l = hex(s[i + 2]);
            if (h >= 0 && l >= 0) {
                out.push_back(char(h * 16 + l));
                // Skips the two digits; the loop's own ++i skips the "%". In "a%20b" the escape at
                // index 1 gives 2 * 16 + 0 = 32, a blank, and the walk goes on at index 4 with
                // "b".
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// "/ppt/slides/slide1.xml" or "ppt/slides/slide1.xml" → "ppt/slides/slide1.xml" (ZIP item form).
std::string_view withoutSlash(std::string_view name) {
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    return name;
}

// Counts levels of nodes below root, text included: for <a><b>x</b></a> the result is 3. The walk
// goes to first children, then siblings, and uses parent links in place of a stack. It stops one
// level past kMaxXmlDepth, so a larger result only means "too deep", not the true depth.
int depthOf(const pugi::xml_node& root) {
    // Iterative walk: a hostile document must not exhaust the stack here either.
    int depth = 0, maxDepth = 0;
    pugi::xml_node n = root.first_child();
    if (!n) return 0;
    depth = 1;
    maxDepth = 1;
    while (n) {
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            if (depth > maxDepth) maxDepth = depth;
            if (maxDepth > limits::kMaxXmlDepth) return maxDepth;
            continue;
        }
        // Climbs out of finished subtrees until a node has a sibling left to visit, taking one
        // level off per step. Arriving back at root means that everything has been seen.
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
            if (n == root) return maxDepth;
        }
        if (n) n = n.next_sibling();
    }
    return maxDepth;
}

}  // namespace

// RAII owner of a libzip archive handle.
class ZipArchive {
public:
    // Takes ownership of the handle, which is discarded when this object dies.
    explicit ZipArchive(zip_t* z) : z_(z) {}
    ~ZipArchive() {
        if (z_) zip_discard(z_);  // read-only: never write anything back
    }
    // A copy would discard the same handle a second time.
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    zip_t* get() const { return z_; }

private:
    zip_t* z_;
};

namespace {

// RAII owner of one open ZIP entry.
struct ZipFile {
    zip_file_t* f = nullptr;
    ~ZipFile() {
        if (f) zip_fclose(f);
    }
};

// Sorts libzip's codes into the converter's exceptions: trouble reaching the file, such as
// ZIP_ER_NOENT, becomes an IoError, lack of memory a bad_alloc, and whatever remains, such as
// ZIP_ER_NOZIP, a FormatError about the data itself.
[[noreturn]] void throwOpenError(int code, const std::string& where) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    // Copied into a string before zip_error_fini(), because the text belongs to err.
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    switch (code) {
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_NOENT:
    case ZIP_ER_SEEK:
    case ZIP_ER_MEMORY:
        if (code == ZIP_ER_MEMORY) throw std::bad_alloc();
        throw IoError("cannot open package " + where + ": " + text);
    default:
        throw FormatError("not a readable ZIP package " + where + ": " + text);
    }
}

}  // namespace

// Accepts the short name behind either of the two prefixes. Comparing the total length first makes
// this a full match, so "slide" does not match a type that ends in "slideLayout".
bool isRelType(std::string_view type, std::string_view shortName) {
    auto matches = [&](std::string_view prefix) {
        return type.size() == prefix.size() + shortName.size() && type.substr(0, prefix.size()) == prefix &&
               type.substr(prefix.size()) == shortName;
    };
    return matches(kRelTypePrefix) || matches(kStrictRelTypePrefix);
}

std::shared_ptr<const Package> Package::open(const std::string& path, ReadLimits limits) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) throwOpenError(code, "\"" + path + "\"");
    std::shared_ptr<Package> p(new Package(std::make_unique<ZipArchive>(z), {}, limits));
    // Runs once p owns the handle, so an exception from indexing still closes the archive.
    p->index();
    return p;
}

std::shared_ptr<const Package> Package::openMemory(Bytes data, ReadLimits limits) {
    // The buffer moves into the package first, so libzip's view of it stays valid.
    std::shared_ptr<Package> p(new Package(nullptr, std::move(data), limits));
    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the buffer: memory_ keeps ownership and must stay unchanged
    // for as long as the archive is open.
    zip_source_t* src = zip_source_buffer_create(p->memory_.data(), p->memory_.size(), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        throw std::bad_alloc();
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) {
        int code = zip_error_code_zip(&err);
        zip_error_fini(&err);
        // zip_open_from_source() takes over the source only on success; after a failure it still
        // has to be freed here.
        zip_source_free(src);
        throwOpenError(code, "in memory");
    }
    zip_error_fini(&err);
    p->zip_ = std::make_unique<ZipArchive>(z);
    p->index();
    return p;
}

// Only stores its arguments. zip may be null, as openMemory() sets it later, but zip_ must be set
// before index() runs.
Package::Package(std::unique_ptr<ZipArchive> zip, Bytes memory, ReadLimits limits)
    : memory_(std::move(memory)), zip_(std::move(zip)), limits_(limits) {}

// Defined where ZipArchive is a complete type, which the unique_ptr needs in order to delete it.
Package::~Package() = default;

// The order matters: entries_ must be filled before the content types part can be found and read
// through it. That read also counts towards the package's byte budget.
void Package::index() {
    zip_int64_t n = zip_get_num_entries(zip_->get(), 0);
    if (n < 0) throw FormatError("cannot list the entries of the package");
    if (std::uint64_t(n) > limits::kMaxZipEntries)
        throw LimitExceeded("package has " + std::to_string(n) + " entries, more than kMaxZipEntries");
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(zip_->get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!name) continue;
        std::string_view nv = name;
        if (nv.empty() || nv.back() == '/') continue;  // folder entries are no parts
        // emplace() does not overwrite: if "A.xml" and "a.xml" are both in the archive, they fold
        // to one key and the first keeps its index.
        entries_.emplace(lower(withoutSlash(nv)), std::uint64_t(i));
    }

    if (!hasPart("/[Content_Types].xml"))
        throw FormatError("package has no content types part [Content_Types].xml");
    pugi::xml_document types = parsePart("/[Content_Types].xml");
    pugi::xml_node root = types.document_element();
    if (localName(root) != "Types") throw FormatError("[Content_Types].xml has no Types element");
    for (pugi::xml_node n : root.children()) {
        auto ln = localName(n);
        if (ln == "Default") {
            // A missing attribute reads as an empty string in pugixml, so such an element is
            // skipped by the check below.
            std::string ext = lower(n.attribute("Extension").value());
            if (!ext.empty()) defaults_.emplace(ext, n.attribute("ContentType").value());
        } else if (ln == "Override") {
            // Stored in the same form as the keys of entries_: "/ppt/Presentation.xml" becomes
            // "ppt/presentation.xml".
            std::string part = lower(withoutSlash(n.attribute("PartName").value()));
            if (!part.empty()) overrides_.emplace(part, n.attribute("ContentType").value());
        }
    }
}

// Tries the name as given before its decoded form, so an item whose ZIP name really contains "%20"
// wins over one with a blank. "/ppt/My%20Pic.png" is looked up as "ppt/my%20pic.png", then as
// "ppt/my pic.png".
std::optional<std::uint64_t> Package::entryIndex(std::string_view partName) const {
    std::string key = lower(withoutSlash(partName));
    if (key.empty()) return std::nullopt;
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;
    std::string decoded = percentDecode(key);
    if (decoded != key) {
        it = entries_.find(decoded);
        if (it != entries_.end()) return it->second;
    }
    return std::nullopt;
}

// An Override for the exact part goes before the Default for its extension. The part itself need
// not exist; the answer comes from the declarations alone.
std::optional<std::string> Package::contentType(std::string_view partName) const {
    std::string key = lower(withoutSlash(partName));
    if (auto it = overrides_.find(key); it != overrides_.end()) return it->second;
    if (auto it = overrides_.find(percentDecode(key)); it != overrides_.end()) return it->second;
    auto slash = key.rfind('/');
    auto dot = key.rfind('.');
    // A dot before the last slash belongs to a folder: in "ppt/v1.2/data" the dot is at 6 and the
    // slash at 8, so there is no extension. "_rels/.rels" does have one, "rels".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    if (auto it = defaults_.find(key.substr(dot + 1)); it != defaults_.end()) return it->second;
    return std::nullopt;
}

bool Package::hasPart(std::string_view partName) const { return entryIndex(partName).has_value(); }

// The keys have lost their case, so the names are fetched again from the archive, which is why the
// lock is needed.
std::vector<std::string> Package::partNames() const {
    std::vector<std::string> names;
    std::lock_guard lock(mutex_);
    for (const auto& [key, idx] : entries_) {
        const char* name = zip_get_name(zip_->get(), idx, ZIP_FL_ENC_GUESS);
        if (name) names.push_back("/" + std::string(withoutSlash(name)));
    }
    return names;
}

Bytes Package::readPart(std::string_view partName) const {
    auto idx = entryIndex(partName);
    if (!idx) throw MissingObject("package has no part " + std::string(partName));
    const std::string name(partName);

    // Held until the part is fully inflated, since the handle and totalRead_ are shared;
    // concurrent readers therefore take turns.
    std::lock_guard lock(mutex_);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_->get(), *idx, 0, &st) != 0)
        throw FormatError("cannot read the ZIP entry of part " + name);
    // The smaller of the part limit and what is left for the package. With a part limit of 40, a
    // package limit of 100 and 80 already read, the budget is 20. The inner min keeps the unsigned
    // subtraction from wrapping if the total is ever above the limit.
    std::uint64_t budget = std::min(limits_.maxPartBytes, limits_.maxPackageBytes - std::min(totalRead_, limits_.maxPackageBytes));
    // A declared size beyond the limits fails before anything is inflated.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limits_.maxPartBytes)
        throw LimitExceeded("part " + name + " declares " + std::to_string(st.size) + " bytes, more than kMaxPartBytes");
    if ((st.valid & ZIP_STAT_SIZE) && st.size > budget)
        throw LimitExceeded("part " + name + " exceeds kMaxPackageBytes for the whole package");
    // Checked before the entry is opened, so that encryption is reported as such and not as a
    // FormatError from a failed open.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw EncryptedDocument("part " + name + " is encrypted");

    ZipFile file;
    file.f = zip_fopen_index(zip_->get(), *idx, 0);
    if (!file.f) {
        zip_error_t* err = zip_get_error(zip_->get());
        throw FormatError("cannot open part " + name + ": " + zip_error_strerror(err));
    }
    Bytes out;
    // The checks above have already held the declared size to the budget, so this cannot reserve
    // more than that.
    if (st.valid & ZIP_STAT_SIZE) out.reserve(std::size_t(st.size));
    // The declared size may lie: count what really comes out of the inflater.
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        zip_int64_t got = zip_fread(file.f, chunk, sizeof chunk);
        if (got < 0) {
            zip_error_t* err = zip_file_get_error(file.f);
            throw FormatError("cannot read part " + name + ": " + zip_error_strerror(err));
        }
        if (got == 0) break;
        // Tested before the chunk is appended, so out never grows past the budget. With a budget
        // of 100000, the first 65536 bytes fit and a second full chunk would make 131072, which
        // throws.
        if (out.size() + std::uint64_t(got) > budget) {
            // The bytes kept so far are charged even though the part fails, so repeated attempts
            // also use up the package budget.
            totalRead_ += out.size();
            if (out.size() + std::uint64_t(got) > limits_.maxPartBytes)
                throw LimitExceeded("part " + name + " inflates beyond kMaxPartBytes");
            throw LimitExceeded("part " + name + " exceeds kMaxPackageBytes for the whole package");
        }
        out.insert(out.end(), chunk, chunk + got);
    }
    totalRead_ += out.size();
    return out;
}

pugi::xml_document Package::parseXml(const Bytes& data, std::string_view name) {
    pugi::xml_document doc;
    // Default parsing keeps DTDs unprocessed and expands no entity but the predefined ones.
    // A run's text of blanks alone (<a:t> </a:t>) is content, so keep lone whitespace text.
    pugi::xml_parse_result res =
        doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!res)
        throw FormatError("malformed XML in " + std::string(name) + " at offset " + std::to_string(res.offset) +
                          ": " + res.description());
    if (!doc.document_element()) throw FormatError("no root element in " + std::string(name));
    // depthOf() may stop early, but only once past the limit, so this comparison still holds.
    if (depthOf(doc) > limits::kMaxXmlDepth)
        throw LimitExceeded("XML in " + std::string(name) + " nests deeper than kMaxXmlDepth");
    return doc;
}

pugi::xml_document Package::parsePart(std::string_view partName) const {
    // readPart() has released the lock by the time parsing starts. load_buffer() copies its input,
    // so the temporary bytes may go once the document is built.
    return parseXml(readPart(partName), partName);
}

// "/ppt/slides/slide1.xml" gives "/ppt/slides/_rels/slide1.xml.rels"; the package itself, as "/"
// or an empty name, gives "/_rels/.rels".
std::string Package::relationshipsPartName(std::string_view sourcePart) {
    std::string_view s = withoutSlash(sourcePart);
    if (s.empty()) return "/_rels/.rels";
    auto slash = s.rfind('/');
    std::string dir = slash == std::string_view::npos ? "" : std::string(s.substr(0, slash + 1));
    std::string file(slash == std::string_view::npos ? s : s.substr(slash + 1));
    return "/" + dir + "_rels/" + file + ".rels";
}

// Gives an absolute part name, "/" when no segment is left, or an empty string when the target
// climbs out of the package. Whether such a part exists is not checked.
std::string Package::resolve(std::string_view sourcePart, std::string_view target) {
    // Fragments and queries address inside a part, not another part.
    auto cut = target.find_first_of("#?");
    if (cut != std::string_view::npos) target = target.substr(0, cut);
    std::string path;
    if (!target.empty() && target.front() == '/') {
        path = std::string(target);
    } else {
        std::string_view s = sourcePart;
        auto slash = s.rfind('/');
        path = (slash == std::string_view::npos ? std::string("/") : std::string(s.substr(0, slash + 1)));
        path += target;
    }
    // From "/ppt/slides/slide1.xml", the target "../media/image1.png" makes the path
    // "/ppt/slides/../media/image1.png"; ".." removes "slides", leaving "/ppt/media/image1.png".
    std::vector<std::string> segs;
    std::size_t i = 0;
    while (i <= path.size()) {
        auto j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string seg = path.substr(i, j - i);
        if (seg == "..") {
            if (segs.empty()) return "";  // above the root: outside the package
            segs.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segs.push_back(std::move(seg));
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& seg : segs) out += "/" + seg;
    return out.empty() ? "/" : out;
}

// No .rels part means no relationships and is not an error. Each call reads and parses the part
// anew, so its bytes count against the package budget every time.
std::vector<Relationship> Package::relationships(std::string_view sourcePart) const {
    std::string relsName = relationshipsPartName(sourcePart);
    std::vector<Relationship> rels;
    if (!hasPart(relsName)) return rels;
    pugi::xml_document doc = parsePart(relsName);
    pugi::xml_node root = doc.document_element();
    if (localName(root) != "Relationships") throw FormatError(relsName + " has no Relationships element");
    std::string source = withoutSlash(sourcePart).empty() ? "/" : "/" + std::string(withoutSlash(sourcePart));
    for (pugi::xml_node n : root.children()) {
        if (localName(n) != "Relationship") continue;
        Relationship r;
        r.id = n.attribute("Id").value();
        r.type = n.attribute("Type").value();
        r.target = n.attribute("Target").value();
        std::string mode = n.attribute("TargetMode").value();
        r.external = mode == "External";
        if (!r.external) r.targetPart = resolve(source, r.target);
        // The package root is not a part. Clearing it leaves an empty targetPart as the one sign
        // for external targets, targets outside the package and the root.
        if (r.targetPart == "/") r.targetPart.clear();
        rels.push_back(std::move(r));
    }
    return rels;
}

// Compares the full type string, unlike isRelType(), so a caller that wants both prefixes must ask
// for each.
std::vector<Relationship> Package::relationshipsOfType(std::string_view sourcePart, std::string_view type) const {
    std::vector<Relationship> out;
    for (auto& r : relationships(sourcePart))
        if (r.type == type) out.push_back(std::move(r));
    return out;
}

// Keeps file order and may return none or several; choosing among them is left to the caller.
std::vector<Relationship> Package::coreDocumentRelationships() const {
    std::vector<Relationship> out;
    for (auto& r : relationships("/"))
        if (r.type == kCoreDocumentRelType || r.type == kStrictCoreDocumentRelType) out.push_back(std::move(r));
    return out;
}

// "p:sld" gives "sld", and null gives an empty view. The result points into the argument and must
// not outlive it.
std::string_view localName(const char* qualified) {
    std::string_view q = qualified ? qualified : "";
    auto colon = q.find(':');
    return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

// Looks at direct children only and returns the first match, or an empty node. The type check
// passes over processing instructions, which also carry names.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view local) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && localName(n) == local) return n;
    return {};
}

// Compares the whole name, so "id" does not find "r:id"; relAttr() is for that.
pugi::xml_attribute attr(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::string_view(a.name()) == local) return a;
    return {};
}

pugi::xml_attribute relAttr(const pugi::xml_node& node, std::string_view local) {
    // Prefixed attributes of DrawingML and PresentationML elements are the relationship
    // references (r:id, r:embed, r:link); the prefix itself varies between writers.
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view q = a.name();
        auto colon = q.find(':');
        // Plain attributes are skipped: in <p:sldId id="256" r:id="rId2"> the name "id" finds
        // "rId2" here, while attr() finds "256".
        if (colon == std::string_view::npos) continue;
        std::string_view prefix = q.substr(0, colon);
        // Without this, a declaration such as xmlns:r would be taken for a reference named "r".
        if (prefix == "xmlns" || prefix == "xml" || prefix == "mc") continue;
        if (q.substr(colon + 1) == local) return a;
    }
    return {};
}

}  // namespace corvasse::opc
