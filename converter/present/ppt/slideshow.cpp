/*
 * Loads a PowerPoint binary presentation from a compound file into slides, notes, masters, fonts
 * and pictures. SlideShow::load runs read() strictly and, after repairable damage, once more on a
 * fresh object in repair mode. read() finds the document record, fills the persist directory,
 * collects blips and fonts, and then has SheetBuilder turn records into masters, notes and slides,
 * which it links at the end. Sheets, shapes and text runs keep raw pointers into the show's parsed
 * records, so the show must outlive them and its vectors must stay as loaded. Pictures are
 * prepared later, on first request.
 */
#include "present/ppt/slideshow.h"

#include <algorithm>
#include <set>

#include "present/base/errors.h"
#include "present/draw/model.h"
#include "present/base/limits.h"
#include "present/ole2/compound_file.h"
#include "present/ppt/metafile.h"
#include "present/ppt/recovery.h"

namespace corvasse::ppt {

namespace {

constexpr std::uint32_t kHeaderToken = 0xE391C05F;
constexpr std::uint32_t kEncryptedToken = 0xF3D1C4DF;
constexpr const char* kDocumentStream = "PowerPoint Document";
// A PowerPoint 95 file saved with a PowerPoint 97 copy keeps the copy in this storage.
constexpr const char* kDualStorage = "PP97_DUALSTORAGE";

// Shared tail for error messages, so that a failure can be traced to a byte position in the
// stream.
std::string at(std::size_t offset) { return " at offset " + std::to_string(offset); }

// A file that is encrypted, of an older version or over the limits stays so however it is read:
// such a failure is final, not a damage to repair around.
bool repairable(const FormatError& e) {
    // The dynamic casts are needed because callers catch the common base, FormatError, and must
    // still tell the three final failures from plain damage.
    return !dynamic_cast<const EncryptedDocument*>(&e) && !dynamic_cast<const OldFormat*>(&e) &&
           !dynamic_cast<const LimitExceeded*>(&e);
}

}  // namespace

// Builds sheets and shapes from their records.
struct SheetBuilder {
    // Turns the records in [from, to) into text runs. A TextHeaderAtom opens a run and the records
    // after it fill that run until the next header; text or style records before the first header
    // are dropped. The runs store pointers into `records`, so that vector must neither move nor
    // die while they are in use.
    static std::vector<TextRun> readTextRuns(const std::vector<Record>& records, std::size_t from = 0,
                                             std::size_t to = SIZE_MAX) {
        std::vector<TextRun> runs;
        // The default SIZE_MAX means "to the end", and a larger bound is clipped so the index
        // stays inside the vector.
        to = std::min(to, records.size());
        for (std::size_t i = from; i < to; ++i) {
            const Record& r = records[i];
            switch (r.type) {
            case rt::TextHeaderAtom: {
                TextRun run;
                run.textType_ = static_cast<int>(r.reader().u32());
                runs.push_back(std::move(run));
                break;
            }
            case rt::TextCharsAtom:
                if (!runs.empty()) {
                    // The body holds two bytes per code unit, so its size is halved before the
                    // comparison. The check comes before the allocation below, which keeps an
                    // oversized record from claiming the memory first.
                    if (r.body.size() / 2 > limits::kMaxTextLength)
                        throw LimitExceeded("text" + at(r.offset) + " is longer than the text limit");
                    // An odd last byte is ignored: a 5-byte body gives 2 code units. The bytes 41
                    // 00 become 0x0041, as the low byte comes first.
                    std::u16string s(r.body.size() / 2, u'\0');
                    for (std::size_t k = 0; k < s.size(); ++k)
                        s[k] = char16_t(r.body[2 * k] | (r.body[2 * k + 1] << 8));
                    runs.back().raw_ = std::move(s);
                }
                break;
            case rt::TextBytesAtom:
                if (!runs.empty()) {
                    // One byte is one character here, so the size is compared without halving.
                    if (r.body.size() > limits::kMaxTextLength)
                        throw LimitExceeded("text" + at(r.offset) + " is longer than the text limit");
                    // The low bytes of UTF-16 code units, that is Latin-1.
                    runs.back().raw_.assign(r.body.begin(), r.body.end());
                }
                break;
            case rt::StyleTextPropAtom:
                // The style, ruler and master property records are kept as pointers and are not
                // interpreted at this point. A second record of the same type replaces the first
                // one.
                if (!runs.empty()) runs.back().style_ = &r;
                break;
            case rt::TextRulerAtom:
                if (!runs.empty()) runs.back().ruler_ = &r;
                break;
            case rt::MasterTextPropAtom:
                if (!runs.empty()) runs.back().masterProps_ = &r;
                break;
            case rt::TextInteractiveInfoAtom:
                // Stores the first two 32-bit values as a pair. Records shorter than 8 bytes are
                // skipped, and so is whatever comes after the 10,000th pair of a run, without an
                // error.
                if (!runs.empty() && r.body.size() >= 8 && runs.back().links_.size() < 10000)
                    runs.back().links_.emplace_back(readU32(r.body, 0), readU32(r.body, 4));
                break;
            default:
                break;
            }
        }
        return runs;
    }

    static void readProperties(Shape& s, const Record& fopt) { readPropertyTable(s.props_, fopt); }

