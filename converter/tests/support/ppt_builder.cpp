/*
 * Assembles binary PowerPoint files from nested little-endian records and wraps them in a compound
 * file through libgsf. Shape helpers return finished byte blocks, which drawing gathers for a
 * slide, notes page or master. Deck::buildStream appends the records, notes the offset of each
 * persisted object, then writes the directory and the user edit that lead a reader back to them.
 * currentUserStream runs buildStream again to learn where the newest edit lies, so two runs over
 * the same deck must lay out records identically. Options damage chosen links or lengths to
 * produce faulty input.
 */
#include "support/ppt_builder.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace corvasse::test::ppt_builder {

namespace {
// Shared by every deck in the process, so two runs of buildStream give different shape ids. Each
// id takes four bytes whatever its value, which keeps the offsets of both runs equal.
std::atomic<std::uint32_t> nextSpid{1025};

void put(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
}  // namespace

Bytes u8(std::uint8_t v) { return Bytes{v}; }
// Low byte first: 0x1234 becomes 34 12.
Bytes u16(std::uint16_t v) { return Bytes{std::uint8_t(v), std::uint8_t(v >> 8)}; }
Bytes u32(std::uint32_t v) {
    return Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
Bytes i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }

// Converts UTF-8 to little-endian UTF-16 with no byte order mark and no terminator, so record
// lengths cover the characters alone.
Bytes utf16(const std::string& s) {
    Bytes out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp;
        int n;
        // The lead byte gives the sequence length: 110xxxxx is two bytes, 1110xxxx three, and
        // whatever is left is read as four, so the input must be valid UTF-8.
        if (c < 0x80) cp = c, n = 1;
        else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
        else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
        else cp = c & 0x07, n = 4;
        // Each continuation byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9. The size check
        // stops a cut-off sequence from reading past the end.
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += n;
        // Code points above the 16-bit range need a surrogate pair. U+1F600 leaves 0xF600, which
        // splits into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(out, u16(std::uint16_t(0xD800 + (cp >> 10))));
            put(out, u16(std::uint16_t(0xDC00 + (cp & 0x3FF))));
        } else {
            put(out, u16(std::uint16_t(cp)));
        }
    }
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) { return cat(std::vector<Bytes>(parts)); }
Bytes cat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) put(out, p);
    return out;
}

// Writes the eight-byte header and then the body. The first word holds the version in its low 4
// bits and the instance in the upper 12, so instance 1 with version 2 gives 0x0012, and an
// instance above 0xFFF would lose bits. The length excludes the header.
Bytes atom(std::uint16_t type, const Bytes& body, std::uint16_t instance, std::uint8_t version) {
    return cat({u16(std::uint16_t((instance << 4) | (version & 0xF))), u16(type), u32(std::uint32_t(body.size())), body});
}

// Version 0xF marks a record whose body is a sequence of child records.
Bytes container(std::uint16_t type, const std::vector<Bytes>& children, std::uint16_t instance) {
    return atom(type, cat(children), instance, 0xF);
}

// Offset is where the record's header starts; the length sits four bytes in, after the version
// word and the type. The bytes are overwritten in place, so nothing after them moves.
void patchLength(Bytes& data, std::size_t offset, std::uint32_t len) {
    Bytes l = u32(len);
    std::copy(l.begin(), l.end(), data.begin() + std::ptrdiff_t(offset + 4));
}

// --- Shapes ---------------------------------------------------------------------------------

namespace {
// The shape type travels in the header's instance field, not in the body. Each call uses up one
// shape id.
Bytes fsp(int shapeType, std::uint32_t flags) {
    return atom(0xF00A, cat({u32(nextSpid++), u32(flags)}), std::uint16_t(shapeType), 2);
}
Bytes anchor(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    // The stored order is top, left, right, bottom, unlike the parameters. Each value is cut to 16
    // bits, so coordinates must fit a signed 16-bit number.
    return atom(0xF010, cat({u16(std::uint16_t(t)), u16(std::uint16_t(l)), u16(std::uint16_t(r)), u16(std::uint16_t(b))}));
}
// Each property takes six bytes, and a reader gets their number from the instance field: two
// properties give instance 2 and length 12.
Bytes fopt(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& props) {
    Bytes body;
    for (auto [id, v] : props) put(body, cat({u16(id), u32(v)}));
    return atom(0xF00B, body, std::uint16_t(props.size()), 3);
}
Bytes textRecords(const std::string& text, int textType, bool bytes) {
    Bytes header = atom(0x0F9F, u32(std::uint32_t(textType)));
    if (bytes) {
        Bytes latin;
        Bytes w = utf16(text);
        // Keeps the low byte of each UTF-16 unit, so this form suits text up to U+00FF: E9 00
        // becomes E9.
        for (std::size_t i = 0; i + 1 < w.size(); i += 2) latin.push_back(w[i]);
        return cat({header, atom(0x0FA8, latin)});
    }
    return cat({header, atom(0x0FA0, utf16(text))});
}
}  // namespace

