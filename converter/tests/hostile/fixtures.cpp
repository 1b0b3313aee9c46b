/*
 * Builds whole presentation files in memory that are broken, self-referencing or far larger than
 * they look, and returns each as a byte string. Fixtures usually take a fresh sound deck, either
 * legacy binary or zipped XML, and spoil one aspect of it. The damage goes in at one of three
 * stages: in the builder's options or shapes before writing, in the document stream or package
 * parts before they are wrapped, or in the finished bytes. The functions share no mutable state,
 * so they can be called in any order. The patching helpers throw when their target is missing, so
 * a changed builder does not silently yield an undamaged file.
 */
#include "hostile/fixtures.h"

#include <zlib.h>

#include <map>
#include <stdexcept>

#include "hostile/pictures.h"
#include "hostile/zip_bomb.h"
#include "present/base/limits.h"
#include "support/ppt_builder.h"
#include "support/pptx_builder.h"

namespace corvasse::test::hostile {

namespace pb = corvasse::test::ppt_builder;
namespace xb = corvasse::pptx_builder;

namespace {

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::uint32_t get32(const std::string& s, std::size_t at) {
    // Checked first because the offsets often come from the file itself, such as a sector number
    // turned into a position.
    if (at + 4 > s.size()) throw std::runtime_error("fixture: read beyond the file");
    // Little-endian. Each char passes through uint8_t first, because a signed char of 0xFF would
    // widen to 0xFFFFFFFF and overwrite the higher bytes with ones.
    return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 16 | std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}
// Overwrites four bytes little-endian and never changes the length, so offsets stored elsewhere in
// the file still point at the same records.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    if (at + 4 > s.size()) throw std::runtime_error("fixture: write beyond the file");
    for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}
// Gives the first match only. A missing pattern throws, since patching at npos would otherwise
// damage an arbitrary place or none.
std::size_t find(const std::string& s, const std::string& what) {
    auto at = s.find(what);
    if (at == std::string::npos) throw std::runtime_error("fixture: pattern not found");
    return at;
}

// Reading the compound file that the builder wrote, just far enough to damage its chains.
struct Cfb {
    // The patches are made directly in this string, and the methods read it afresh on each call,
    // so a chain that has been altered is followed as altered. Work out the offsets needed before
    // closing a loop.
    std::string data;
    // The header stores the sector size as a power of two: a shift of 9 gives 512 bytes.
    std::size_t sector() const { return std::size_t(1) << (std::uint8_t(data[0x1E]) | std::uint8_t(data[0x1F]) << 8); }
    // The header takes up the space of one sector, hence the + 1: with 512-byte sectors, sector 0
    // starts at 512 and sector 3 at 2048.
    std::size_t sectorOffset(std::uint32_t s) const { return (s + 1) * sector(); }
    // Position of the FAT slot that holds the successor of sector s. With 512-byte sectors a FAT
    // sector has 128 slots, so sector 130 is slot 2 of the second FAT sector, whose number is read
    // at 0x4C + 4. Only the FAT sector list inside the header is consulted, which suits small
    // files and not ones whose list continues elsewhere.
    std::size_t fatEntry(std::uint32_t s) const {
        std::uint32_t perSector = std::uint32_t(sector() / 4);
        std::uint32_t fatSector = get32(data, 0x4C + 4 * (s / perSector));
        return sectorOffset(fatSector) + 4 * (s % perSector);
    }
    std::uint32_t next(std::uint32_t s) const { return get32(data, fatEntry(s)); }
    // Offset of the directory entry with the name, following the directory's chain.
    std::size_t entry(const std::string& name) const {
        // Directory names are stored as UTF-16LE; adding a zero byte after each character is
        // enough for ASCII names.
        std::string utf16;
        for (char c : name) {
            utf16 += c;
            utf16 += '\0';
        }
        std::uint32_t s = get32(data, 0x30);
        // Values from 0xFFFFFFFA up are markers such as end of chain, not sectors to visit. The
        // cap of 64 hops ends the search even if the directory chain has been made circular.
        for (int hops = 0; hops < 64 && s < 0xFFFFFFFA; ++hops, s = next(s))
            for (std::size_t e = 0; e < sector() / 128; ++e) {
                std::size_t at = sectorOffset(s) + e * 128;
                // Compares only the length of the wanted name, so an entry whose name merely
                // begins with it matches too, and the first in directory order wins.
                if (data.compare(at, utf16.size(), utf16) == 0) return at;
            }
        throw std::runtime_error("fixture: no directory entry " + name);
    }
    // The mini FAT is itself a chain of regular sectors, so its sectors are reached through next()
    // before the slot is indexed. With 128 slots per sector, mini sector 200 takes one hop and is
    // slot 72.
    std::size_t miniFatEntry(std::uint32_t mini) const {
        std::uint32_t s = get32(data, 0x3C);
        std::uint32_t perSector = std::uint32_t(sector() / 4);
        for (std::uint32_t i = 0; i < mini / perSector; ++i) s = next(s);
        return sectorOffset(s) + 4 * (mini % perSector);
    }
};

std::string legacyStreams(const pb::Deck& deck, const std::string& document) {
    // The Current User stream is taken from the deck as built and holds an offset into the
    // document stream. An edited document must therefore keep its length and the place of its
    // records, as put32 does.
    return str(pb::writeOle({{"Current User", deck.currentUserStream()}, {"PowerPoint Document", bytes(document)}}));
}

pb::Deck soundLegacyDeck() {
    pb::Deck d;
    // Slide ids 256 and 257 are taken here; the fixtures that append a slide to this deck use 258.
    d.addSlide(256).shape(pb::textShape("First slide", 0)).notes({"Notes of the first slide"});
    d.addSlide(257).shape(pb::textShape("Second slide", 1)).shape(pb::shape(1, 576, 576, 2880, 2160, {{0x0181, 0x0000FF}}));
    return d;
}

// Text shape, picture and notes in DrawingML.
std::string textSp(int id, const std::string& text) {
    // The text goes in without XML escaping. The entity fixtures rely on that: "&lol9;" and
    // "&secret;" must reach the parser as references, not as literal ampersands.
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
           "\" name=\"Text\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"914400\" y=\"914400\"/>"
           "<a:ext cx=\"4572000\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
           "<a:solidFill><a:srgbClr val=\"4472C4\"/></a:solidFill></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r>"
           "<a:rPr lang=\"en-US\" sz=\"2400\"/><a:t>" +
           text + "</a:t></a:r></a:p></p:txBody></p:sp>";
}
std::string picXml(int id, const std::string& relId) {
    return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) +
           "\" name=\"Picture\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" + relId +
           "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"914400\" y=\"2743200\"/>"
           "<a:ext cx=\"1828800\" cy=\"1828800\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
}
const char* const kImageRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