    // Appends the properties of one table to `props`, which may already hold entries of an earlier
    // table. It takes two passes, because the fixed 6-byte entries come first and the variable
    // data of the complex ones follows them as one block.
    static void readPropertyTable(std::vector<Property>& props, const Record& fopt) {
        std::size_t n = fopt.instance;
        ByteReader rd = fopt.reader();
        // The record's instance field is the entry count, and each entry takes 2 bytes of id and 4
        // of value. With 10 entries the body must hold at least 60 bytes; this is checked before
        // the loop trusts the count.
        if (n * 6 > rd.size())
            throw FormatError(std::string(recordTypeName(fopt.type)) + at(fopt.offset) + " holds " +
                              std::to_string(n) + " properties in " + std::to_string(rd.size()) + " bytes");
        // Marks where this table's entries begin, so that the second pass does not read data again
        // for entries of a table read before.
        std::size_t first = props.size();
        for (std::size_t i = 0; i < n; ++i) {
            Property p;
            std::uint16_t opid = rd.u16();
            // The low 14 bits are the id and the top two are flags. An opid of 0xC104 gives id
            // 0x0104 with both `blip` and `complex` set.
            p.id = opid & 0x3FFF;
            p.blip = opid & 0x4000;
            p.complex = opid & 0x8000;
            p.value = rd.u32();
            props.push_back(p);
        }
        // Complex data follows the table in the order of the entries. Writers are not always
        // exact about array sizes, so a short tail is clipped instead of rejected.
        for (std::size_t i = first; i < props.size(); ++i) {
            Property& p = props[i];
            if (!p.complex) continue;
            // For a complex property the value is the byte length of its data. The reader now
            // stands just behind the table, and each entry must consume its own share, or the data
            // of the later entries would shift.
            std::size_t len = std::min<std::size_t>(p.value, rd.remaining());
            // Some writers give an array's length without its 6-byte header (MS-ODRAW
            // IMsoArray): the data then runs 6 bytes on, into what looked like the next entry.
            if (isArrayProperty(p.id) && len == p.value && len >= 6 && rd.remaining() >= len + 6) {
                // Looks at the 6 bytes ahead without moving the reader; they are consumed only by
                // the bytes() call below.
                ByteSpan head = rd.data().subspan(rd.pos(), 6);
                std::size_t count = readU16(head, 0), cb = readU16(head, 4);
                // An element size of 0xFFF0 is a special mark that stands for 4 bytes per element.
                std::size_t elem = cb == 0xFFF0 ? 4 : cb;
                // The length is extended only if the header accounts for it exactly. With a stated
                // length of 16, a count of 4 and a size mark of 0xFFF0, 4 * 4 equals 16, so 22
                // bytes are read. If the length already included the header, the product would
                // normally not match it.
                if (count > 0 && count * elem == len) len += 6;
            }
            p.data = rd.bytes(len);
        }
    }

    // Complex properties that hold an IMsoArray: vertices, segments, connection sites,
    // handles, guides, text rectangles, shade colours, dash styles, wrap polygons.
    static bool isArrayProperty(std::uint16_t id) {
        switch (id) {
        case 0x0145: case 0x0146: case 0x0151: case 0x0152: case 0x0155: case 0x0156: case 0x0157:
        case 0x0197: case 0x01CF: case 0x0383:
            return true;
        default:
            return false;
        }
    }

    // Reads an anchor or group rectangle. The field order differs by kind: client anchors start
    // with top and then left, the other rectangles with left and then top, so `clientAnchor` must
    // match the record or the coordinates get swapped.
    static RectI readRect(const Record& r, bool clientAnchor) {
        ByteReader rd = r.reader();
        RectI a;
        if (clientAnchor && r.body.size() < 16) {
            // SmallRectStruct: top, left, right, bottom as 16-bit values.
            a.top = rd.i16();
            a.left = rd.i16();
            a.right = rd.i16();
            a.bottom = rd.i16();
        } else if (clientAnchor) {
            a.top = rd.i32();
            a.left = rd.i32();
            a.right = rd.i32();
            a.bottom = rd.i32();
        } else {
            a.left = rd.i32();
            a.top = rd.i32();
            a.right = rd.i32();
            a.bottom = rd.i32();
        }
        return a;
    }

    // Fills the shape's own records from an SpContainer.
    static void readSpContainer(Shape& s, const Record& sp, const std::vector<TextRun>& outline) {
        // Children may come in any order, as each case fills its own fields. Property tables are
        // the exception: they add to one list, and Shape::property returns the first match, so an
        // earlier table wins over a later one for the same id.
        for (const Record& c : sp.children) {
            switch (c.type) {
            case rt::FSP: {
                ByteReader rd = c.reader();
                // The shape type is carried in the record header's instance field, not in the
                // body.
                s.shapeType_ = c.instance;
                s.spid_ = rd.u32();
                s.flags_ = rd.u32();
                break;
            }
            case rt::FSPGR:
                s.groupRect_ = readRect(c, false);
                break;
            case rt::FOPT:
            case rt::TertiaryFOPT:
                readProperties(s, c);
                break;
            case rt::ClientAnchor:
                s.clientAnchor_ = readRect(c, true);
                break;
            case rt::ChildAnchor:
                s.childAnchor_ = readRect(c, false);
                break;
            case rt::ClientData:
                s.clientData_ = &c;
                // Shorter placeholder records are ignored, leaving the shape's placeholder fields
                // as they were.
                if (const Record* ph = c.child(rt::PlaceholderAtom); ph && ph->body.size() >= 6) {
                    ByteReader rd = ph->reader();
                    s.placeholderPos_ = rd.i32();
                    s.placeholderId_ = rd.u8();
                }
                break;
            case rt::ClientTextbox: {
                s.textbox_ = &c;
                std::vector<TextRun> runs = readTextRuns(c.children);
                // Text stored in the textbox itself has priority, and only its first run is used.
                // The outline is consulted only when the textbox has no run of its own.
                if (!runs.empty()) {
                    s.text_ = std::move(runs.front());
                } else if (const Record* ref = c.child(rt::OutlineTextRefAtom)) {
                    std::int32_t index = ref->reader().i32();
                    // The index counts the text runs of this sheet in the slide list, from 0. A
                    // negative index or one past the end leaves the shape without text instead of
                    // failing the load.
                    if (index >= 0 && std::size_t(index) < outline.size()) {
                        // This copies the run, so the ruler set below changes the shape's text and
                        // not the sheet's outline run.
                        s.text_ = outline[std::size_t(index)];
                        // The ruler of outline text is kept with the shape (MS-PPT 2.9.76).
                        if (const Record* ruler = c.child(rt::TextRulerAtom)) s.text_->ruler_ = ruler;
                    }
                }
                break;
            }
            default:
                break;
            }
        }
    }