Bytes textShape(const std::string& text, int textType, bool bytes) {
    return container(0xF004, {fsp(202, 0xA00), anchor(0, 0, 576, 576), container(0xF00D, {textRecords(text, textType, bytes)})});
}

// Empty props or clientData leave their record out altogether instead of writing an empty one.
// Records in more are appended unchanged at the end.
Bytes shape(int shapeType, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
            const std::vector<std::pair<std::uint16_t, std::uint32_t>>& props, const std::vector<Bytes>& clientData,
            const std::vector<Bytes>& more) {
    std::vector<Bytes> parts{fsp(shapeType, 0xA00)};
    if (!props.empty()) parts.push_back(fopt(props));
    parts.push_back(anchor(left, top, right, bottom));
    if (!clientData.empty()) parts.push_back(container(0xF011, clientData));
    for (const Bytes& m : more) parts.push_back(m);
    return container(0xF004, parts);
}

Bytes movieShape(std::optional<std::int32_t> exObjId, int shapeType, int action) {
    std::vector<Bytes> data;
    // Without an id the object reference is missing while the action record below stays, which
    // gives a movie-like shape that refers to no object.
    if (exObjId) data.push_back(atom(0x0BC1, i32(*exObjId)));
    // InteractiveInfoAtom: soundIdRef, exHyperlinkIdRef, action, oleVerb, jump, flags, hyperlinkType, 3 unused.
    Bytes info = cat({u32(0), u32(0), u8(std::uint8_t(action)), u8(0), u8(0), u8(0), u8(0), u8(0), u8(0), u8(0)});
    data.push_back(container(0x0FF2, {atom(0x0FF3, info)}));
    return shape(shapeType, 100, 100, 400, 300, {{0x0104, 1}}, data);
}

Bytes groupShape(const std::vector<Bytes>& children) {
    // The first child describes the group itself and the real members follow. Its coordinate
    // rectangle and its anchor are the same square, so member coordinates need no scaling.
    std::vector<Bytes> parts{container(0xF004, {atom(0xF009, cat({i32(0), i32(0), i32(576), i32(576)}), 0, 1),
                                                fsp(0, 0xA01), anchor(0, 0, 576, 576)})};
    for (const Bytes& c : children) parts.push_back(c);
    return container(0xF003, parts);
}

Bytes drawing(const std::vector<Bytes>& shapes, const std::optional<Bytes>& background) {
    // The top-level group also begins with a shape for itself, which is why the count below is one
    // more than the shapes passed in.
    std::vector<Bytes> group{container(0xF004, {atom(0xF009, Bytes(16, 0), 0, 1), fsp(0, 0x5)})};
    for (const Bytes& s : shapes) group.push_back(s);
    Bytes fdg = atom(0xF008, cat({u32(std::uint32_t(shapes.size() + 1)), u32(nextSpid)}), 1);
    std::vector<Bytes> dg{fdg, container(0xF003, group)};
    // The background is a sibling of the shape group, not a member of it.
    if (background) dg.push_back(*background);
    return container(0x040C, {container(0xF002, dg)});
}

Bytes backgroundShape(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& props) {
    // Unlike shape, this writes no anchor, and it writes the property record even when props is
    // empty.
    return container(0xF004, {fsp(1, 0xC00), fopt(props)});
}

Bytes placeholderShape(int placeholderType, const std::string& text, int textType, int shapeType) {
    Bytes ph = atom(0x0BC3, cat({i32(0), u8(std::uint8_t(placeholderType)), u8(0), u16(0)}));
    return container(0xF004, {fsp(shapeType, 0xA00), anchor(0, 0, 576, 576), container(0xF011, {ph}),
                              container(0xF00D, {textRecords(text, textType, false)})});
}

