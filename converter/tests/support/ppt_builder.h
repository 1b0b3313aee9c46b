#pragma once
// Test-side builder of legacy presentations: record helpers, a "PowerPoint Document" stream
// with persist directory, user edit and Current User stream, and the compound file around it.
//
//   ppt_builder::Deck deck;
//   deck.addSlide(256).notes({"run one", "run two"});
//   deck.addSlide(257).shape(ppt_builder::movieShape(1));
//   deck.addMovie(1, "C:\\clip.avi");
//   corvasse::Bytes ole = deck.build();
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "present/base/bytes.h"

namespace corvasse::test::ppt_builder {

// --- Little-endian values and records -------------------------------------------------------
Bytes u8(std::uint8_t v);
Bytes u16(std::uint16_t v);
Bytes u32(std::uint32_t v);
Bytes i32(std::int32_t v);
// UTF-8 to UTF-16LE code units (no terminator).
Bytes utf16(const std::string& utf8);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes cat(const std::vector<Bytes>& parts);

// An atom: recVer 0 (or `version`), recInstance, recType, recLen = body size.
Bytes atom(std::uint16_t type, const Bytes& body, std::uint16_t instance = 0, std::uint8_t version = 0);
// A container: recVer 0xF, body = the children one after another.
Bytes container(std::uint16_t type, const std::vector<Bytes>& children, std::uint16_t instance = 0);
// Overwrites the recLen of the record whose header starts at `offset`.
void patchLength(Bytes& data, std::size_t offset, std::uint32_t len);

// --- Shapes (OfficeArtSpContainer records) --------------------------------------------------
// A text box whose text is one TextHeaderAtom + TextCharsAtom (or TextBytesAtom when `bytes`).
Bytes textShape(const std::string& text, int textType, bool bytes = false);
// A shape of any type with a client anchor in master units and optional FOPT properties
// (id, value), client data children and more records (a client text box).
Bytes shape(int shapeType, std::int32_t left = 0, std::int32_t top = 0, std::int32_t right = 576,
            std::int32_t bottom = 576, const std::vector<std::pair<std::uint16_t, std::uint32_t>>& props = {},
            const std::vector<Bytes>& clientData = {}, const std::vector<Bytes>& more = {});
// A movie shape: picture frame (75) or host control (201) whose client data holds an
// external-object reference (omitted when `exObjId` is empty) and an InteractiveInfo with `action`.
Bytes movieShape(std::optional<std::int32_t> exObjId, int shapeType = 75, int action = 6);
// A group (OfficeArtSpgrContainer) of child shapes.
Bytes groupShape(const std::vector<Bytes>& children);
// An RT_Drawing record around the shapes (patriarch first) and an optional background shape.
Bytes drawing(const std::vector<Bytes>& shapes, const std::optional<Bytes>& background = std::nullopt);
// A background shape (fBackground) with the given FOPT properties.
Bytes backgroundShape(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& props);
// A shape (a rectangle unless `shapeType` says otherwise) whose client data holds a placeholder
// atom of the type (MS-PPT PlaceholderEnum).
Bytes placeholderShape(int placeholderType, const std::string& text, int textType, int shapeType = 1);
// A ColorSchemeAtom (instance 1) of eight 0x00BBGGRR colours.
Bytes colorScheme(const std::vector<std::uint32_t>& colours);
// A TxMasterStyleAtom for the text type with one level that sets only the font size.
Bytes textMasterStyle(int textType, std::uint16_t fontSize);
// An OfficeArtFBSE with an embedded PNG (or other bitmap) blip of the record type.
Bytes bitmapBlip(const Bytes& data, std::uint16_t blipType = 0xF01E, std::uint16_t instance = 0x6E0);

// --- Movies (ExObjList children) ------------------------------------------------------------
// ExMCIMovie (0x1007) or ExAviMovie (0x1006) with an ExVideoContainer holding ExMediaAtom and
// the path; `withContainer`/`withMedia`/`withPath` leave parts out.
Bytes movieRecord(std::int32_t exObjId, const std::string& path, std::uint16_t type = 0x1007, bool withContainer = true,
                  bool withMedia = true, bool withPath = true);

// --- Compound files -------------------------------------------------------------------------
// Writes the streams into an OLE2 compound file in memory, in the given order.
Bytes writeOle(const std::vector<std::pair<std::string, Bytes>>& streams);
// As writeOle, with a storage of the name holding `inner` after the root streams.
Bytes writeOleWithStorage(const std::vector<std::pair<std::string, Bytes>>& streams, const std::string& storage,
                          const std::vector<std::pair<std::string, Bytes>>& inner);
// Makes the sector chain of the named stream loop back onto its first sector. The stream must be
// at least 4096 bytes (so that it lives in regular sectors).
Bytes withSectorLoop(Bytes ole, const std::string& stream);

// --- Decks ----------------------------------------------------------------------------------
class SlideSpec {
public:
    explicit SlideSpec(std::int32_t id) : slideId(id) {}
    // A notes sheet whose drawing holds one text box per run.
    SlideSpec& notes(const std::vector<std::string>& runs, int textType = 2);
    // A notes sheet with raw shapes.
    SlideSpec& notesShapes(const std::vector<Bytes>& shapes);
    // A shape of the slide's drawing (OfficeArtSpContainer or SpgrContainer bytes).
    SlideSpec& shape(Bytes sp);
    // Outline text of the slide's SlideListWithText entry.
    SlideSpec& outline(const std::string& text, int textType);