    // Builds one shape and, for a group, its whole subtree by recursion. `show` and `outline` are
    // passed down unchanged, so a textbox deep inside a group can still refer to the sheet's
    // outline text.
    static Shape readShape(const SlideShow* show, const Record& r, const std::vector<TextRun>& outline, int depth) {
        // Nesting comes from the file, so the recursion is bounded here to protect the call stack.
        // Top-level shapes start at depth 1.
        if (depth > limits::kMaxGroupDepth)
            throw FormatError("groups nested deeper than " + std::to_string(limits::kMaxGroupDepth) + at(r.offset));
        Shape s;
        s.show_ = show;
        if (r.type == rt::SpgrContainer) {
            s.group_ = true;
            bool first = true;
            for (const Record& c : r.children) {
                // A leading SpContainer describes the group itself: its id, flags and rectangles
                // go to `s`, and it is not listed as a child. If another kind of record comes
                // first, `first` is cleared and the later SpContainers are ordinary children.
                if (first && c.type == rt::SpContainer) {
                    readSpContainer(s, c, outline);
                    first = false;
                    continue;
                }
                first = false;
                if (c.type == rt::SpContainer || c.type == rt::SpgrContainer)
                    s.children_.push_back(readShape(show, c, outline, depth + 1));
            }
        } else {
            readSpContainer(s, r, outline);
        }
        return s;
    }

    // Copies the text of a shape and then that of its children, depth first, so a group's own text
    // precedes that of its members.
    static void collectRuns(const Shape& s, std::vector<TextRun>& out) {
        if (s.text_) out.push_back(*s.text_);
        for (const Shape& c : s.children_) collectRuns(c, out);
    }

    // The drawing, colour scheme and atom of a slide, notes or master container.
    static void readSheet(Sheet& sheet, const SlideShow* show, const Record& rec) {
        // The caller must have filled outlineRuns_ before this point, because readShape resolves
        // outline references against it.
        sheet.show_ = show;
        sheet.record_ = &rec;
        if (const Record* atom = rec.child(rt::SlideAtom)) {
            ByteReader rd = atom->reader();
            rd.skip(4 + 8);  // geom, rgPlaceholderTypes
            sheet.masterIdRef_ = rd.u32();
            sheet.notesIdRef_ = rd.u32();
            sheet.sheetFlags_ = rd.u16();
        } else if (const Record* natom = rec.child(rt::NotesAtom)) {
            ByteReader rd = natom->reader();
            rd.skip(4);  // slideIdRef
            sheet.sheetFlags_ = rd.u16();
        }
        // Asks for the colour scheme with instance 1. Up to eight 32-bit colours are taken, and a
        // shorter record gives a shorter list, so users of scheme_ must check its size.
        if (const Record* cs = rec.child(rt::ColorSchemeAtom, 1)) {
            ByteReader rd = cs->reader();
            for (int i = 0; i < 8 && rd.remaining() >= 4; ++i) sheet.scheme_.push_back(rd.u32());
        }
        const Record* drawing = rec.child(rt::PPDrawing);
        const Record* dg = drawing ? drawing->child(rt::DgContainer) : nullptr;
        // A sheet without a drawing is valid: its references, flags and colours stay, and it
        // simply has no shapes.
        if (!dg) return;
        for (const Record& c : dg->children) {
            if (c.type == rt::SpgrContainer) {
                // The first SpContainer is the patriarch; the others are the top-level shapes.
                bool first = true;
                for (const Record& sc : c.children) {
                    if (first && sc.type == rt::SpContainer) {
                        first = false;
                        continue;
                    }
                    first = false;
                    if (sc.type == rt::SpContainer || sc.type == rt::SpgrContainer)
                        sheet.shapes_.push_back(readShape(show, sc, sheet.outlineRuns_, 1));
                }
            } else if (c.type == rt::SpContainer) {
                // A shape directly under the drawing container, outside the shape tree, becomes
                // the background, provided its flags say so. Otherwise it is discarded.
                Shape bg = readShape(show, c, sheet.outlineRuns_, 1);
                if (bg.flags_ & Shape::kBackground) sheet.background_ = std::move(bg);
            }
        }
        // Runs after all top-level shapes have been read, so drawingRuns_ follows their order in
        // the drawing. The background's text is not part of it.
        for (const Shape& s : sheet.shapes_) collectRuns(s, sheet.drawingRuns_);
    }
};

// --- Shapes ---------------------------------------------------------------------------------

const Property* Shape::property(std::uint16_t id) const {
    // Searches in file order, so the first entry wins when an id occurs twice. The pointer refers
    // to an element of props_ and stays valid while that vector is unchanged.
    for (const Property& p : props_)
        if (p.id == id) return &p;
    return nullptr;
}

bool Shape::isMovieShape() const {
    if (shapeType_ != 75 && shapeType_ != 201) return false;
    if (!clientData_) return false;
    for (const Record& c : clientData_->children) {
        if (c.type != rt::InteractiveInfo) continue;
        const Record* atom = c.child(rt::InteractiveInfoAtom);
        // InteractiveInfoAtom: soundIdRef, exHyperlinkIdRef, then the action byte; 6 is media.
        if (atom && atom->body.size() > 8 && atom->body[8] == 6) return true;
    }
    return false;
}

// Follows an id from the shape to the document: the shape's ExternalObjectRefAtom holds a number,
// and the entry of the document's external object list whose ExMediaAtom starts with the same
// number supplies the path. No reference, no list or no matching entry gives nullopt.
std::optional<std::string> Shape::getMoviePath() const {
    if (!clientData_ || !show_) return std::nullopt;
    const Record* ref = clientData_->child(rt::ExternalObjectRefAtom);
    if (!ref) return std::nullopt;
    std::int32_t id = ref->reader().i32();
    const Record* list = show_->document().child(rt::ExObjList);
    if (!list) return std::nullopt;
    for (const Record& c : list->children) {
        if (c.type != rt::ExMCIMovie && c.type != rt::ExAviMovie) continue;
        const Record* video = c.child(rt::ExVideoContainer);
        const Record* media = video ? video->child(rt::ExMediaAtom) : nullptr;
        if (!media) return std::nullopt;
        if (media->reader().i32() != id) continue;
        const Record* path = video->child(rt::CString);
        if (!path) return std::nullopt;
        // Checked before the string is allocated, as for slide text, since the size comes from the
        // file.
        if (path->body.size() / 2 > limits::kMaxTextLength)
            throw LimitExceeded("movie path" + at(path->offset) + " is longer than the text limit");
        std::u16string s(path->body.size() / 2, u'\0');
        for (std::size_t k = 0; k < s.size(); ++k) s[k] = char16_t(path->body[2 * k] | (path->body[2 * k + 1] << 8));
        return utf16ToUtf8(s);
    }
    return std::nullopt;
}

// --- Sheets ---------------------------------------------------------------------------------

std::vector<const Shape*> Sheet::getShapes() const {
    // Returns pointers to the top-level shapes only; members of groups are reached through their
    // parent. The pointers belong to the sheet.
    std::vector<const Shape*> out;
    out.reserve(shapes_.size());
    for (const Shape& s : shapes_) out.push_back(&s);
    return out;
}

// Text types outside 0 to 8 get a shared empty list, so callers can hold the reference without
// checking the type first.
const std::vector<ParagraphFormat9>& MasterSheet::textStyle9(int textType) const {
    static const std::vector<ParagraphFormat9> kNone;
    return textType >= 0 && textType <= 8 ? styles9_[textType] : kNone;
}

const Record* MasterSheet::textMasterStyle(int textType) const {
    return record_->child(rt::TxMasterStyleAtom, std::uint16_t(textType));
}

// --- The slide show -------------------------------------------------------------------------

std::shared_ptr<const SlideShow> SlideShow::load(const ole2::CompoundFile& file) {
    // The show has to live in a shared_ptr from the start: slideList() relies on
    // shared_from_this(), and the sheets built by read() store the object's address.
    auto show = std::make_shared<SlideShow>();
    try {
        show->read(file, false);
        return show;
    } catch (const FormatError& e) {
        if (!repairable(e)) throw;
        // Damaged: read it once more the way office suites repair a file. When that fails too,
        // the first reason is the one worth reporting.
        std::exception_ptr first = std::current_exception();
        // A new object is used because the failed read may have left the first one half filled,
        // for example with persist entries or blips that a second pass would add to.
        auto repaired = std::make_shared<SlideShow>();
        try {
            // The handlers below depend on their order: the specific types derive from
            // FormatError, so behind the general handler they would not be reached. Encryption or
            // an exceeded limit found during the repair is reported itself, in place of the first
            // error.
            repaired->read(file, true);
        } catch (const EncryptedDocument&) {
            throw;
        } catch (const LimitExceeded&) {
            throw;
        } catch (const FormatError&) {
            std::rethrow_exception(first);
        }
        return repaired;
    }
}

// Converts master units to points: 5760 by 4320 units give 720 by 540 points, as 5760 * 72 / 576
// is 720. Multiplying as unsigned makes an oversized value wrap instead of being undefined signed
// overflow; the division is signed again and truncates.
PageSize SlideShow::getPageSize() const {
    // 576 master units per inch, 72 points per inch; 32-bit arithmetic as the format stores it.
    return PageSize{static_cast<std::int32_t>(static_cast<std::uint32_t>(slideW_) * 72u) / 576,
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(slideH_) * 72u) / 576};
}