Bytes colorScheme(const std::vector<std::uint32_t>& colours) {
    std::vector<Bytes> parts;
    // A colour goes out low byte first, so red must be in the low byte: 0x000000FF is stored as FF
    // 00 00 00.
    for (std::uint32_t c : colours) parts.push_back(u32(c));
    return atom(0x07F0, cat(parts), 1);
}

Bytes textMasterStyle(int textType, std::uint16_t fontSize) {
    // Describes a single indent level. Text types from 5 up carry an extra level number before the
    // formats, which makes the body 14 bytes instead of 12.
    std::vector<Bytes> parts{u16(1)};
    if (textType >= 5) parts.push_back(u16(0));
    parts.push_back(u32(0));        // paragraph format: nothing set
    parts.push_back(u32(0x20000));  // character format: size
    parts.push_back(u16(fontSize));
    return atom(0x0FA3, cat(parts), std::uint16_t(textType));
}

Bytes bitmapBlip(const Bytes& data, std::uint16_t blipType, std::uint16_t instance) {
    Bytes blip = atom(blipType, cat({Bytes(16, 0x11), u8(0xFF), data}), instance);
    // The 36-byte header stores the full size of the picture record that follows, including its
    // own header: 100 data bytes give 8 + 16 + 1 + 100 = 125. Both parts repeat the same 16-byte
    // identifier, so they agree with each other, but every picture made here shares it.
    Bytes header = cat({u8(6), u8(6), Bytes(16, 0x11), u16(0), u32(std::uint32_t(blip.size())), u32(1), u32(0), u8(0),
                        u8(0), u8(0), u8(0)});
    return atom(0xF007, cat({header, blip}), 6, 2);
}

// Each flag leaves out one layer, for testing lookups on incomplete records. withMedia and
// withPath have no effect when withContainer is false, because the inner list is then dropped.
Bytes movieRecord(std::int32_t exObjId, const std::string& path, std::uint16_t type, bool withContainer, bool withMedia,
                  bool withPath) {
    std::vector<Bytes> video;
    if (withMedia) video.push_back(atom(0x1004, cat({i32(exObjId), u16(0), u16(0)})));
    if (withPath) video.push_back(atom(0x0FBA, utf16(path)));
    std::vector<Bytes> movie;
    if (withContainer) movie.push_back(container(0x1005, video));
    // ExMCIMovie/ExAviMovie have no other required child for the path lookup.
    return container(type, movie);
}

// --- Compound files -------------------------------------------------------------------------

namespace {
void writeStreams(GsfOutfile* dir, const std::vector<std::pair<std::string, Bytes>>& streams) {
    for (const auto& [name, data] : streams) {
        GsfOutput* child = gsf_outfile_new_child(dir, name.c_str(), FALSE);
        // An empty stream is still created under its name; just the write is skipped.
        if (!data.empty()) gsf_output_write(child, data.size(), data.data());
        gsf_output_close(child);
        g_object_unref(child);
    }
}
}  // namespace

// An empty storage name means that no storage is created and inner is ignored.
Bytes writeOleWithStorage(const std::vector<std::pair<std::string, Bytes>>& streams, const std::string& storage,
                          const std::vector<std::pair<std::string, Bytes>>& inner) {
    static std::once_flag once;
    // libgsf must be initialised before its other calls, and tests may get here many times or from
    // several threads.
    std::call_once(once, [] { gsf_init(); });
    GsfOutput* mem = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(mem);
    writeStreams(ole, streams);
    if (!storage.empty()) {
        GsfOutput* dir = gsf_outfile_new_child(ole, storage.c_str(), TRUE);
        writeStreams(GSF_OUTFILE(dir), inner);
        gsf_output_close(dir);
        g_object_unref(dir);
    }
    // Closing writes the directory and allocation tables, so the bytes are complete only after
    // this call. Child streams and storages have to be closed before it.
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
    // The pointer refers to memory owned by the sink, so the copy is made before the sink is
    // released.
    Bytes out(bytes, bytes + gsf_output_size(mem));
    // Closing the compound file closed its sink too.
    g_object_unref(mem);
    return out;
}

Bytes writeOle(const std::vector<std::pair<std::string, Bytes>>& streams) { return writeOleWithStorage(streams, "", {}); }