xb::Deck soundPackageDeck(const std::string& jpeg) {
    xb::Deck d;
    // Shape ids start at 2 because id 1 belongs to the root group of the shape tree, as in
    // kTreeStart.
    d.addSlide().shapes(textSp(2, "First slide")).notes({"Notes of the first slide"});
    d.addSlide().shapes(textSp(2, "Second slide"));
    auto& third = d.addSlide();
    // The relationship must exist before the shapes are written, as picXml embeds its id. The
    // target is relative to ppt/slides, so it names the same part that is added below as
    // ppt/media/image1.jpeg. packageTargetOutside depends on this being the third slide and on
    // this exact target.
    std::string rel = third.rel(kImageRel, "../media/image1.jpeg");
    third.part("ppt/media/image1.jpeg", jpeg).shapes(textSp(2, "Picture") + picXml(3, rel));
    return d;
}

std::string write(const std::map<std::string, std::string>& parts) {
    std::vector<xb::Entry> entries;
    // Put first explicitly, because the map's order would place names starting with a digit or a
    // capital letter ahead of the bracket.
    if (auto it = parts.find("[Content_Types].xml"); it != parts.end()) entries.push_back({it->first, it->second});
    for (const auto& [name, data] : parts)
        if (name != "[Content_Types].xml") entries.push_back({name, data});
    xb::TempDir dir;
    xb::writeZip(dir.file("p.pptx"), entries);
    // The bytes are read into the result before dir is destroyed at the end of the function.
    return xb::readFile(dir.file("p.pptx"));
}
std::string write(const xb::Deck& deck) { return write(deck.parts()); }