std::shared_ptr<const std::vector<Slide>> SlideShow::slideList() const {
    // The aliasing constructor gives a pointer to slides_ that shares ownership of the whole show.
    // A caller holding just the list therefore keeps the records and masters behind the slides
    // alive too.
    return std::shared_ptr<const std::vector<Slide>>(shared_from_this(), &slides_);
}

const Shape* SlideShow::masterShape(std::uint32_t spid) const {
    auto it = masterShapes_.find(spid);
    return it == masterShapes_.end() ? nullptr : it->second;
}

const MasterSheet* SlideShow::masterById(std::uint32_t slideId) const {
    // Returns null for an unknown id, which read() stores as "no master". Ids are compared as
    // unsigned because the slide list stores them signed and the references do not.
    for (const MasterSheet& m : masters_)
        if (static_cast<std::uint32_t>(m.sheetId_) == slideId) return &m;
    return nullptr;
}

// Parses the record behind a persist id on first use and returns the cached one afterwards. `what`
// only names the sheet kind in error messages. A failed parse throws before anything is stored in
// the cache.
const Record& SlideShow::persistRecord(std::uint32_t persistId, const char* what) {
    auto cached = persistRecords_.find(persistId);
    if (cached != persistRecords_.end()) return *cached->second;
    auto it = persist_.find(persistId);
    if (it == persist_.end())
        throw FormatError(std::string(what) + ": persist id " + std::to_string(persistId) +
                          " is not in the persist directory");
    // The offset comes from the file, so it is checked against the stream before parsing starts
    // there.
    if (it->second >= stream_.size())
        throw FormatError(std::string(what) + ": persist id " + std::to_string(persistId) + " points to offset " +
                          std::to_string(it->second) + ", beyond the stream of " + std::to_string(stream_.size()) +
                          " bytes");
    auto rec = std::make_unique<Record>(parseRecord(stream_, it->second));
    const Record& ref = *rec;
    // Records are held through unique_ptr, so their addresses stay fixed while the cache grows.
    // Sheets keep these addresses in record_, and text runs and shapes point to children inside
    // them.
    persistRecords_.emplace(persistId, std::move(rec));
    return ref;
}

const Record* SlideShow::documentTextStyle(int textType) const {
    const Record* env = document_.child(rt::Environment);
    return env ? env->child(rt::TxMasterStyleAtom, std::uint16_t(textType)) : nullptr;
}

namespace {
// Offset of the picture data in a blip record's body (MS-ODRAW 2.2.23-2.2.31): one or two
// 16-byte ids, then a tag byte for bitmaps or a 34-byte header for metafiles.
std::optional<SlideShow::Blip> blipData(const Record& r) {
    std::size_t uids = 1;
    std::size_t header = 1;
    switch (r.type) {
    // Metafiles keep their 34-byte header, which says how the data is compressed.
    case 0xF01A: uids = r.instance == 0x3D5 ? 2 : 1; header = 0; break;    // EMF
    case 0xF01B: uids = r.instance == 0x217 ? 2 : 1; header = 0; break;    // WMF
    case 0xF01C: uids = r.instance == 0x543 ? 2 : 1; header = 0; break;   // PICT
    case 0xF01D: case 0xF02A: uids = (r.instance == 0x46B || r.instance == 0x6E3) ? 2 : 1; break;  // JPEG
    case 0xF01E: uids = r.instance == 0x6E1 ? 2 : 1; break;                // PNG
    case 0xF01F: uids = r.instance == 0x7A9 ? 2 : 1; break;                // DIB
    case 0xF029: uids = r.instance == 0x6E5 ? 2 : 1; break;                // TIFF
    default: return std::nullopt;
    }
    // A PNG blip with instance 0x6E1 has two ids and is skipped by 2 * 16 + 1 = 33 bytes; with
    // another instance it is 17. An EMF with one id is skipped by 16, leaving its header in the
    // data.
    std::size_t skip = uids * 16 + header;
    // Nothing behind the ids means no picture, so a returned Blip has at least one byte of data.
    if (r.body.size() <= skip) return std::nullopt;
    return SlideShow::Blip{r.type, r.body.subspan(skip)};
}
}  // namespace