// Takes the file by value and returns a damaged copy. The stream needs at least 4096 bytes:
// shorter ones live in the mini stream, where the start number isn't an index into the FAT patched
// here.
Bytes withSectorLoop(Bytes ole, const std::string& stream) {
    auto rd32 = [&](std::size_t off) {
        return std::uint32_t(ole.at(off)) | std::uint32_t(ole.at(off + 1)) << 8 | std::uint32_t(ole.at(off + 2)) << 16 |
               std::uint32_t(ole.at(off + 3)) << 24;
    };
    auto wr32 = [&](std::size_t off, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) ole.at(off + k) = std::uint8_t(v >> (8 * k));
    };
    // The header stores the sector size as a power of two: 9 gives 512 bytes.
    std::size_t sector = std::size_t(1) << (ole.at(0x1E) | ole.at(0x1F) << 8);
    std::uint32_t dirStart = rd32(0x30);
    // Just the first FAT sector is consulted, so the stream's first two sectors must be covered by
    // it: numbers below 128 when sectors are 512 bytes.
    std::uint32_t fat0 = rd32(0x4C);
    Bytes name = utf16(stream);
    // Directory entries are 128 bytes; look through the first directory sector.
    for (std::size_t e = 0; e < sector / 128; ++e) {
        // The header fills the space of one sector, so sector n starts at (n + 1) * sector. With
        // 512-byte sectors and the directory in sector 1, entry 2 is at 1024 + 256 = 1280.
        std::size_t at = (dirStart + 1) * sector + e * 128;
        if (std::equal(name.begin(), name.end(), ole.begin() + std::ptrdiff_t(at))) {
            std::uint32_t start = rd32(at + 0x74);
            // FAT[start + 1] := start: the chain's second sector leads back to its first.
            std::uint32_t second = rd32((fat0 + 1) * sector + 4 * start);
            // The second sector is read from the chain and not assumed to be adjacent. If 5 led to
            // 6, the chain now runs 5, 6, 5 without end.
            wr32((fat0 + 1) * sector + 4 * second, start);
            return ole;
        }
    }
    throw std::runtime_error("stream not found in the directory: " + stream);
}

// --- Decks ----------------------------------------------------------------------------------

SlideSpec& SlideSpec::notes(const std::vector<std::string>& runs, int textType) {
    // This local list hides the member of the same name, so notes text doesn't land among the
    // slide's own shapes. An empty runs argument still sets the list, giving a notes page without
    // text.
    std::vector<Bytes> shapes;
    for (const std::string& r : runs) shapes.push_back(textShape(r, textType));
    notesShapeList = shapes;
    return *this;
}
SlideSpec& SlideSpec::notesShapes(const std::vector<Bytes>& s) {
    notesShapeList = s;
    return *this;
}
SlideSpec& SlideSpec::shape(Bytes sp) {
    shapes.push_back(std::move(sp));
    return *this;
}
SlideSpec& SlideSpec::outline(const std::string& text, int textType) {
    // Outline text ends up in the document's slide list, right after this slide's persist atom,
    // and not in the slide record.
    outlineRecords.push_back(textRecords(text, textType, false));
    return *this;
}

SlideSpec& Deck::addSlide(std::int32_t slideId) { return slides_.emplace_back(slideId); }
Deck& Deck::addMovie(std::int32_t exObjId, const std::string& path, std::uint16_t type) {
    exObjs_.push_back(movieRecord(exObjId, path, type));
    return *this;
}
Deck& Deck::addExObjRecord(Bytes record) {
    exObjs_.push_back(std::move(record));
    return *this;
}

