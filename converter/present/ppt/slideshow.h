#pragma once
// The legacy binary presentation model (MS-PPT): read once from the "PowerPoint Document"
// stream of a compound file, read-only afterwards, and shared by the worker threads.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "present/base/bytes.h"
#include "present/base/page_size.h"
#include "present/ppt/records.h"
#include "present/ppt/text_style.h"

namespace corvasse::ole2 {
class CompoundFile;
}
namespace corvasse::draw {
struct Scene;
struct Picture;
}

namespace corvasse::ppt {

class SlideShow;
class Shape;

// TextHeaderAtom text types (MS-PPT 2.13.33).
enum TextType : int { Title = 0, Body = 1, NotesText = 2, Other = 4, CenterBody = 5, CenterTitle = 6, HalfBody = 7, QuarterBody = 8 };

// The first record of the type (and instance, unless negative) in a record's "___PPT9" binary tag
// (ProgTags > ProgBinaryTag > BinaryTagDataBlob), where the later versions keep picture bullets
// and numbering; nullopt when it has none.
std::optional<Record> pp9Record(const Record& owner, std::uint16_t type, int instance = -1);

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const std::u16string& s);

// The text of one text box: a TextHeaderAtom and the records that follow it.
class TextRun {
public:
    // UTF-8, carriage returns as line feeds; a vertical tab is a line feed in title text and a
    // blank elsewhere.
    std::string getText() const;
    int textType() const { return textType_; }
    // The stored characters, paragraphs ended by carriage returns.
    const std::u16string& rawText() const { return raw_; }
    const Record* styleAtom() const { return style_; }
    const Record* rulerAtom() const { return ruler_; }
    const Record* masterTextProps() const { return masterProps_; }
    // A copy with other characters and the same formatting records.
    TextRun withText(std::u16string text) const {
        TextRun r = *this;
        if (!r.styledLength_) r.styledLength_ = raw_.size();
        r.raw_ = std::move(text);
        return r;
    }
    // Character ranges [begin, end) that are hyperlinks.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& links() const { return links_; }
    // Length of the text that the formatting records were written for.
    std::size_t styledLength() const { return styledLength_ ? *styledLength_ : raw_.size(); }

private:
    friend class SlideShow;
    friend struct SheetBuilder;
    int textType_ = Other;
    std::u16string raw_;
    std::optional<std::size_t> styledLength_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> links_;
    const Record* style_ = nullptr;
    const Record* ruler_ = nullptr;
    const Record* masterProps_ = nullptr;
};

// One entry of an OfficeArt property table (MS-ODRAW 2.2.7).
struct Property {
    std::uint16_t id = 0;
    bool blip = false;
    bool complex = false;
    std::uint32_t value = 0;
    ByteSpan data;  // complex properties: their data
};

// Rectangle in the coordinates a record gives (master units for client anchors).
struct RectI {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class Shape {
public:
    // OfficeArt shape type (MS-ODRAW 2.4.24), the FSP record's recInstance.
    int shapeType() const { return shapeType_; }
    std::uint32_t flags() const { return flags_; }
    std::uint32_t shapeId() const { return spid_; }
    bool isGroup() const { return group_; }
    bool isMovieShape() const;
    // The linked video's path; nullopt when none is found.
    std::optional<std::string> getMoviePath() const;

    const std::vector<Shape>& children() const { return children_; }
    const std::optional<RectI>& clientAnchor() const { return clientAnchor_; }
    const std::optional<RectI>& childAnchor() const { return childAnchor_; }
    const RectI& groupRect() const { return groupRect_; }
    // The property of the id, the primary table first, then the tertiary; nullptr when unset.
    const Property* property(std::uint16_t id) const;
    const std::vector<Property>& properties() const { return props_; }
    const Record* clientData() const { return clientData_; }
    const Record* clientTextbox() const { return textbox_; }
    // Text of the shape: its own text box, or the outline text that it refers to.
    const TextRun* textRun() const { return text_ ? &*text_ : nullptr; }
    // Placeholder atom: position and type; -1 when the shape is no placeholder.
    int placeholderId() const { return placeholderId_; }
    int placeholderPosition() const { return placeholderPos_; }