void SlideShow::readBlips(const ole2::CompoundFile& file) {
    const Record* group = document_.child(rt::PPDrawingGroup);
    const Record* dgg = group ? group->child(rt::DggContainer) : nullptr;
    if (!dgg) return;
    // Property tables directly under the drawing group are the defaults for the whole document,
    // collected before the picture store is looked at.
    for (const Record& c : dgg->children)
        if (c.type == rt::FOPT) SheetBuilder::readPropertyTable(defaultProps_, c);
    const Record* store = dgg->child(rt::BStoreContainer);
    if (!store) return;
    // Pictures only matter for drawing: a damaged picture stream loses the pictures, not the deck.
    if (file.hasStream(storage_, "Pictures")) {
        try {
            // Must be complete before the loop below, since the blips are parsed from this buffer
            // and record bodies are views of the bytes they were parsed from. For the same reason
            // it must not be changed later.
            picturesStream_ = file.readStream(storage_, "Pictures");
        } catch (const FormatError&) {
            picturesStream_.clear();
        }
    }
    for (const Record& bse : store->children) {
        Blip blip;
        // The fixed part of the entry takes 36 bytes: the blip's size is at 20, its offset in the
        // picture stream at 28 and the name length at 33.
        if (bse.type == rt::FBSE && bse.body.size() >= 36) {
            std::uint32_t size = readU32(bse.body, 20);
            std::uint32_t delay = readU32(bse.body, 28);
            std::size_t nameLen = bse.body[33];
            // Room for the name and an 8-byte record header behind the fixed part is what marks an
            // embedded blip. With a name length of 0 the body must have at least 44 bytes; a
            // shorter one sends the lookup to the picture stream.
            if (bse.body.size() >= 36 + nameLen + 8) {
                // The blip is embedded in the FBSE record.
                try {
                    Record r = parseRecord(bse.body, 36 + nameLen);
                    if (auto b = blipData(r)) blip = *b;
                } catch (const FormatError&) {
                }
            } else if (size > 0 && delay < picturesStream_.size()) {
                try {
                    Record r = parseRecord(picturesStream_, delay);
                    if (auto b = blipData(r)) blip = *b;
                } catch (const FormatError&) {
                }
            }
        }
        // An entry is added even if the picture could not be read. Shapes refer to pictures by
        // position, so skipping a damaged one would shift the numbers of those after it.
        blips_.push_back(blip);
    }
}

// Finds a record of the given type inside the owner's binary tag named ___PPT9. A negative
// `instance` accepts any instance. The result is a freshly parsed copy, not a pointer into the
// owner's tree.
std::optional<Record> pp9Record(const Record& owner, std::uint16_t type, int instance) {
    const Record* tags = owner.child(rt::ProgTags);
    if (!tags) return std::nullopt;
    for (const Record& tag : tags->children) {
        if (tag.type != rt::ProgBinaryTag) continue;
        const Record* name = tag.child(rt::CString);
        static const char16_t kName[] = u"___PPT9";
        // The name is 7 UTF-16 units without a terminator, so 14 bytes; checking this first keeps
        // the comparison loop within the body.
        if (!name || name->body.size() != 14) continue;
        bool same = true;
        for (std::size_t k = 0; k < 7; ++k) same = same && readU16(name->body, 2 * k) == kName[k];
        const Record* blob = same ? tag.child(rt::BinaryTagDataBlob) : nullptr;
        if (!blob) continue;
        // The blob's body is a sequence of records; a damaged one ends it. Only the headers are
        // walked: the sheets' and shapes' tags are looked at again for every slide drawn.
        const ByteSpan body = blob->body;
        std::size_t at = 0;
        for (std::size_t n = 0; at + 8 <= body.size() && n < limits::kMaxRecordsPerContainer; ++n) {
            const std::uint16_t verInst = readU16(body, at), recType = readU16(body, at + 2);
            const std::uint32_t length = readU32(body, at + 4);
            // Written as a subtraction so that a huge length cannot overflow the sum. The loop
            // condition guarantees that `at + 8` does not exceed the size, so the result does not
            // go below zero.
            if (length > body.size() - at - 8) break;
            // The low 4 bits of the first field are the version and the rest the instance: 0x0030
            // is instance 3.
            if (recType == type && (instance < 0 || (verInst >> 4) == instance)) {
                try {
                    return parseRecord(body, at);
                } catch (const FormatError&) {  // LimitExceeded too
                }
                // The search ends with the first header that matches, even when its record cannot
                // be parsed.
                break;
            }
            at += 8 + std::size_t(length);
        }
        break;
    }
    return std::nullopt;
}

void SlideShow::readBulletBlips() {
    // Bullet pictures are appended to the same vector as the store's, so this must run after
    // readBlips. With 3 store entries the mark is 3, and bullet picture 0 is blips_[3]. It is set
    // before the early returns, so a deck without bullet pictures still has a correct boundary.
    bulletBlipsFrom_ = blips_.size();
    // The document keeps its tags in its information list.
    const Record* info = document_.child(rt::List);
    if (!info) return;
    const std::optional<Record> collection = pp9Record(*info, rt::BlipCollection9Container);
    if (!collection) return;
    for (const Record& e : collection->children) {
        if (e.type != rt::BlipEntityAtom) continue;
        Blip blip;
        // winBlipType and an unused byte, then the blip record.
        try {
            if (e.body.size() > 10) {
                Record b = parseRecord(e.body, 2);
                if (auto d = blipData(b)) blip = *d;
            }
        } catch (const FormatError&) {
        }
        // As in the store, an unreadable entry keeps its place so that the bullet indexes remain
        // right.
        blips_.push_back(blip);
    }
}