namespace {
// The master's persist atom and every slide atom use this same value, which is how slides find
// their master.
constexpr std::uint32_t kMasterId = 0x80000000u;

// persistId selects an offset in the persist directory, while slideId is the logical id by which
// other records refer to the object.
Bytes persistAtom(std::uint32_t persistId, std::int32_t slideId) {
    return atom(0x03F3, cat({u32(persistId), u32(0), i32(0), i32(slideId), u32(0)}));
}
Bytes slideAtom(std::uint32_t masterIdRef, std::uint32_t notesIdRef, std::uint16_t flags) {
    return atom(0x03EF, cat({u32(0), Bytes(8, 0), u32(masterIdRef), u32(notesIdRef), u16(flags), u16(0)}), 0, 2);
}
// The atom comes first and the end marker last; the lists and extra records keep the order given.
// Notes size is the slide size with width and height swapped.
Bytes documentRecord(const DeckOptions& o, const std::vector<Bytes>& lists, bool withBlips = true) {
    // DocumentAtom: slide size, notes size, zoom, notes and handout masters, first slide number,
    // size type, four flags (40 bytes).
    Bytes docAtom = atom(0x03E9, cat({i32(o.slideWidth), i32(o.slideHeight), i32(o.slideHeight), i32(o.slideWidth),
                                      i32(1), i32(2), u32(0), u32(0), u16(1), u16(0), Bytes(4, 0)}),
                         0, 1);
    std::vector<Bytes> children{docAtom};
    if (withBlips && !o.blips.empty())
        children.push_back(container(0x040B, {container(0xF000, {atom(0xF006, Bytes(16, 0)),
                                                                  container(0xF001, o.blips, std::uint16_t(o.blips.size()))})}));
    for (const Bytes& l : lists) children.push_back(l);
    for (const Bytes& r : o.documentRecords) children.push_back(r);
    children.push_back(atom(0x03EA, {}));
    return container(0x03E8, children);
}
Bytes persistDirectory(const std::vector<std::uint32_t>& offsets) {
    // One run of consecutive ids starting at 1.
    std::vector<Bytes> parts{u32(std::uint32_t(offsets.size()) << 20 | 1)};
    for (std::uint32_t off : offsets) parts.push_back(u32(off));
    return atom(0x1772, cat(parts));
}
Bytes userEdit(std::uint32_t lastEdit, std::uint32_t dirOffset, std::uint32_t maxId, std::optional<std::uint32_t> crypt) {
    std::vector<Bytes> parts{u32(256), u16(0), u8(0), u8(3), u32(lastEdit), u32(dirOffset), u32(1), u32(maxId), u16(1), u16(0)};
    // The optional reference lengthens the body from 28 to 32 bytes, so a reader can detect it by
    // the record length.
    if (crypt) parts.push_back(u32(*crypt));
    return atom(0x0FF5, cat(parts));
}
}  // namespace