void replaceIn(std::map<std::string, std::string>& parts, const std::string& part, const std::string& from,
               const std::string& to) {
    // A part that is absent throws from at(), and absent text throws from find(). Only the first
    // occurrence is replaced.
    std::string& text = parts.at(part);
    text.replace(find(text, from), from.size(), to);
}

const std::string kNs =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// Leaves p:spTree open: whoever uses it must add the shapes and then close p:spTree, p:cSld and
// the root element.
const std::string kTreeStart =
    "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";

std::string laughs() {
    std::string dtd = "<!ENTITY lol \"lollollollollollollollollollol\">";
    for (int i = 1; i <= 9; ++i) {
        // Each level refers ten times to the one before: lol1 is 10 copies of the base text, lol2
        // is 100, and lol9 is 10^9, from a DTD of only ten short declarations.
        std::string prev = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
        dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) dtd += "&" + prev + ";";
        dtd += "\">";
    }
    return dtd;
}

}  // namespace

std::string legacyDeck() { return str(soundLegacyDeck().build()); }
std::string packageDeck() { return write(soundPackageDeck(jpegClaiming(16, 16, 16, 16))); }
// A length at or beyond the end returns the file unchanged, so callers need a length below
// file.size() to get a cut file.
std::string truncated(const std::string& file, std::size_t length) { return file.substr(0, length); }