std::shared_ptr<const draw::Picture> SlideShow::bulletPicture(std::int32_t index) const {
    // Bullet indexes count from 0, unlike the store's, which count from 1. The size is compared
    // after subtracting the mark, so adding it to a large index cannot run past the vector.
    if (index < 0 || bulletBlipsFrom_ >= blips_.size() || std::size_t(index) >= blips_.size() - bulletBlipsFrom_)
        return nullptr;
    return pictureAt(bulletBlipsFrom_ + std::size_t(index));
}

// Gives the decompressed metafile for a 1-based store index, but only where preparePictures found
// no bitmap in it; when it did, picture() has the result instead and this returns null. `emf` is
// written only on success. The bytes belong to the show.
const Bytes* SlideShow::metafile(std::uint32_t bseIndex, bool& emf) const {
    preparePictures();
    if (bseIndex == 0 || bseIndex > metafiles_.size() || bseIndex > bulletBlipsFrom_ || !metafiles_[bseIndex - 1]) return nullptr;
    emf = blips_[bseIndex - 1].type == 0xF01A;
    return &*metafiles_[bseIndex - 1];
}

std::shared_ptr<const draw::Picture> SlideShow::picture(std::uint32_t bseIndex) const {
    if (bseIndex == 0 || bseIndex > bulletBlipsFrom_) return nullptr;  // the BStore's entries only
    return pictureAt(bseIndex - 1);
}

// Takes a 0-based position in the joined list of store and bullet pictures. The result is also
// null for an entry that could not be prepared.
std::shared_ptr<const draw::Picture> SlideShow::pictureAt(std::size_t i) const {
    preparePictures();
    if (i >= pictures_.size()) return nullptr;
    return pictures_[i];
}

// Pictures are made once, on first use by any thread: the information job never needs them.
void SlideShow::preparePictures() const {
    // call_once makes other threads wait until both vectors are filled; afterwards they are only
    // read. This is why the const getters call this method before they touch pictures_ or
    // metafiles_.
    std::call_once(picturesOnce_, [this] {
        pictures_.resize(blips_.size());
        metafiles_.resize(blips_.size());
        // Decompressed metafiles stay for the deck's lifetime: their total is bounded, as a
        // deflated picture of a few kilobytes may give 64 MB. Pictures past it are not drawn.
        std::uint64_t inflated = 0;
        for (std::size_t i = 0; i < blips_.size(); ++i) {
            const Blip& b = blips_[i];
            draw::Picture::Format f = draw::Picture::Format::Unknown;
            switch (b.type) {
            case 0xF01D: case 0xF02A: f = draw::Picture::Format::Jpeg; break;
            case 0xF01E: f = draw::Picture::Format::Png; break;
            case 0xF01F: f = draw::Picture::Format::Dib; break;
            case 0xF029: f = draw::Picture::Format::Tiff; break;
            case 0xF01A: case 0xF01B: f = draw::Picture::Format::Dib; break;
            case 0xF01C: f = draw::Picture::Format::Pict; break;
            // Skipped entries keep a null pointer at their position, so the vectors stay parallel
            // to blips_.
            default: continue;
            }
            auto p = std::make_shared<draw::Picture>();
            p->format = f;
            const bool metafile = b.type == 0xF01A || b.type == 0xF01B || b.type == 0xF01C;
            // The test comes before decompression and uses the total so far, so the metafile that
            // crosses the limit is still kept and the ones after it are not. Bitmaps that need no
            // inflating are unaffected.
            if (metafile && inflated >= limits::kMaxDeckMetafileBytes) continue;
            if (b.type == 0xF01A || b.type == 0xF01B) {
                std::optional<Bytes> plain = metafileData(b.data);
                if (!plain) continue;
                // Counted even if the plain data is dropped below in favour of its bitmap, so the
                // limit covers the work done and not just the memory held.
                inflated += plain->size();
                std::optional<Bytes> dib = metafileBitmapOf(*plain, b.type == 0xF01A);
                // Without a bitmap to extract, the metafile itself is kept for metafile(), and
                // pictures_[i] stays null.
                if (!dib) {
                    metafiles_[i] = std::move(plain);
                    continue;
                }
                p->data = std::move(*dib);
            } else if (b.type == 0xF01C) {
                std::optional<Bytes> plain = metafileData(b.data);
                if (!plain) continue;
                inflated += plain->size();
                p->data = std::move(*plain);
            } else {
                p->data.assign(b.data.begin(), b.data.end());
            }
            // Numbered from 1, which for entries of the store matches the index that shapes use.
            p->name = "blip " + std::to_string(i + 1);
            pictures_[i] = std::move(p);
        }
    });
}