    // Flags of the FSP record (MS-ODRAW 2.2.40).
    static constexpr std::uint32_t kGroup = 0x1, kChild = 0x2, kPatriarch = 0x4, kDeleted = 0x8, kOle = 0x10,
                                   kFlipH = 0x40, kFlipV = 0x80, kConnector = 0x100, kBackground = 0x400;

private:
    friend struct SheetBuilder;
    const SlideShow* show_ = nullptr;
    int shapeType_ = 0;
    std::uint32_t flags_ = 0;
    std::uint32_t spid_ = 0;
    bool group_ = false;
    std::vector<Shape> children_;
    std::optional<RectI> clientAnchor_, childAnchor_;
    RectI groupRect_;
    std::vector<Property> props_;
    const Record* clientData_ = nullptr;
    const Record* textbox_ = nullptr;
    std::optional<TextRun> text_;
    int placeholderId_ = -1;
    int placeholderPos_ = -1;
};

// What slides, notes and masters have in common: a container record and its drawing.
class Sheet {
public:
    const Record& record() const { return *record_; }
    std::uint32_t persistId() const { return persistId_; }
    // Top-level shapes of the sheet's own drawing, in drawing order (a group is one shape).
    std::vector<const Shape*> getShapes() const;
    const Shape* backgroundShape() const { return background_ ? &*background_ : nullptr; }
    // Every text box of the drawing, in record order.
    const std::vector<TextRun>& textRuns() const { return drawingRuns_; }
    // Colour scheme of the sheet (8 colours, 0x00BBGGRR), empty when it has none.
    const std::vector<std::uint32_t>& colorScheme() const { return scheme_; }
    // SlideAtom / NotesAtom fields.
    std::uint32_t masterIdRef() const { return masterIdRef_; }
    std::uint32_t notesIdRef() const { return notesIdRef_; }
    std::uint16_t sheetFlags() const { return sheetFlags_; }
    bool followsMasterObjects() const { return sheetFlags_ & 0x1; }
    bool followsMasterScheme() const { return sheetFlags_ & 0x2; }
    bool followsMasterBackground() const { return sheetFlags_ & 0x4; }
    std::int32_t sheetNumber() const { return sheetId_; }
    const SlideShow& show() const { return *show_; }

protected:
    friend struct SheetBuilder;
    friend class SlideShow;
    const SlideShow* show_ = nullptr;
    const Record* record_ = nullptr;
    std::uint32_t persistId_ = 0;
    std::int32_t sheetId_ = 0;
    std::vector<Shape> shapes_;
    std::optional<Shape> background_;
    std::vector<TextRun> outlineRuns_;  // from the sheet's SlideListWithText entry
    std::vector<TextRun> drawingRuns_;  // text boxes of the drawing, outline references resolved
    std::vector<std::uint32_t> scheme_;
    std::uint32_t masterIdRef_ = 0, notesIdRef_ = 0;
    std::uint16_t sheetFlags_ = 0;
};

class Notes : public Sheet {
public:
    // The sheet's text runs in order; nullptr when it has none.
    const std::vector<TextRun>* getTextRuns() const { return drawingRuns_.empty() ? nullptr : &drawingRuns_; }
};

// A main master or title master.
class MasterSheet : public Sheet {
public:
    bool isTitleMaster() const { return record_->type == rt::Slide; }
    // TxMasterStyleAtom by text type (recInstance), nullptr when absent.
    const Record* textMasterStyle(int textType) const;
    // The later versions' paragraph additions by level (TextMasterStyle9Atom) for the text type.
    const std::vector<ParagraphFormat9>& textStyle9(int textType) const;

private:
    friend class SlideShow;
    std::vector<ParagraphFormat9> styles9_[9];
};

class Slide : public Sheet {
public:
    const Notes* getNotesSheet() const { return notes_; }
    const MasterSheet* master() const { return master_; }
    // Position in presentation order, from 0.
    std::size_t index() const { return index_; }
    // Lowers the slide into the draw model, with master, scheme and styles resolved.
    draw::Scene toScene() const;

private:
    friend class SlideShow;
    const Notes* notes_ = nullptr;
    const MasterSheet* master_ = nullptr;
    std::size_t index_ = 0;
};

class SlideShow : public std::enable_shared_from_this<SlideShow> {
public:
    // FormatError, EncryptedDocument, OldFormat or LimitExceeded when the file cannot be read.
    // A file that fails with a plain FormatError is read once more as a repair (recovery.h);
    // encrypted files, old formats and exceeded limits are never repaired.
    static std::shared_ptr<const SlideShow> load(const ole2::CompoundFile& file);