std::string legacyRecordBeyondParent() {
    pb::Deck d = soundLegacyDeck();
    d.options.atomBeyondParent = true;
    return str(d.build());
}
std::string legacySlideBeyondStream() {
    pb::Deck d = soundLegacyDeck();
    d.options.slideBeyondStream = true;
    return str(d.build());
}
std::string legacyPersistCountBeyondRecord() {
    pb::Deck d = soundLegacyDeck();
    std::string doc = str(d.documentStream());
    // PersistDirectoryAtom header: recVer 0, recInstance 0, type 0x1772; its first entry follows.
    std::size_t at = find(doc, std::string("\x00\x00\x72\x17", 4));
    // The first entry packs a 12-bit count above a 20-bit persist id, so this claims 4095 offsets
    // starting at id 1. The record's own length is left as it was and covers far fewer.
    put32(doc, at + 8, (4095u << 20) | 1u);
    return legacyStreams(d, doc);
}
std::string legacyEditCycle() {
    pb::Deck d = soundLegacyDeck();
    d.options.editCycle = true;
    return str(d.build());
}
std::string legacyMasterCycle() {
    pb::Deck d = soundLegacyDeck();
    std::string doc = str(d.documentStream());
    // The master becomes a title master (a Slide record in the master list), whose SlideAtom's
    // masterIdRef (after geom and the placeholder types) then names the master itself.
    std::size_t at = find(doc, std::string("\x0F\x00\xF8\x03", 4));
    // Only the low byte of the type changes, turning 0x03F8 into 0x03EE.
    doc[at + 2] = char(0xEE);
    // Skips the container's header (8), the SlideAtom's header (8), then the geometry (4) and
    // eight placeholder bytes, 28 in all. This holds only while SlideAtom is the master's first
    // child.
    put32(doc, at + 8 + 8 + 12, 0x80000000u);
    return legacyStreams(d, doc);
}
std::string legacySectorLoop() {
    pb::Deck d = soundLegacyDeck();
    // Enough text that the stream lives in regular sectors.
    d.addSlide(258).shape(pb::textShape(std::string(4000, 'x'), 1));
    return str(pb::withSectorLoop(d.build(), "PowerPoint Document"));
}
std::string legacyDirectoryLoop() {
    Cfb f{legacyDeck()};
    std::uint32_t dir = get32(f.data, 0x30);
    // The first directory sector becomes its own successor, so a reader that waits for the end
    // marker never meets it.
    put32(f.data, f.fatEntry(dir), dir);
    return f.data;
}
std::string legacyMiniChainLoop() {
    pb::Deck d = soundLegacyDeck();
    Cfb f{str(d.build())};
    std::size_t e = f.entry("PowerPoint Document");
    // Streams below 4096 bytes live in the mini stream; above that the start sector would index
    // the regular FAT, and the patch below would hit an unrelated slot. The check catches a sound
    // deck that has outgrown the limit.
    if (get32(f.data, e + 120) >= 4096) throw std::runtime_error("fixture: stream is not in the mini stream");
    std::uint32_t first = get32(f.data, e + 116);
    std::uint32_t second = get32(f.data, f.miniFatEntry(first));
    // Closes the loop first, second, first. Both slots are looked up through the mini FAT, so the
    // stream must span at least two mini sectors, that is, more than 64 bytes.
    put32(f.data, f.miniFatEntry(second), first);
    return f.data;
}
std::string legacyHugePage() {
    pb::Deck d = soundLegacyDeck();
    // Legacy sizes are in units of 1/576 inch, 8 to a point, so this is 20000 by 20000 points, the
    // same page as in packageHugePage.
    d.options.slideWidth = d.options.slideHeight = 20000 * 8;
    return str(d.build());
}
std::string legacyNegativePage() {
    pb::Deck d = soundLegacyDeck();
    d.options.slideWidth = -5760;
    return str(d.build());
}
// A deck whose BStore holds 24 copies of an EMF blip (OfficeArtMetafileHeader: the declared size,
// bounds, size in EMUs, the deflated data's size, compressed, no filter) and a slide showing the
// first.
namespace {
std::string legacyWithMetafiles(std::uint32_t declared, const Bytes& deflated) {
    pb::Deck d = soundLegacyDeck();
    // These fields come to 34 bytes. The declared size is passed separately from the data, so it
    // can disagree with what the data really inflates to.
    const Bytes header = pb::cat({pb::u32(declared), pb::u32(0), pb::u32(0), pb::u32(100), pb::u32(100), pb::u32(12700),
                                  pb::u32(12700), pb::u32(std::uint32_t(deflated.size())), pb::u8(0), pb::u8(0xFE)});
    // The 16 identifier bytes match those in the store entry below, which wraps this blip.
    const Bytes blip = pb::atom(0xF01A, pb::cat({Bytes(16, 0x11), header, deflated}), 0x3D4);
    const Bytes bse = pb::atom(0xF007, pb::cat({pb::u8(2), pb::u8(2), Bytes(16, 0x11), pb::u16(0),
                                                pb::u32(std::uint32_t(blip.size())), pb::u32(1), pb::u32(0), pb::u8(0),
                                                pb::u8(0), pb::u8(0), pb::u8(0), blip}),
                               2, 2);
    // One copy stays under the per-picture limit, but 24 of just under 64 MiB add up to about 1.5
    // GiB, twice kRunAddressSpace. A reader that keeps all of them inflated at once runs out.
    d.options.blips.assign(24, bse);
    d.addSlide(258).shape(pb::shape(75, 0, 0, 2880, 2160, {{0x0104, 1}}));
    return str(d.build());
}
}  // namespace