// The document by the Current User stream (MS-PPT 2.3.2) and the user-edit chain; fills the
// persist directory. FormatError when any step of the way is damaged.
Record SlideShow::locateByCurrentUser(const ole2::CompoundFile& file) {
    ByteSpan stream(stream_);
    // Current User stream (MS-PPT 2.3.2): where the newest edit is.
    if (!file.hasStream(storage_, "Current User"))
        throw FormatError("no \"Current User\" stream in the presentation");
    Bytes cu = file.readStream(storage_, "Current User");
    // 8 bytes of record header and 20 of fixed fields; the reads below use 24 of these 28 bytes.
    if (cu.size() < 8 + 20) throw FormatError("\"Current User\" stream of " + std::to_string(cu.size()) +
                                              " bytes is too short for a CurrentUserAtom");
    ByteReader cur(cu);
    cur.skip(2);
    std::uint16_t cuType = cur.u16();
    cur.skip(4);  // recLen
    if (cuType != rt::CurrentUserAtom)
        throw FormatError("\"Current User\" stream does not start with a CurrentUserAtom (type " +
                          std::to_string(cuType) + ")");
    cur.skip(4);  // size
    std::uint32_t token = cur.u32();
    std::uint32_t offsetToCurrentEdit = cur.u32();
    cur.skip(2);  // lenUserName
    std::uint16_t docFileVersion = cur.u16();
    // Tested before the general token check, so that an encrypted file is reported as such and not
    // as damage, which would start a repair.
    if (token == kEncryptedToken) throw EncryptedDocument("encrypted presentation (Current User header token)");
    if (token != kHeaderToken)
        throw FormatError("\"Current User\" stream has an unknown header token " + std::to_string(token));
    if (docFileVersion < 0x03F4)
        throw OldFormat("presentation of file version " + std::to_string(docFileVersion) +
                        " (PowerPoint 95 or earlier); not supported");

    // The user-edit chain, newest first (MS-PPT 2.3.3): each incremental save adds an edit and a
    // persist directory whose entries override the older ones.
    std::vector<UserEdit> edits;
    std::set<std::size_t> seen;
    std::size_t next = offsetToCurrentEdit;
    while (true) {
        // The offsets come from the file and may point back to an edit already visited; without
        // this set such a chain would run until the edit limit.
        if (!seen.insert(next).second)
            throw FormatError("user-edit chain loops back to offset " + std::to_string(next));
        if (edits.size() >= std::size_t(limits::kMaxUserEdits))
            throw LimitExceeded("more than " + std::to_string(limits::kMaxUserEdits) + " user edits");
        if (next >= stream.size())
            throw FormatError("user edit at offset " + std::to_string(next) + " lies beyond the stream of " +
                              std::to_string(stream.size()) + " bytes");
        edits.push_back(readUserEdit(stream, next));
        // An offset of 0 marks the oldest edit. A chain from 9000 to 4000 to 0 gives two edits,
        // with the one at 9000 in front.
        if (edits.back().offsetLastEdit == 0) break;
        next = edits.back().offsetLastEdit;
    }
    const UserEdit& newest = edits.front();
    // Checked before the persist directories are used, so an encrypted presentation is not
    // mistaken for a damaged one.
    if (newest.encryptSessionPersistIdRef != 0)
        throw EncryptedDocument("encrypted presentation (user edit names an encryption session)");

    std::size_t entries = 0;
    for (const UserEdit& e : edits) {
        Record dir = parseRecord(stream, e.offsetPersistDirectory);
        if (dir.type != rt::PersistDirectoryAtom)
            throw FormatError("expected RT_PersistDirectoryAtom" + at(e.offsetPersistDirectory) + ", found " +
                              recordTypeName(dir.type));
        readPersistDirectory(dir, persist_, entries, false, false);  // the newest edit was read first and wins
    }

    auto docIt = persist_.find(newest.docPersistIdRef);
    if (docIt == persist_.end())
        throw FormatError("document persist id " + std::to_string(newest.docPersistIdRef) +
                          " is not in the persist directory");
    if (docIt->second >= stream.size())
        throw FormatError("document persist offset " + std::to_string(docIt->second) + " lies beyond the stream");
    Record document = parseRecord(stream, docIt->second);
    if (document.type != rt::Document)
        throw FormatError("expected RT_Document" + at(docIt->second) + ", found " + recordTypeName(document.type));
    return document;
}