    std::int32_t slideId;
    std::optional<std::vector<Bytes>> notesShapeList;
    std::vector<Bytes> shapes;
    std::vector<Bytes> outlineRecords;
    std::uint32_t slideFlags = 0x7;  // follows master objects, scheme and background
    std::optional<Bytes> background;  // the slide's own background shape
    std::vector<Bytes> extraRecords;  // more children of the slide container (a colour scheme)
};

struct DeckOptions {
    std::int32_t slideWidth = 5760, slideHeight = 4320;
    std::uint32_t headerToken = 0xE391C05F;  // 0xF3D1C4DF marks an encrypted file
    std::uint16_t docFileVersion = 0x03F4;
    bool encryptSession = false;       // UserEditAtom names a CryptSession10Container
    bool editCycle = false;            // the newest edit's offsetLastEdit points back to itself
    bool olderEdit = false;            // an older edit maps the document to an empty one first
    bool slideBeyondStream = false;    // the first slide's persist offset lies beyond the stream
    bool atomBeyondParent = false;     // the DocumentAtom claims more bytes than the document holds
    bool noCurrentUser = false;
    bool garbageCurrentUser = false;   // the "Current User" stream holds no CurrentUserAtom
    bool badDirectoryOffset = false;   // the newest edit's offsetPersistDirectory names the document
    bool slideWrongRecord = false;     // the first slide's persist offset names the master
    bool noUserEdit = false;           // the stream ends before its UserEditAtom
    bool noExObjList = false;          // even when movies were added
    // The main master: its shapes, background and other records (colour scheme, text styles).
    std::vector<Bytes> masterShapes;
    std::optional<Bytes> masterBackground;
    std::vector<Bytes> masterRecords;
    // More children of the document container (headers and footers, an environment).
    std::vector<Bytes> documentRecords;
    // Pictures of the drawing group's BStore (OfficeArtFBSE records, see bitmapBlip).
    std::vector<Bytes> blips;
};

class Deck {
public:
    SlideSpec& addSlide(std::int32_t slideId);
    // Adds an ExMCIMovie/ExAviMovie with the id and path to the document's ExObjList.
    Deck& addMovie(std::int32_t exObjId, const std::string& path, std::uint16_t type = 0x1007);
    // Adds any record to the ExObjList.
    Deck& addExObjRecord(Bytes record);

    DeckOptions options;

    // The "PowerPoint Document" stream.
    Bytes documentStream() const;
    // The "Current User" stream for the stream above.
    Bytes currentUserStream() const;
    // The whole compound file.
    Bytes build() const;

private:
    std::deque<SlideSpec> slides_;
    std::vector<Bytes> exObjs_;
    Bytes buildStream(std::uint32_t& editOffset) const;
};

}  // namespace corvasse::test::ppt_builder