std::string legacyMetafilesClaimHugeSizes() {
    // Just under the 64 MB the reader accepts; the data is an empty zlib stream.
    return legacyWithMetafiles((64u << 20) - 1, {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
}

std::string legacyMetafileBomb() {
    // Unlike the fixture above, the declared size is true here: the data really inflates to that
    // many bytes. Zeros deflate at roughly 1000 to 1, so each copy adds only some 65 KB to the
    // file.
    const Bytes zeros((64u << 20) - 1, 0);
    uLongf size = compressBound(uLong(zeros.size()));
    Bytes deflated(size);
    // A compression failure gives an empty string, not an exception as in the other helpers.
    if (compress2(deflated.data(), &size, zeros.data(), uLong(zeros.size()), 9) != Z_OK) return {};
    deflated.resize(size);
    return legacyWithMetafiles(std::uint32_t(zeros.size()), deflated);
}

std::string legacyNestedGroups(int depth) {
    // Built from the inside out in one pass: each level is a group container whose body is the
    // group's own shape record followed by the next level.
    Bytes empty = pb::groupShape({});
    // Drops the 8-byte header of an empty group and keeps its body, since each level gets a header
    // with its own length.
    std::string own(empty.begin() + 8, empty.end());
    std::string inner = str(pb::textShape("Deep inside", 1));
    std::vector<std::uint32_t> lengths(static_cast<std::size_t>(depth));
    std::uint64_t size = inner.size();
    // Lengths are known only from the inside out, while the bytes are written from the outside in.
    // With an inner shape of 100 bytes, an own record of 40 and a depth of 2, lengths[1] is 140
    // and lengths[0] is 188 (40 + 8 + 140), and the total is 196. Filling them in beforehand
    // avoids copying the inner levels again at every depth.
    for (int i = depth - 1; i >= 0; --i) {
        size += own.size();
        lengths[std::size_t(i)] = std::uint32_t(size);
        size += 8;
    }
    std::string groups;
    groups.reserve(std::size_t(size));
    for (int i = 0; i < depth; ++i) {
        std::string header = str(pb::cat({pb::u16(0x000F), pb::u16(0xF003), pb::u32(lengths[std::size_t(i)])}));
        groups += header + own;
    }
    groups += inner;
    pb::Deck d = soundLegacyDeck();
    d.addSlide(258).shape(bytes(groups));
    return str(d.build());
}
std::string legacyManySlides(int count) {
    pb::Deck d;
    for (int i = 0; i < count; ++i) d.addSlide(256 + i);
    return str(d.build());
}

std::string packageZipBomb() {
    // A slide of 1 GiB: beyond the part limit and beyond the memory that a run may use, so
    // reading it whole fails either way; 1 MB on disk.
    auto parts = soundPackageDeck(jpegClaiming(16, 16, 16, 16)).parts();
    return zipWithBomb(parts, "ppt/slides/slide1.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:sld " + kNs + "><p:cSld>" + kTreeStart,
                       1024, "</p:spTree></p:cSld></p:sld>");
}
std::string packageBombDeclaredSmall() {
    auto parts = soundPackageDeck(jpegClaiming(16, 16, 16, 16)).parts();
    // The same slide markup as in packageZipBomb, with the extra 4096 at the end as the only
    // difference; keep the two in step.
    return zipWithBomb(parts, "ppt/slides/slide1.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:sld " + kNs + "><p:cSld>" + kTreeStart,
                       1024, "</p:spTree></p:cSld></p:sld>", 4096);
}
std::string packageLyingSize() {
    xb::Deck d = soundPackageDeck(jpegClaiming(16, 16, 16, 16));
    xb::TempDir dir;
    d.write(dir.file("p.pptx"));
    // The patch works on a file on disk, so the deck is written out first and read back while dir
    // still exists.
    xb::patchDeclaredSize(dir.file("p.pptx"), "ppt/slides/slide1.xml", 100);
    return xb::readFile(dir.file("p.pptx"));
}
std::string packageBillionLaughs() {
    xb::Deck d = soundPackageDeck(jpegClaiming(16, 16, 16, 16));
    // The expansion is planted both in a slide and, below, in another slide's notes, so each of
    // these parts meets it when it is parsed.
    d.slide(0).xml("<?xml version=\"1.0\"?><!DOCTYPE p:sld [" + laughs() + "]><p:sld " + kNs + "><p:cSld>" + kTreeStart +
                   textSp(2, "&lol9;") + "</p:spTree></p:cSld></p:sld>");
    d.slide(1).notesXml("<?xml version=\"1.0\"?><!DOCTYPE p:notes [" + laughs() + "]><p:notes " + kNs + "><p:cSld>" +
                        kTreeStart + textSp(2, "&lol9;") + "</p:spTree></p:cSld></p:notes>");
    return write(d);
}
std::string packageExternalEntity(const std::string& secretPath) {
    xb::Deck d = soundPackageDeck(jpegClaiming(16, 16, 16, 16));
    d.slide(1).notesXml("<?xml version=\"1.0\"?><!DOCTYPE p:notes [<!ENTITY secret SYSTEM \"file://" + secretPath +
                        "\">]><p:notes " + kNs + "><p:cSld>" + kTreeStart + textSp(2, "before &secret; after") +
                        "</p:spTree></p:cSld></p:notes>");
    return write(d);
}
std::string packageHugePage() {
    xb::Deck d = soundPackageDeck(jpegClaiming(16, 16, 16, 16));
    // There are 12700 EMUs to a point, so each side is 20000 points. The ll suffix keeps the
    // product in 64 bits.
    d.slideSize(20000ll * 12700, 20000ll * 12700);
    return write(d);
}
std::string packageWidePage() {
    xb::Deck d = soundPackageDeck(jpegClaiming(16, 16, 16, 16));
    // One point high: the area is small, but the ratio of the sides is 20000 to 1.
    d.slideSize(20000ll * 12700, 12700);
    return write(d);
}
std::string packageWmfHugeRecord() {
    // Placeable header (key, handle, bounding box, units per inch, reserved, checksum), then
    // the standard header with mtMaxRecord of 2^30 words, then the end-of-file record.
    auto u16 = [](std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    auto u32 = [&](std::uint32_t v) { return u16(std::uint16_t(v & 0xFFFF)) + u16(std::uint16_t(v >> 16)); };
    std::string placeable = u32(0x9AC6CDD7) + u16(0) + u16(0) + u16(0) + u16(1000) + u16(1000) + u16(1440) + u32(0);
    std::uint16_t checksum = 0;
    // The checksum is the XOR of the ten 16-bit words before it, so it must be computed before it
    // is appended.
    for (std::size_t i = 0; i < placeable.size(); i += 2)
        checksum ^= std::uint16_t(std::uint8_t(placeable[i]) | std::uint8_t(placeable[i + 1]) << 8);
    placeable += u16(checksum);
    std::string records = u32(3) + u16(0x0000);
    // The header is 18 bytes and the single record 6, so the stated file size is a truthful 12
    // words. Only the largest-record field is false: 2^30 words is 2 GiB, while the real record
    // has 3 words.
    std::string header = u16(1) + u16(9) + u16(0x0300) + u32(std::uint32_t((18 + records.size()) / 2)) + u16(0) +
                         u32(0x40000000) + u16(0);
    std::string wmf = placeable + header + records;
    xb::Deck d;
    auto& slide = d.addSlide();
    std::string rel = slide.rel(kImageRel, "../media/image1.wmf");
    slide.part("ppt/media/image1.wmf", wmf, "image/x-wmf").shapes(textSp(2, "Metafile") + picXml(3, rel));
    return write(d);
}
// 60000 by 60000 is 3.6 billion pixels, so even one byte per pixel would exceed kRunAddressSpace.
std::string packageHugeJpeg() { return write(soundPackageDeck(jpegClaiming(16, 16, 60000, 60000))); }
std::string packageTargetOutside() {
    auto parts = soundPackageDeck(jpegClaiming(16, 16, 16, 16)).parts();
    // Targets resolve from the folder of the source part. From ppt, three steps up end two levels
    // above the package root; from ppt/slides below, four steps do the same.
    replaceIn(parts, "ppt/_rels/presentation.xml.rels", "Target=\"slides/slide1.xml\"",
              "Target=\"../../../outside/slides/slide1.xml\"");
    replaceIn(parts, "ppt/slides/_rels/slide3.xml.rels", "Target=\"../media/image1.jpeg\"",
              "Target=\"../../../../etc/passwd\"");
    return write(parts);
}
std::string packageExternalSlide() {
    auto parts = soundPackageDeck(jpegClaiming(16, 16, 16, 16)).parts();
    replaceIn(parts, "ppt/_rels/presentation.xml.rels", "Target=\"slides/slide1.xml\"",
              "Target=\"file:///etc/passwd\" TargetMode=\"External\"");
    return write(parts);
}
std::string packageRelationshipLoop() {
    auto parts = soundPackageDeck(jpegClaiming(16, 16, 16, 16)).parts();
    // Relative to ppt/slides, this makes the first slide its own layout.
    replaceIn(parts, "ppt/slides/_rels/slide1.xml.rels", "Target=\"../slideLayouts/slideLayout1.xml\"",
              "Target=\"slide1.xml\"");
    return write(parts);
}
std::string packageLayoutLoop() {
    auto parts = soundPackageDeck(jpegClaiming(16, 16, 16, 16)).parts();
    // The layout now names itself where its master should be, so walking up from a slide never
    // reaches a master.
    replaceIn(parts, "ppt/slideLayouts/_rels/slideLayout1.xml.rels", "Target=\"../slideMasters/slideMaster1.xml\"",
              "Target=\"slideLayout1.xml\"");
    return write(parts);
}
std::string packageNestedGroups(int depth) {
    std::string open =
        "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"9\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
    std::string shapes;
    shapes.reserve(std::size_t(depth) * (open.size() + 11) + 1000);
    for (int i = 0; i < depth; ++i) shapes += open;
    shapes += textSp(2, "Deep inside");
    for (int i = 0; i < depth; ++i) shapes += "</p:grpSp>";
    xb::Deck d = soundPackageDeck(jpegClaiming(16, 16, 16, 16));
    d.slide(1).shapes(shapes);
    return write(d);
}
std::string packageDeepXml(int depth) {
    std::string nest;
    nest.reserve(std::size_t(depth) * 9);
    for (int i = 0; i < depth; ++i) nest += "<a:x>";
    for (int i = 0; i < depth; ++i) nest += "</a:x>";
    xb::Deck d = soundPackageDeck(jpegClaiming(16, 16, 16, 16));
    // The nesting sits in an extension list and holds no shapes, so the depth weighs on XML
    // handling and not on groups, as it does in packageNestedGroups.
    d.slide(1).shapes(textSp(2, "Text") + "<p:extLst><p:ext uri=\"{0}\">" + nest + "</p:ext></p:extLst>");
    return write(d);
}
std::string packageManySlides(int count) {
    auto parts = soundPackageDeck(jpegClaiming(16, 16, 16, 16)).parts();
    std::string ids;
    // Slide ids differ, but every entry points to the same relationship, so the deck gains slides
    // without gaining slide parts.
    for (int i = 0; i < count; ++i) ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId100\"/>";
    std::string& pres = parts.at("ppt/presentation.xml");
    // 12 is the length of the opening tag, so the replacement covers just the old entries and
    // leaves both tags in place.
    std::size_t from = find(pres, "<p:sldIdLst>") + 12;
    std::size_t to = find(pres, "</p:sldIdLst>");
    pres.replace(from, to - from, ids);
    return write(parts);
}

}  // namespace corvasse::test::hostile
