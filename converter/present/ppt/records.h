#pragma once
// Records of the legacy presentation stream and of its OfficeArt drawings (MS-PPT 2.3,
// MS-ODRAW 2.1). Each record starts with an 8-byte header: recVer (4 bits) and recInstance
// (12 bits), recType (16 bits) and recLen (32 bits). A record with recVer 0xF is a container
// whose body is a sequence of records.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "present/base/bytes.h"

namespace corvasse::ppt {

namespace rt {
// Presentation records (MS-PPT 2.13.24).
inline constexpr std::uint16_t Document = 0x03E8;
inline constexpr std::uint16_t DocumentAtom = 0x03E9;
inline constexpr std::uint16_t EndDocumentAtom = 0x03EA;
inline constexpr std::uint16_t Slide = 0x03EE;
inline constexpr std::uint16_t SlideAtom = 0x03EF;
inline constexpr std::uint16_t Notes = 0x03F0;
inline constexpr std::uint16_t NotesAtom = 0x03F1;
inline constexpr std::uint16_t Environment = 0x03F2;
inline constexpr std::uint16_t SlidePersistAtom = 0x03F3;
inline constexpr std::uint16_t MainMaster = 0x03F8;
inline constexpr std::uint16_t SSSlideInfoAtom = 0x03F9;
inline constexpr std::uint16_t ExObjList = 0x0409;
inline constexpr std::uint16_t ExObjListAtom = 0x040A;
inline constexpr std::uint16_t PPDrawingGroup = 0x040B;
inline constexpr std::uint16_t PPDrawing = 0x040C;
inline constexpr std::uint16_t RoundTripTheme12Atom = 0x040E;
inline constexpr std::uint16_t List = 0x07D0;
inline constexpr std::uint16_t FontCollection = 0x07D5;
inline constexpr std::uint16_t ColorSchemeAtom = 0x07F0;
inline constexpr std::uint16_t ExternalObjectRefAtom = 0x0BC1;  // also called the OLE-shape atom
inline constexpr std::uint16_t PlaceholderAtom = 0x0BC3;
inline constexpr std::uint16_t OutlineTextRefAtom = 0x0F9E;
inline constexpr std::uint16_t TextHeaderAtom = 0x0F9F;
inline constexpr std::uint16_t TextCharsAtom = 0x0FA0;
inline constexpr std::uint16_t StyleTextPropAtom = 0x0FA1;
inline constexpr std::uint16_t MasterTextPropAtom = 0x0FA2;
inline constexpr std::uint16_t TxMasterStyleAtom = 0x0FA3;
inline constexpr std::uint16_t TxCFStyleAtom = 0x0FA4;
inline constexpr std::uint16_t TxPFStyleAtom = 0x0FA5;
inline constexpr std::uint16_t TextRulerAtom = 0x0FA6;
inline constexpr std::uint16_t TextBookmarkAtom = 0x0FA7;
inline constexpr std::uint16_t TextBytesAtom = 0x0FA8;
inline constexpr std::uint16_t TxSIStyleAtom = 0x0FA9;
inline constexpr std::uint16_t TextSpecialInfoAtom = 0x0FAA;
inline constexpr std::uint16_t DefaultRulerAtom = 0x0FAB;
inline constexpr std::uint16_t FontEntityAtom = 0x0FB7;
inline constexpr std::uint16_t CString = 0x0FBA;
inline constexpr std::uint16_t HeadersFooters = 0x0FD9;
inline constexpr std::uint16_t HeadersFootersAtom = 0x0FDA;
inline constexpr std::uint16_t SlideListWithText = 0x0FF0;
inline constexpr std::uint16_t InteractiveInfo = 0x0FF2;
inline constexpr std::uint16_t InteractiveInfoAtom = 0x0FF3;
inline constexpr std::uint16_t TextInteractiveInfoAtom = 0x0FDF;
inline constexpr std::uint16_t UserEditAtom = 0x0FF5;
inline constexpr std::uint16_t CurrentUserAtom = 0x0FF6;
inline constexpr std::uint16_t DateTimeMCAtom = 0x0FF7;
inline constexpr std::uint16_t GenericDateMCAtom = 0x0FF8;
inline constexpr std::uint16_t FooterMCAtom = 0x0FFA;
inline constexpr std::uint16_t ExMediaAtom = 0x1004;
inline constexpr std::uint16_t ExVideoContainer = 0x1005;
inline constexpr std::uint16_t ExAviMovie = 0x1006;
inline constexpr std::uint16_t ExMCIMovie = 0x1007;
inline constexpr std::uint16_t SlideNumberMCAtom = 0x0FD8;
inline constexpr std::uint16_t PersistDirectoryAtom = 0x1772;
inline constexpr std::uint16_t CryptSession10Container = 0x2F14;
inline constexpr std::uint16_t ProgTags = 0x1388;
inline constexpr std::uint16_t ProgBinaryTag = 0x138A;
inline constexpr std::uint16_t BinaryTagDataBlob = 0x138B;
// Records of the "___PPT9" binary tag (MS-PPT 2.6.x, 2.9.x).
inline constexpr std::uint16_t BlipCollection9Container = 0x07F8;
inline constexpr std::uint16_t BlipEntityAtom = 0x07F9;
inline constexpr std::uint16_t StyleTextProp9Atom = 0x0FAC;
inline constexpr std::uint16_t TextMasterStyle9Atom = 0x0FAD;
inline constexpr std::uint16_t RoundTripContentMasterInfo12 = 0x041E;

// OfficeArt records (MS-ODRAW 2.2).
inline constexpr std::uint16_t DggContainer = 0xF000;
inline constexpr std::uint16_t BStoreContainer = 0xF001;
inline constexpr std::uint16_t DgContainer = 0xF002;
inline constexpr std::uint16_t SpgrContainer = 0xF003;
inline constexpr std::uint16_t SpContainer = 0xF004;
inline constexpr std::uint16_t SolverContainer = 0xF005;
inline constexpr std::uint16_t FDGGBlock = 0xF006;
inline constexpr std::uint16_t FBSE = 0xF007;
inline constexpr std::uint16_t FDG = 0xF008;
inline constexpr std::uint16_t FSPGR = 0xF009;
inline constexpr std::uint16_t FSP = 0xF00A;
inline constexpr std::uint16_t FOPT = 0xF00B;
inline constexpr std::uint16_t ClientTextbox = 0xF00D;
inline constexpr std::uint16_t ChildAnchor = 0xF00F;
inline constexpr std::uint16_t ClientAnchor = 0xF010;
inline constexpr std::uint16_t ClientData = 0xF011;
inline constexpr std::uint16_t BlipFirst = 0xF018;
inline constexpr std::uint16_t BlipLast = 0xF117;
inline constexpr std::uint16_t SecondaryFOPT = 0xF121;
inline constexpr std::uint16_t TertiaryFOPT = 0xF122;
inline constexpr std::uint16_t SplitMenuColors = 0xF11E;
}  // namespace rt

// Name of a record type for messages and dumps ("RT_Document"); "unknown" when not in the table.
const char* recordTypeName(std::uint16_t type) noexcept;

struct Record {
    std::uint16_t type = 0;
    std::uint16_t instance = 0;
    std::uint8_t version = 0;
    std::size_t offset = 0;  // of the header in the stream
    ByteSpan body;           // recLen bytes after the header
    std::vector<Record> children;

    bool isContainer() const noexcept { return version == 0xF; }
    // First direct child of the type, or nullptr.
    const Record* child(std::uint16_t t) const noexcept;
    const Record* child(std::uint16_t t, std::uint16_t inst) const noexcept;
    // Reader over the body, positioned at 0, with offsets in the stream for messages.
    ByteReader reader() const noexcept { return ByteReader(body, offset + 8); }
};

// Parses the record (and, for containers, its whole subtree) whose header starts at `offset`
// of `stream`. FormatError for a header or body beyond the stream, a child beyond its parent,
// nesting beyond limits::kMaxRecordDepth; LimitExceeded for a container with more children than
// limits::kMaxRecordsPerContainer or a tree of more than limits::kMaxRecordsPerTree records.
Record parseRecord(ByteSpan stream, std::size_t offset);

// A printable tree of the record and its children, one record a line (debugging).
std::string dumpRecord(const Record& r, int indent = 0);

}  // namespace corvasse::ppt