void SlideShow::read(const ole2::CompoundFile& file, bool repair) {
    // Without the main stream there is nothing to repair, and both errors here are of a kind that
    // load() passes on directly.
    if (!file.hasRootEntry(kDocumentStream)) {
        if (file.hasRootEntry("PP40"))
            throw OldFormat("PowerPoint 4.0 or earlier presentation (PP40 stream only); not supported");
        throw OldFormat("no \"PowerPoint Document\" stream: not a PowerPoint 97 or later presentation");
    }
    if (file.hasRootEntry("EncryptedSummary") && !file.hasRootEntry("Current User"))
        throw EncryptedDocument("encrypted presentation");
    // The root of a dual-format file holds the PowerPoint 95 stream, which this reader cannot
    // read; its PowerPoint 97 copy is what a repair shows.
    repair_ = repair;
    // storage_ has to be settled before the first readStream, because the Current User and
    // Pictures streams are later read from the same storage.
    if (repair && file.hasStream(kDualStorage, kDocumentStream)) storage_ = kDualStorage;
    // The parsed records are views of this buffer, so it must not be reassigned or resized once
    // parsing has begun.
    stream_ = file.readStream(storage_, kDocumentStream);
    ByteSpan stream(stream_);

    if (!repair) {
        document_ = locateByCurrentUser(file);
    } else {
        try {
            document_ = locateByCurrentUser(file);
        } catch (const FormatError& e) {
            // Encryption, an old version or an exceeded limit still ends the load here; only
            // damage leads to the record scan.
            if (!repairable(e)) throw;
            // The Current User record or the chain it leads to is unusable: rebuild the persist
            // directory from the records themselves.
            RecoveredDocument found = recoverDocument(stream);
            // Replaces the directory as a whole, which also removes entries that the failed
            // attempt above had already added.
            persist_ = std::move(found.persist);
            document_ = parseRecord(stream, found.documentOffset);
        }
    }
    const Record* atom = document_.child(rt::DocumentAtom);
    if (!atom) throw FormatError("RT_Document" + at(document_.offset) + " has no DocumentAtom");
    {
        ByteReader rd = atom->reader();
        slideW_ = rd.i32();
        slideH_ = rd.i32();
        // Shorter atoms still give the page size; the first slide number and the title flag then
        // keep their defaults.
        if (atom->body.size() >= 38) {
            firstSlideNumber_ = readU16(atom->body, 32);
            omitTitlePlace_ = atom->body[37] != 0;
        }
    }
    if (document_.child(rt::CryptSession10Container))
        throw EncryptedDocument("encrypted presentation (CryptSession10Container)");

    // Keep this order: the bullet blips are appended behind the store's, and the boundary between
    // them is taken from the vector's size.
    readBlips(file);
    readBulletBlips();

    if (const Record* env = document_.child(rt::Environment))
        if (const Record* fc = env->child(rt::FontCollection))
            for (const Record& fe : fc->children) {
                if (fe.type != rt::FontEntityAtom) continue;
                std::u16string name;
                // The face name fills at most 64 bytes, that is 32 UTF-16 units, and ends at the
                // first zero unit. The `k + 1` test stops before a half unit in a short record.
                for (std::size_t k = 0; k + 1 < fe.body.size() && k < 64; k += 2) {
                    char16_t ch = char16_t(fe.body[k] | (fe.body[k + 1] << 8));
                    if (!ch) break;
                    name.push_back(ch);
                }
                // A font is added even if its name is empty, and fontFamilies_ gets one entry
                // along with it, so both lists can be used with the same index.
                fonts_.push_back(utf16ToUtf8(name));
                // Symbol character sets (lfCharSet 2) have no generic family to fall back to.
                bool symbolCharset = fe.body.size() > 64 && fe.body[64] == 2;
                // The family is the high half of byte 67: 0x22 gives 2. Short records and symbol
                // fonts get 0.
                fontFamilies_.push_back(fe.body.size() > 67 && !symbolCharset ? fe.body[67] >> 4 : 0);
            }

    // Slide lists: instance 0 slides, 1 masters, 2 notes. Each SlidePersistAtom is followed by
    // the sheet's outline text records up to the next persist atom.
    struct Entry {
        std::uint32_t persistId;
        std::int32_t slideId;
        const Record* list;
        // The half-open range of the list's children that holds this sheet's outline text.
        std::size_t from, to;
    };
    std::vector<Entry> lists[3];
    for (const Record& c : document_.children) {
        // The instance is used as an index into `lists`, so values above 2 must be skipped.
        if (c.type != rt::SlideListWithText || c.instance > 2) continue;
        auto& out = lists[c.instance];
        for (std::size_t i = 0; i < c.children.size(); ++i) {
            const Record& p = c.children[i];
            if (p.type != rt::SlidePersistAtom) continue;
            // Closes the previous sheet's text where the next persist atom stands. With children
            // atom, header, text, atom, header, the first range is 1 to 3 and the second 4 to 5.
            // The list pointer is compared because two lists can share an instance, and an index
            // from one means nothing in the other.
            if (!out.empty() && out.back().list == &c) out.back().to = i;
            ByteReader rd = p.reader();
            std::uint32_t persistId = rd.u32();
            rd.skip(8);  // flags, cTexts
            std::int32_t slideId = rd.i32();
            out.push_back(Entry{persistId, slideId, &c, i + 1, c.children.size()});
            if (out.size() > limits::kMaxSlides)
                throw LimitExceeded("more than " + std::to_string(limits::kMaxSlides) + " sheets in one slide list");
        }
    }

    // Notes and masters that the persist directory lacks are left out, as if the lists did not
    // name them: a slide then has no notes or no master, but its own content still loads.
    // In a repair, a sheet whose persist entry leads nowhere or to a record of another kind is
    // left out as well, so that the slide list, the slide ids and the drawings stay in step.
    auto build = [&](Sheet& sheet, const Entry& e, const char* what, bool optional,
                     std::initializer_list<std::uint16_t> kinds) {
        // Returns whether the sheet was filled; on false the caller drops it. Slides are not
        // optional, so a slide missing from the directory fails a strict read and is left out in a
        // repair.
        if (optional && !persist_.count(e.persistId)) return false;
        const Record* rec = nullptr;
        try {
            rec = &persistRecord(e.persistId, what);
        } catch (const LimitExceeded&) {
            throw;
        } catch (const FormatError&) {
            if (!repair_) throw;
            return false;
        }
        // The record type is checked before the sheet is filled, as a persist id can lead to a
        // perfectly readable record of another kind.
        if (std::find(kinds.begin(), kinds.end(), rec->type) == kinds.end()) {
            if (repair_) return false;
            throw FormatError(std::string(what) + " persist id " + std::to_string(e.persistId) + " names " +
                              recordTypeName(rec->type) + at(rec->offset));
        }
        sheet.persistId_ = e.persistId;
        sheet.sheetId_ = e.slideId;
        // Must precede readSheet, which resolves the shapes' outline references against these
        // runs.
        sheet.outlineRuns_ = SheetBuilder::readTextRuns(e.list->children, e.from, e.to);
        SheetBuilder::readSheet(sheet, this, *rec);
        return true;
    };

    masters_.reserve(lists[1].size());
    for (const Entry& e : lists[1]) {
        // Each master also gets its PowerPoint 9 styles, one per text type from 0 to 8; a type
        // without a record keeps its empty list.
        MasterSheet m;
        if (!build(m, e, "master", true, {rt::MainMaster, rt::Slide})) continue;
        for (int t = 0; t <= 8; ++t)
            if (auto r = pp9Record(*m.record_, rt::TextMasterStyle9Atom, t)) m.styles9_[t] = readMasterStyle9(*r);
        masters_.push_back(std::move(m));
    }
    // Index the masters' shapes, which slide shapes inherit properties from.
    {
        // An explicit stack replaces recursion here. It starts only after masters_ is complete,
        // since the index stores addresses of shapes inside it.
        std::vector<const Shape*> todo;
        for (const MasterSheet& m : masters_)
            for (const Shape& sh : m.shapes_) todo.push_back(&sh);
        while (!todo.empty()) {
            const Shape* sh = todo.back();
            todo.pop_back();
            // emplace keeps the entry already present, so with a repeated shape id the one visited
            // first stays.
            masterShapes_.emplace(sh->shapeId(), sh);
            for (const Shape& c : sh->children()) todo.push_back(&c);
        }
    }
    notes_.reserve(lists[2].size());
    for (const Entry& e : lists[2]) {
        Notes n;
        if (build(n, e, "notes", true, {rt::Notes})) notes_.push_back(std::move(n));
    }
    slides_.reserve(lists[0].size());
    for (const Entry& e : lists[0]) {
        Slide s;
        if (build(s, e, "slide", false, {rt::Slide})) slides_.push_back(std::move(s));
    }
    // Numbered only now, after unreadable slides were dropped in a repair, so the indexes run from
    // 0 without gaps.
    for (std::size_t i = 0; i < slides_.size(); ++i) slides_[i].index_ = i;
    for (Slide& s : slides_) {
        // A reference of 0 means the slide has no notes. The pointers set here lead into notes_
        // and masters_, which must not change from now on. An id that matches nothing leaves the
        // slide without notes, or with a null master.
        if (s.notesIdRef_ != 0)
            for (const Notes& n : notes_)
                if (static_cast<std::uint32_t>(n.sheetId_) == s.notesIdRef_) {
                    s.notes_ = &n;
                    break;
                }
        s.master_ = masterById(s.masterIdRef_);
    }
}

}  // namespace corvasse::ppt