    // Slide size in points, truncated: 5760 x 4320 master units give 720 x 540.
    PageSize getPageSize() const;
    const std::vector<Slide>& getSlides() const { return slides_; }
    // The slides, keeping this slide show alive.
    std::shared_ptr<const std::vector<Slide>> slideList() const;

    const Record& document() const { return document_; }
    const std::vector<MasterSheet>& masters() const { return masters_; }
    const std::vector<Notes>& notes() const { return notes_; }
    const MasterSheet* masterById(std::uint32_t slideId) const;
    // A shape of a master by its shape id (what a shape's hspMaster property names).
    const Shape* masterShape(std::uint32_t spid) const;
    // Slide size in master units.
    std::int32_t slideWidth() const { return slideW_; }
    std::int32_t slideHeight() const { return slideH_; }
    // DocumentAtom: number of the first slide; whether title slides omit footers.
    int firstSlideNumber() const { return firstSlideNumber_; }
    bool omitTitlePlace() const { return omitTitlePlace_; }
    // Font names of the FontCollection by index (UTF-8).
    const std::vector<std::string>& fonts() const { return fonts_; }
    // The generic family of each font (lfPitchAndFamily >> 4: 1 roman, 2 swiss, 3 modern...);
    // 0 for symbol character sets.
    const std::vector<int>& fontFamilies() const { return fontFamilies_; }
    // The picture of a BStore entry (1-based, as pib and fillBlip give it); nullptr when the
    // entry is absent, empty or of a kind that is not drawn (metafiles).
    std::shared_ptr<const draw::Picture> picture(std::uint32_t bseIndex) const;
    // The decompressed metafile of a BStore entry whose picture is a vector metafile; nullptr
    // for other entries. `emf` tells EMF from WMF.
    const Bytes* metafile(std::uint32_t bseIndex, bool& emf) const;
    // Default shape properties of the drawing group (OfficeArtDggContainer's FOPT).
    const std::vector<Property>& defaultProperties() const { return defaultProps_; }
    // The document's own text styles (Environment's TxMasterStyleAtom) by text type.
    const Record* documentTextStyle(int textType) const;
    // The picture of a picture bullet (BlipCollection9 entry, from 0); nullptr when absent.
    std::shared_ptr<const draw::Picture> bulletPicture(std::int32_t index) const;

    SlideShow() = default;
    SlideShow(const SlideShow&) = delete;
    SlideShow& operator=(const SlideShow&) = delete;

private:
    // `repair`: rebuild what the Current User record and the user-edit chain do not give, and
    // leave out the sheets whose persist entries lead to no readable record of their kind.
    void read(const ole2::CompoundFile& file, bool repair);
    Record locateByCurrentUser(const ole2::CompoundFile& file);
    const Record& persistRecord(std::uint32_t persistId, const char* what);
    void readBlips(const ole2::CompoundFile& file);
    void readBulletBlips();

    std::string storage_;  // of the streams: the root ("") or a dual-format file's copy
    bool repair_ = false;
    Bytes stream_;
    Bytes picturesStream_;
    std::map<std::uint32_t, std::uint32_t> persist_;
    std::map<std::uint32_t, std::unique_ptr<Record>> persistRecords_;
    Record document_;
    std::int32_t slideW_ = 0, slideH_ = 0;
    int firstSlideNumber_ = 1;
    bool omitTitlePlace_ = false;
    std::vector<Slide> slides_;
    std::vector<Notes> notes_;
    std::vector<MasterSheet> masters_;
    std::vector<std::string> fonts_;
    std::vector<int> fontFamilies_;
public:
    struct Blip {
        int type = 0;   // MS-ODRAW blip record type
        ByteSpan data;  // the picture's bytes, without the blip header
    };

private:
    std::vector<Blip> blips_;
    std::size_t bulletBlipsFrom_ = SIZE_MAX;  // bullet pictures follow the BStore's entries in blips_
    std::vector<Property> defaultProps_;
    std::map<std::uint32_t, const Shape*> masterShapes_;
    mutable std::once_flag picturesOnce_;
    mutable std::vector<std::shared_ptr<const draw::Picture>> pictures_;
    mutable std::vector<std::optional<Bytes>> metafiles_;
    void preparePictures() const;
    std::shared_ptr<const draw::Picture> pictureAt(std::size_t i) const;
};

}  // namespace corvasse::ppt
