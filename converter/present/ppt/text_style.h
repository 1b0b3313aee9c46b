#pragma once
// Paragraph and character formatting of legacy text (MS-PPT 2.9): the exceptions that the
// text master styles, the document's default styles and a text's StyleTextPropAtom hold.
#include <cstdint>
#include <optional>
#include <vector>

#include "present/base/bytes.h"
#include "present/ppt/records.h"

namespace corvasse::ppt {

struct TabStop {
    std::int16_t position = 0;  // master units
    std::uint16_t type = 0;
};

struct ParagraphFormat {
    std::optional<bool> hasBullet, bulletHasFont, bulletHasColor, bulletHasSize;
    std::optional<char16_t> bulletChar;
    std::optional<std::uint16_t> bulletFont;
    std::optional<std::int16_t> bulletSize;    // percent of the text size (or negative points)
    std::optional<std::uint32_t> bulletColor;  // ColorIndexStruct
    std::optional<std::uint16_t> align;
    std::optional<std::int16_t> lineSpacing, spaceBefore, spaceAfter;  // >= 0 percent, < 0 master units
    std::optional<std::int16_t> leftMargin, indent, defaultTab;        // master units
    std::optional<std::vector<TabStop>> tabs;
    std::optional<std::uint16_t> textDirection;

    // Sets every field that `o` sets.
    void apply(const ParagraphFormat& o);
};

struct CharFormat {
    std::optional<bool> bold, italic, underline, shadow;
    std::optional<std::uint16_t> font, eaFont, symbolFont;
    std::optional<std::uint16_t> size;     // points
    std::optional<std::uint32_t> color;    // ColorIndexStruct: r, g, b, index (0xFE = RGB, 0..7 scheme)
    std::optional<std::int16_t> position;  // superscript/subscript percent
    std::optional<std::uint8_t> pp9rt;     // entry of the text's StyleTextProp9Atom (CFStyle bits 10..13)

    void apply(const CharFormat& o);
};

// Reads a TextPFException / TextCFException at the reader's position.
ParagraphFormat readParagraphFormat(ByteReader& rd);
CharFormat readCharFormat(ByteReader& rd);

// A TxMasterStyleAtom: up to five levels of paragraph and character formatting.
struct MasterStyle {
    std::vector<ParagraphFormat> pf;
    std::vector<CharFormat> cf;
};
MasterStyle readMasterStyle(const Record& atom);

struct ParagraphRun {
    std::uint32_t count = 0;
    std::uint16_t indentLevel = 0;
    ParagraphFormat pf;
};
struct CharRun {
    std::uint32_t count = 0;
    CharFormat cf;
};
// A StyleTextPropAtom for a text of `textLength` characters (its runs cover textLength + 1).
// Unreadable tails are dropped: what was read stays.
void readStyleTextProps(const Record& atom, std::size_t textLength, std::vector<ParagraphRun>& paragraphs,
                        std::vector<CharRun>& chars);

// The later versions' paragraph additions (MS-PPT TextPFException9): a picture bullet from the
// document's bullet pictures, automatic numbering.
struct ParagraphFormat9 {
    std::optional<std::int16_t> bulletBlip;  // index into the bullet pictures; negative: none
    std::optional<bool> hasAutoNumber;
    std::optional<std::uint16_t> numberScheme;
    std::optional<std::int16_t> startAt;

    void apply(const ParagraphFormat9& o);
};
// StyleTextProp9Atom: the entries that character runs select by their pp9rt.
std::vector<ParagraphFormat9> readStyleTextProps9(const Record& atom);
// TextMasterStyle9Atom: one entry for each level.
std::vector<ParagraphFormat9> readMasterStyle9(const Record& atom);

// A TextRulerAtom: margins and indents of levels 1..5 (master units).
struct TextRuler {
    std::optional<std::int16_t> defaultTab;
    std::optional<std::vector<TabStop>> tabs;
    std::optional<std::int16_t> leftMargin[5], indent[5];
};
TextRuler readTextRuler(const Record& atom);

}  // namespace corvasse::ppt