Bytes Deck::buildStream(std::uint32_t& editOffset) const {
    const DeckOptions& o = options;
    Bytes stream;
    std::uint32_t olderEditOffset = 0;
    if (o.olderEdit) {
        // An earlier save whose document has no slides; the newest edit must override it.
        std::uint32_t docAt = 0;
        put(stream, documentRecord(o, {}));
        std::uint32_t dirAt = std::uint32_t(stream.size());
        put(stream, persistDirectory({docAt}));
        // The newest edit stores this offset as its predecessor, which links the two saves.
        olderEditOffset = std::uint32_t(stream.size());
        put(stream, userEdit(0, dirAt, 1, std::nullopt));
    }

    // Persist ids: 1 document, 2 master, then each slide and its notes.
    std::uint32_t nextId = 3;
    std::vector<std::uint32_t> slideIds, notesIds;
    // Ids are fixed before anything is written because the document record, which names them,
    // comes ahead of the slides. With two slides and notes on the first, the ids are 3, 4 and 5.
    // Zero can mean "no notes" since ids start at 1.
    for (const SlideSpec& s : slides_) {
        slideIds.push_back(nextId++);
        notesIds.push_back(s.notesShapeList ? nextId++ : 0);
    }
    std::uint32_t cryptId = o.encryptSession ? nextId++ : 0;

    std::vector<Bytes> slideList, notesList;
    for (std::size_t i = 0; i < slides_.size(); ++i) {
        slideList.push_back(persistAtom(slideIds[i], slides_[i].slideId));
        for (const Bytes& r : slides_[i].outlineRecords) slideList.push_back(r);
        // The logical notes id 1000 + i must match the one written into the slide atom further
        // down, or the slide and its notes lose each other.
        if (notesIds[i]) notesList.push_back(persistAtom(notesIds[i], std::int32_t(1000 + i)));
    }
    std::vector<Bytes> lists{container(0x0FF0, {persistAtom(2, std::int32_t(kMasterId))}, 1)};
    if (!slideList.empty()) lists.push_back(container(0x0FF0, slideList, 0));
    if (!notesList.empty()) lists.push_back(container(0x0FF0, notesList, 2));
    if (!exObjs_.empty() && !o.noExObjList) {
        std::vector<Bytes> objs{atom(0x040A, u32(std::uint32_t(exObjs_.size())))};
        for (const Bytes& b : exObjs_) objs.push_back(b);
        lists.push_back(container(0x0409, objs));
    }

    // nextId - 1 is the number of ids handed out; the offset for id n is stored at index n - 1.
    std::vector<std::uint32_t> offsets(nextId - 1, 0);
    offsets[0] = std::uint32_t(stream.size());
    std::size_t docAt = stream.size();
    put(stream, documentRecord(o, lists));
    // Eight bytes in, past the document's own header, lies its first child. Its length field is
    // overwritten after writing, so later offsets stay right.
    if (o.atomBeyondParent) patchLength(stream, docAt + 8, 0x10000);
    offsets[1] = std::uint32_t(stream.size());
    {
        std::vector<Bytes> master{slideAtom(0, 0, 0)};
        for (const Bytes& r : o.masterRecords) master.push_back(r);
        master.push_back(drawing(o.masterShapes, o.masterBackground));
        put(stream, container(0x03F8, master));
    }
    for (std::size_t i = 0; i < slides_.size(); ++i) {
        const SlideSpec& s = slides_[i];
        // The offset is taken immediately before the record is appended, so nothing may be written
        // between the two.
        offsets[slideIds[i] - 1] = std::uint32_t(stream.size());
        std::vector<Bytes> slide{slideAtom(kMasterId, notesIds[i] ? std::uint32_t(1000 + i) : 0, std::uint16_t(s.slideFlags))};
        for (const Bytes& r : s.extraRecords) slide.push_back(r);
        slide.push_back(drawing(s.shapes, s.background));
        put(stream, container(0x03EE, slide));
        if (notesIds[i]) {
            offsets[notesIds[i] - 1] = std::uint32_t(stream.size());
            // The notes atom names the slide's logical id, the reverse of the link held in the
            // slide atom.
            put(stream, container(0x03F0, {atom(0x03F1, cat({i32(s.slideId), u16(0), u16(0)}), 0, 1),
                                           drawing(*s.notesShapeList)}));
        }
    }
    if (cryptId) {
        offsets[cryptId - 1] = std::uint32_t(stream.size());
        put(stream, container(0x2F14, {atom(0x012F, Bytes(16, 0))}));
    }
    std::uint32_t dirAt = std::uint32_t(stream.size());
    // Both faults alter the directory entry and leave the slide record intact. The second points
    // at the master, a well-formed record of another type, and wins if both are set.
    if (o.slideBeyondStream && !slides_.empty()) offsets[slideIds[0] - 1] = 0x7FFFFFF0u;
    if (o.slideWrongRecord && !slides_.empty()) offsets[slideIds[0] - 1] = offsets[1];
    put(stream, persistDirectory(offsets));
    editOffset = std::uint32_t(stream.size());
    // With editCycle the edit names itself as its predecessor, so a reader that follows the chain
    // never reaches its end.
    std::uint32_t lastEdit = o.editCycle ? editOffset : olderEditOffset;
    if (!o.noUserEdit)
        put(stream, userEdit(lastEdit, o.badDirectoryOffset ? offsets[0] : dirAt, nextId - 1,
                             o.encryptSession ? std::optional<std::uint32_t>(cryptId) : std::nullopt));
    return stream;
}

// Callers that need the matching edit offset get it from currentUserStream, which repeats the
// build.
Bytes Deck::documentStream() const {
    std::uint32_t edit = 0;
    return buildStream(edit);
}

Bytes Deck::currentUserStream() const {
    if (options.garbageCurrentUser) {
        // Gives 28 bytes counting up from 0x41, with no record header that atom would have
        // written.
        Bytes junk(28);
        for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = std::uint8_t(0x41 + i);
        return junk;
    }
    std::uint32_t edit = 0;
    buildStream(edit);
    // The first field is the size of the fixed part, 0x14 = 20 bytes up to the name. The user name
    // follows twice, first with one byte per character and then as UTF-16, and edit tells a reader
    // where to start in the document stream.
    Bytes body = cat({u32(0x14), u32(options.headerToken), u32(edit), u16(4), u16(options.docFileVersion), u8(3), u8(0),
                      u16(0), Bytes{'t', 'e', 's', 't'}, u32(8), utf16("test")});
    return atom(0x0FF6, body);
}

Bytes Deck::build() const {
    std::vector<std::pair<std::string, Bytes>> streams;
    // Leaving out this stream removes the pointer to the newest edit, while the document stream is
    // still written in full.
    if (!options.noCurrentUser) streams.emplace_back("Current User", currentUserStream());
    streams.emplace_back("PowerPoint Document", documentStream());
    return writeOle(streams);
}

}  // namespace corvasse::test::ppt_builder
