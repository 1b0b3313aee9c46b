/*
 * Decodes nested, length-prefixed records from a byte stream into a tree of Record values, and
 * names, searches and prints that tree. parseRecord calls parseAt, which reads one header and
 * passes a container to parseChildren; that calls parseAt again for each child, so the two recurse
 * down the tree. One count goes by reference through the whole recursion and so limits the tree,
 * not a level. A record's body is a span into the caller's stream, not a copy, so the stream's
 * bytes must outlive the tree.
 */
#include "present/ppt/records.h"

#include <cstdio>
#include <string>

#include "present/base/errors.h"
#include "present/base/limits.h"

namespace corvasse::ppt {

namespace {

struct TypeName {
    std::uint16_t type;
    const char* name;
};

// One table for messages and dumps.
constexpr TypeName kTypeNames[] = {
    {rt::Document, "RT_Document"},
    {rt::DocumentAtom, "RT_DocumentAtom"},
    {rt::EndDocumentAtom, "RT_EndDocumentAtom"},
    {rt::Slide, "RT_Slide"},
    {rt::SlideAtom, "RT_SlideAtom"},
    {rt::Notes, "RT_Notes"},
    {rt::NotesAtom, "RT_NotesAtom"},
    {rt::Environment, "RT_Environment"},
    {rt::SlidePersistAtom, "RT_SlidePersistAtom"},
    {rt::MainMaster, "RT_MainMaster"},
    {rt::SSSlideInfoAtom, "RT_SlideShowSlideInfoAtom"},
    {rt::ExObjList, "RT_ExternalObjectList"},
    {rt::ExObjListAtom, "RT_ExternalObjectListAtom"},
    {rt::PPDrawingGroup, "RT_DrawingGroup"},
    {rt::PPDrawing, "RT_Drawing"},
    {rt::RoundTripTheme12Atom, "RT_RoundTripTheme12Atom"},
    {rt::List, "RT_List"},
    {rt::FontCollection, "RT_FontCollection"},
    {rt::ColorSchemeAtom, "RT_ColorSchemeAtom"},
    {rt::ExternalObjectRefAtom, "RT_ExternalObjectRefAtom"},
    {rt::PlaceholderAtom, "RT_PlaceholderAtom"},
    {rt::OutlineTextRefAtom, "RT_OutlineTextRefAtom"},
    {rt::TextHeaderAtom, "RT_TextHeaderAtom"},
    {rt::TextCharsAtom, "RT_TextCharsAtom"},
    {rt::StyleTextPropAtom, "RT_StyleTextPropAtom"},
    {rt::MasterTextPropAtom, "RT_MasterTextPropAtom"},
    {rt::TxMasterStyleAtom, "RT_TextMasterStyleAtom"},
    {rt::TxCFStyleAtom, "RT_TextCharFormatExceptionAtom"},
    {rt::TxPFStyleAtom, "RT_TextParagraphFormatExceptionAtom"},
    {rt::TextRulerAtom, "RT_TextRulerAtom"},
    {rt::TextBookmarkAtom, "RT_TextBookmarkAtom"},
    {rt::TextBytesAtom, "RT_TextBytesAtom"},
    {rt::TxSIStyleAtom, "RT_TextSpecialInfoDefaultAtom"},
    {rt::TextSpecialInfoAtom, "RT_TextSpecialInfoAtom"},
    {rt::DefaultRulerAtom, "RT_DefaultRulerAtom"},
    {rt::FontEntityAtom, "RT_FontEntityAtom"},
    {rt::CString, "RT_CString"},
    {rt::HeadersFooters, "RT_HeadersFooters"},
    {rt::HeadersFootersAtom, "RT_HeadersFootersAtom"},
    {rt::SlideListWithText, "RT_SlideListWithText"},
    {rt::InteractiveInfo, "RT_InteractiveInfo"},
    {rt::InteractiveInfoAtom, "RT_InteractiveInfoAtom"},
    {rt::TextInteractiveInfoAtom, "RT_TextInteractiveInfoAtom"},
    {rt::UserEditAtom, "RT_UserEditAtom"},
    {rt::CurrentUserAtom, "RT_CurrentUserAtom"},
    {rt::DateTimeMCAtom, "RT_DateTimeMetaCharAtom"},
    {rt::GenericDateMCAtom, "RT_GenericDateMetaCharAtom"},
    {rt::FooterMCAtom, "RT_FooterMetaCharAtom"},
    {rt::SlideNumberMCAtom, "RT_SlideNumberMetaCharAtom"},
    {rt::ExMediaAtom, "RT_ExternalMediaAtom"},
    {rt::ExVideoContainer, "RT_ExternalVideo"},
    {rt::ExAviMovie, "RT_ExternalAviMovie"},
    {rt::ExMCIMovie, "RT_ExternalMciMovie"},
    {rt::PersistDirectoryAtom, "RT_PersistDirectoryAtom"},
    {rt::CryptSession10Container, "RT_CryptSession10Container"},
    {rt::ProgTags, "RT_ProgTags"},
    {rt::RoundTripContentMasterInfo12, "RT_RoundTripContentMasterInfo12Atom"},
    {rt::DggContainer, "OfficeArtDggContainer"},
    {rt::BStoreContainer, "OfficeArtBStoreContainer"},
    {rt::DgContainer, "OfficeArtDgContainer"},
    {rt::SpgrContainer, "OfficeArtSpgrContainer"},
    {rt::SpContainer, "OfficeArtSpContainer"},
    {rt::SolverContainer, "OfficeArtSolverContainer"},
    {rt::FDGGBlock, "OfficeArtFDGGBlock"},
    {rt::FBSE, "OfficeArtFBSE"},
    {rt::FDG, "OfficeArtFDG"},
    {rt::FSPGR, "OfficeArtFSPGR"},
    {rt::FSP, "OfficeArtFSP"},
    {rt::FOPT, "OfficeArtFOPT"},
    {rt::ClientTextbox, "OfficeArtClientTextbox"},
    {rt::ChildAnchor, "OfficeArtChildAnchor"},
    {rt::ClientAnchor, "OfficeArtClientAnchor"},
    {rt::ClientData, "OfficeArtClientData"},
    {rt::SecondaryFOPT, "OfficeArtSecondaryFOPT"},
    {rt::TertiaryFOPT, "OfficeArtTertiaryFOPT"},
    {rt::SplitMenuColors, "OfficeArtSplitMenuColorContainer"},
};

// Pads to at least four digits, so 0x3E8 prints as 0x03E8. The longest result, 0xFFFFFFFF, takes
// ten characters and a terminator, well within the buffer.
std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

std::string where(std::uint16_t type, std::size_t offset) {
    return std::string(recordTypeName(type)) + " (" + hex(type) + ") at offset " + std::to_string(offset);
}

Record parseAt(ByteSpan stream, std::size_t offset, std::size_t limit, int depth, std::size_t& count);

// Children lie back to back, so each one's length places the next. The range comes from `r`
// itself: offset and body must be set before the call. A container at offset 100 with a 40-byte
// body has children in bytes 108 up to 148.
void parseChildren(Record& r, ByteSpan stream, int depth, std::size_t& count) {
    std::size_t pos = r.offset + 8;
    std::size_t end = pos + r.body.size();
    while (pos < end) {
        if (r.children.size() >= limits::kMaxRecordsPerContainer)
            throw LimitExceeded(where(r.type, r.offset) + " has more than " +
                                std::to_string(limits::kMaxRecordsPerContainer) + " children");
        // Some writers pad containers with a few zero bytes; fewer than a header's worth cannot
        // be a record, so they are passed over.
        if (end - pos < 8) break;
        // The container's end is the limit for the child: a child that claims more throws in
        // parseAt, so pos cannot pass end and the unsigned end - pos above cannot wrap.
        r.children.push_back(parseAt(stream, pos, end, depth + 1, count));
        pos += 8 + r.children.back().body.size();
    }
}

Record parseAt(ByteSpan stream, std::size_t offset, std::size_t limit, int depth, std::size_t& count) {
    if (++count > limits::kMaxRecordsPerTree)
        throw LimitExceeded("more than " + std::to_string(limits::kMaxRecordsPerTree) + " records in one record tree" +
                            " (at offset " + std::to_string(offset) + ")");
    // The order of the tests matters: the subtractions are unsigned and would wrap if offset lay
    // past the end.
    if (offset > stream.size() || stream.size() - offset < 8 || limit - offset < 8)
        throw FormatError("record header at offset " + std::to_string(offset) + " lies beyond the end of its " +
                          (limit < stream.size() ? "parent" : "stream"));
    Record r;
    // The first two bytes are little-endian, with the version in the low 4 bits: bytes 3F 00 give
    // 0x003F, so version 0xF and instance 3.
    std::uint16_t verInst = std::uint16_t(stream[offset] | (stream[offset + 1] << 8));
    r.version = verInst & 0x0F;
    r.instance = verInst >> 4;
    r.type = std::uint16_t(stream[offset + 2] | (stream[offset + 3] << 8));
    std::uint32_t len = readU32(stream, offset + 4);
    r.offset = offset;
    // Compares by subtraction, which the check above keeps from wrapping; adding a length near
    // 2^32 to the offset could overflow where size_t has 32 bits.
    if (len > limit - offset - 8)
        throw FormatError(where(r.type, offset) + " claims " + std::to_string(len) + " bytes, beyond the end of its " +
                          (limit < stream.size() ? "parent" : "stream"));
    r.body = stream.subspan(offset + 8, len);
    // The round-trip atoms of later versions hold opaque (zipped XML) data, and some writers
    // mark them with recVer 0xF as if they were containers.
    if (r.type >= 0x040E && r.type <= 0x0428) r.version = 0;
    // Must follow the version change above, or those atoms' opaque bytes would be read as child
    // headers. Only containers are tested for depth: the root is at depth 0, and a leaf at the
    // maximum depth is still accepted.
    if (r.isContainer()) {
        if (depth >= limits::kMaxRecordDepth)
            throw FormatError(where(r.type, offset) + " is nested deeper than " +
                              std::to_string(limits::kMaxRecordDepth) + " records");
        parseChildren(r, stream, depth, count);
    }
    return r;
}

}  // namespace

const char* recordTypeName(std::uint16_t type) noexcept {
    for (const auto& t : kTypeNames)
        if (t.type == type) return t.name;
    // Blips take a whole range of types, 0xF018 to 0xF117, which the table does not list one by
    // one.
    if (type >= rt::BlipFirst && type <= rt::BlipLast) return "OfficeArtBlip";
    return "unknown";
}

// The result points into `children`; changing that vector or destroying the record makes it
// invalid.
const Record* Record::child(std::uint16_t t) const noexcept {
    for (const auto& c : children)
        if (c.type == t) return &c;
    return nullptr;
}

// Tells siblings of one type apart by instance, as lowerFooters does for the strings of a
// HeadersFooters record.
const Record* Record::child(std::uint16_t t, std::uint16_t inst) const noexcept {
    for (const auto& c : children)
        if (c.type == t && c.instance == inst) return &c;
    return nullptr;
}

// The count starts afresh here, so the limit on records holds for each call and not for the stream
// as a whole.
Record parseRecord(ByteSpan stream, std::size_t offset) {
    std::size_t count = 0;
    return parseAt(stream, offset, stream.size(), 0, count);
}

// Recurses in stream order, two spaces deeper for each level; a line reads like "RT_Slide 0x03EE
// inst 0 len 1200 @512".
std::string dumpRecord(const Record& r, int indent) {
    std::string s(std::size_t(indent) * 2, ' ');
    s += std::string(recordTypeName(r.type)) + " " + hex(r.type) + " inst " + std::to_string(r.instance) + " len " +
         std::to_string(r.body.size()) + " @" + std::to_string(r.offset) + "\n";
    for (const auto& c : r.children) s += dumpRecord(c, indent + 1);
    return s;
}

}  // namespace corvasse::ppt
