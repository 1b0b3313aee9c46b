/*
 * Decodes the binary text formatting records into structures of optional fields. Each exception
 * starts with a 32-bit mask telling which fields follow, and absent fields take no bytes, so a
 * reader must consume every present field in stored order, even those it doesn't keep. The
 * atom-level functions loop over these exceptions and catch FormatError, so damaged data yields
 * the part read before the failure. The apply methods then lay one decoded format over another.
 */
#include "present/ppt/text_style.h"

#include "present/base/errors.h"

namespace corvasse::ppt {

namespace {
// An unset source leaves the target alone, while a value of false or 0 is set and does override.
template <typename T>
void take(std::optional<T>& to, const std::optional<T>& from) {
    if (from) to = from;
}

// `n` TabStop records (position, type), as a paragraph exception and a text ruler hold them.
std::vector<TabStop> readTabStops(ByteReader& rd, std::uint16_t n) {
    std::vector<TabStop> tabs;
    for (std::uint16_t i = 0; i < n; ++i) {
        TabStop t;
        t.position = rd.i16();
        t.type = rd.u16();
        tabs.push_back(t);
    }
    return tabs;
}
}  // namespace

// Call it from the most general format to the most specific, because the later one wins. Tab stops
// are replaced as a whole list and not merged.
void ParagraphFormat::apply(const ParagraphFormat& o) {
    take(hasBullet, o.hasBullet);
    take(bulletHasFont, o.bulletHasFont);
    take(bulletHasColor, o.bulletHasColor);
    take(bulletHasSize, o.bulletHasSize);
    take(bulletChar, o.bulletChar);
    take(bulletFont, o.bulletFont);
    take(bulletSize, o.bulletSize);
    take(bulletColor, o.bulletColor);
    take(align, o.align);
    take(lineSpacing, o.lineSpacing);
    take(spaceBefore, o.spaceBefore);
    take(spaceAfter, o.spaceAfter);
    take(leftMargin, o.leftMargin);
    take(indent, o.indent);
    take(defaultTab, o.defaultTab);
    take(tabs, o.tabs);
    take(textDirection, o.textDirection);
}

void CharFormat::apply(const CharFormat& o) {
    take(bold, o.bold);
    take(italic, o.italic);
    take(underline, o.underline);
    take(shadow, o.shadow);
    take(font, o.font);
    take(eaFont, o.eaFont);
    take(symbolFont, o.symbolFont);
    take(size, o.size);
    take(color, o.color);
    take(position, o.position);
    take(pp9rt, o.pp9rt);
}

void ParagraphFormat9::apply(const ParagraphFormat9& o) {
    take(bulletBlip, o.bulletBlip);
    take(hasAutoNumber, o.hasAutoNumber);
    take(numberScheme, o.numberScheme);
    take(startAt, o.startAt);
}

ParagraphFormat readParagraphFormat(ByteReader& rd) {
    ParagraphFormat f;
    std::uint32_t m = rd.u32();
    // The four bits share one flags word, stored if at least one is set. With mask 0x3 and flags
    // 0x1, hasBullet is true, bulletHasFont is false and the other two stay unset.
    if (m & 0xF) {
        std::uint16_t flags = rd.u16();
        if (m & 0x1) f.hasBullet = flags & 0x1;
        if (m & 0x2) f.bulletHasFont = flags & 0x2;
        if (m & 0x4) f.bulletHasColor = flags & 0x4;
        if (m & 0x8) f.bulletHasSize = flags & 0x8;
    }
    // From here the order of the tests is the stored order and not that of the bits: 0x80 comes
    // before 0x10, and 0x100 after 0x4000. Sorting them would misread the fields that follow.
    if (m & 0x80) f.bulletChar = char16_t(rd.u16());
    if (m & 0x10) f.bulletFont = rd.u16();
    if (m & 0x40) f.bulletSize = rd.i16();
    if (m & 0x20) f.bulletColor = rd.u32();
    if (m & 0x800) f.align = rd.u16();
    if (m & 0x1000) f.lineSpacing = rd.i16();
    if (m & 0x2000) f.spaceBefore = rd.i16();
    if (m & 0x4000) f.spaceAfter = rd.i16();
    if (m & 0x100) f.leftMargin = rd.i16();
    if (m & 0x400) f.indent = rd.i16();
    if (m & 0x8000) f.defaultTab = rd.i16();
    if (m & 0x100000) {
        std::uint16_t n = rd.u16();
        f.tabs = readTabStops(rd, n);
    }
    if (m & 0x10000) rd.skip(2);  // fontAlign
    // Three mask bits stand for a single two-byte field, hence one skip however many are set.
    if (m & 0xE0000) rd.skip(2);  // wrapFlags
    if (m & 0x200000) f.textDirection = rd.u16();
    return f;
}

CharFormat readCharFormat(ByteReader& rd) {
    CharFormat f;
    std::uint32_t m = rd.u32();
    // The word must be consumed even when only bits without a field here, such as 0x20, are set.
    if (m & 0x3EB7) {  // bold, italic, underline, shadow, fehint, kumi, emboss, fHasStyle
        std::uint16_t style = rd.u16();
        if (m & 0x1) f.bold = style & 0x1;
        if (m & 0x2) f.italic = style & 0x2;
        if (m & 0x4) f.underline = style & 0x4;
        if (m & 0x10) f.shadow = style & 0x10;
        // Four bits form a number from 0 to 15: style 0x0C00 gives 3, an index into the list from
        // readStyleTextProps9.
        if (m & 0x3C00) f.pp9rt = std::uint8_t((style >> 10) & 0xF);
    }
    if (m & 0x10000) f.font = rd.u16();
    if (m & 0x200000) f.eaFont = rd.u16();
    if (m & 0x400000) rd.skip(2);  // ansiFontRef
    if (m & 0x800000) f.symbolFont = rd.u16();
    if (m & 0x20000) f.size = rd.u16();
    if (m & 0x40000) f.color = rd.u32();
    if (m & 0x80000) f.position = rd.i16();
    // The skips from here on keep the reader at the start of the next run or level.
    if (m & 0x100000) rd.skip(4);   // pp10runid
    if (m & 0x1000000) rd.skip(2);  // newEAFontRef
    if (m & 0x2000000) rd.skip(2);  // csFontRef
    if (m & 0x4000000) rd.skip(4);  // pp11ext
    return f;
}

// pf and cf are parallel, with the level as index. When the character half of a level fails to
// read, its paragraph half is removed again so that both keep the same length.
MasterStyle readMasterStyle(const Record& atom) {
    MasterStyle s;
    ByteReader rd = atom.reader();
    try {
        std::uint16_t levels = rd.u16();
        for (std::uint16_t i = 0; i < levels && i < 5; ++i) {
            // Styles of the derived text types name each level's number first.
            if (atom.instance >= 5) rd.skip(2);
            s.pf.push_back(readParagraphFormat(rd));
            s.cf.push_back(readCharFormat(rd));
        }
    } catch (const FormatError&) {
        // Keep the levels read so far.
        if (s.cf.size() < s.pf.size()) s.pf.pop_back();
    }
    return s;
}

// Appends to both lists without clearing them. The character runs start right where the paragraph
// runs end, so a failure in the first part leaves no character runs.
void readStyleTextProps(const Record& atom, std::size_t textLength, std::vector<ParagraphRun>& paragraphs,
                        std::vector<CharRun>& chars) {
    ByteReader rd = atom.reader();
    try {
        std::size_t covered = 0;
        // The runs also cover one final paragraph end beyond the text: for length 10, runs of 6
        // and 5 reach 11 and stop the loop. Empty text still has one run. The last count is not
        // clipped and may reach past the text.
        while (covered < textLength + 1 && !rd.atEnd()) {
            ParagraphRun r;
            r.count = rd.u32();
            r.indentLevel = rd.u16();
            r.pf = readParagraphFormat(rd);
            // A run of no characters would never advance the coverage, so it ends this part.
            if (r.count == 0) break;
            covered += r.count;
            paragraphs.push_back(std::move(r));
        }
        covered = 0;
        while (covered < textLength + 1 && !rd.atEnd()) {
            CharRun r;
            r.count = rd.u32();
            r.cf = readCharFormat(rd);
            if (r.count == 0) break;
            covered += r.count;
            chars.push_back(std::move(r));
        }
    } catch (const FormatError&) {
        // Damaged or shorter than its text: what was read stays.
    }
}

namespace {

ParagraphFormat9 readParagraphFormat9(ByteReader& rd) {
    ParagraphFormat9 f;
    std::uint32_t m = rd.u32();
    if (m & 0x800000) f.bulletBlip = rd.i16();
    if (m & 0x2000000) f.hasAutoNumber = rd.u16() != 0;
    // One bit announces two fields, the scheme and the start number.
    if (m & 0x1000000) {
        f.numberScheme = rd.u16();
        f.startAt = rd.i16();
    }
    return f;
}

// Nothing is kept; the walk is needed to find where the next part begins.
void skipCharFormat9(ByteReader& rd) {
    std::uint32_t m = rd.u32();
    if (m & 0x100000) rd.skip(4);  // pp10runid
}

// TextSIException: spelling, languages, bidi, pp10 run id, smart tags.
void skipSpecialInfo(ByteReader& rd) {
    std::uint32_t m = rd.u32();
    if (m & 0x1) rd.skip(2);
    if (m & 0x2) rd.skip(2);
    if (m & 0x4) rd.skip(2);
    // Bit 0x40 is tested before 0x20, as the fields are stored.
    if (m & 0x40) rd.skip(2);
    if (m & 0x20) rd.skip(4);
    if (m & 0x200) {
        std::uint32_t n = rd.u32();
        // The count is checked against the bytes left before it is used: 3 tags need 12 bytes.
        if (std::size_t(n) * 4 > rd.remaining()) throw FormatError("smart tags beyond the atom");
        rd.skip(std::size_t(n) * 4);
    }
}

}  // namespace

std::vector<ParagraphFormat9> readStyleTextProps9(const Record& atom) {
    std::vector<ParagraphFormat9> out;
    ByteReader rd = atom.reader();
    try {
        // Each entry takes at least its three masks; pp9rt selects among the first 16.
        while (!rd.atEnd() && out.size() < 16) {
            ParagraphFormat9 f = readParagraphFormat9(rd);
            skipCharFormat9(rd);
            skipSpecialInfo(rd);
            // Added only once all three parts were read, so a cut-off entry is dropped. Runs refer
            // to entries by position, so none may be left out in between.
            out.push_back(f);
        }
    } catch (const FormatError&) {
        // What was read stays.
    }
    return out;
}

std::vector<ParagraphFormat9> readMasterStyle9(const Record& atom) {
    std::vector<ParagraphFormat9> out;
    ByteReader rd = atom.reader();
    try {
        std::uint16_t levels = rd.u16();
        for (std::uint16_t i = 0; i < levels && i < 5; ++i) {
            // Unlike TxMasterStyleAtom, no level numbers, whatever the text type.
            ParagraphFormat9 f = readParagraphFormat9(rd);
            skipCharFormat9(rd);
            // The position in the list is the level.
            out.push_back(f);
        }
    } catch (const FormatError&) {
    }
    return out;
}

TextRuler readTextRuler(const Record& atom) {
    TextRuler t;
    ByteReader rd = atom.reader();
    try {
        std::uint32_t m = rd.u32();
        if (m & 0x2) rd.skip(2);  // cLevels
        if (m & 0x1) t.defaultTab = rd.i16();
        if (m & 0x4) {
            std::uint16_t n = rd.u16();
            // Fails before a tab is stored, which leaves the tabs unset and the margins after them
            // unread.
            if (std::size_t(n) * 4 > rd.remaining()) throw FormatError("tab stops beyond the ruler");
            t.tabs = readTabStops(rd, n);
        }
        // Margin and indent alternate level by level. Level 2 tests 0x20 for its margin and 0x400
        // for its indent.
        for (int i = 0; i < 5; ++i) {
            if (m & (0x8u << i)) t.leftMargin[i] = rd.i16();
            if (m & (0x100u << i)) t.indent[i] = rd.i16();
        }
    } catch (const FormatError&) {
    }
    return t;
}

}  // namespace corvasse::ppt
