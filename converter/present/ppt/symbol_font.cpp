/*
 * Converts character codes of the Symbol, Zapf Dingbats and Wingdings families into the Unicode
 * characters they show. symbolCharToUnicode is the entry that chooses: it tests the family name
 * against the three fonts in turn and hands the code to the matching table. Each table first folds
 * U+F020..U+F0FF down to 0x20..0xFF, so both ways of storing a code meet the same cases. They
 * differ on codes they don't list: Symbol returns the folded code, Dingbats a bullet, Wingdings 0.
 */
#include "present/ppt/symbol_font.h"

#include <cctype>

namespace corvasse::ppt {

// The whole name must match, in any letter case. The cast to unsigned char is needed because
// std::tolower is undefined for negative values, which bytes of a non-ASCII name can be.
bool isSymbolFont(const std::string& family) {
    std::string lower;
    for (char c : family) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "symbol";
}

char16_t symbolToUnicode(char16_t c) {
    // 0xF061 becomes 0x61, the letter a, and leaves as alpha.
    if (c >= 0xF020 && c <= 0xF0FF) c = char16_t(c - 0xF000);
    // Indexed by distance from A, so the order is the font's and not the Greek alphabet's: C gives
    // chi, and J and V give the variant forms of theta and sigma.
    static const char16_t kUpper[26] = {u'Α', u'Β', u'Χ', u'Δ', u'Ε', u'Φ', u'Γ', u'Η', u'Ι', u'ϑ', u'Κ', u'Λ', u'Μ',
                                        u'Ν', u'Ο', u'Π', u'Θ', u'Ρ', u'Σ', u'Τ', u'Υ', u'ς', u'Ω', u'Ξ', u'Ψ', u'Ζ'};
    static const char16_t kLower[26] = {u'α', u'β', u'χ', u'δ', u'ε', u'φ', u'γ', u'η', u'ι', u'ϕ', u'κ', u'λ', u'μ',
                                        u'ν', u'ο', u'π', u'θ', u'ρ', u'σ', u'τ', u'υ', u'ϖ', u'ω', u'ξ', u'ψ', u'ζ'};
    if (c >= u'A' && c <= u'Z') return kUpper[c - u'A'];
    if (c >= u'a' && c <= u'z') return kLower[c - u'a'];
    switch (c) {
    case 0x22: return u'∀';
    case 0x24: return u'∃';
    case 0x27: return u'∋';
    case 0x2A: return u'∗';
    case 0x2D: return u'−';
    case 0x40: return u'≅';
    case 0x5E: return u'⊥';
    case 0xA2: return u'′';
    case 0xA3: return u'≤';
    case 0xA5: return u'∞';
    case 0xAB: return u'↔';
    case 0xAC: return u'←';
    case 0xAD: return u'↑';
    case 0xAE: return u'→';
    case 0xAF: return u'↓';
    case 0xB0: return u'°';
    case 0xB1: return u'±';
    case 0xB2: return u'″';
    case 0xB3: return u'≥';
    case 0xB4: return u'×';
    case 0xB5: return u'∝';
    case 0xB6: return u'∂';
    case 0xB7: return u'•';
    case 0xB8: return u'÷';
    case 0xB9: return u'≠';
    case 0xBA: return u'≡';
    case 0xBB: return u'≈';
    case 0xBC: return u'…';
    case 0xC5: return u'⊕';
    case 0xC6: return u'∅';
    case 0xC7: return u'∩';
    case 0xC8: return u'∪';
    case 0xCE: return u'∈';
    case 0xCF: return u'∉';
    case 0xD0: return u'∠';
    case 0xD6: return u'√';
    case 0xD7: return u'⋅';
    case 0xD8: return u'¬';
    case 0xD9: return u'∧';
    case 0xDA: return u'∨';
    case 0xDB: return u'⇔';
    case 0xDC: return u'⇐';
    case 0xDE: return u'⇒';
    case 0xE5: return u'∑';
    case 0xF2: return u'∫';
    // Digits and other unlisted codes pass through, but already folded: 0xF031 comes back as 0x31.
    default: return c;
    }
}

}  // namespace corvasse::ppt

namespace corvasse::ppt {

// Blanks are dropped before comparing, so "Monotype Sorts" and "ITC Zapf Dingbats" match with or
// without them.
bool isDingbatFont(const std::string& family) {
    std::string lower;
    for (char c : family)
        if (c != ' ') lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "monotypesorts" || lower == "zapfdingbats" || lower == "itczapfdingbats";
}

// The Dingbats block of Unicode follows this font's layout, except for the shapes that Unicode
// already had elsewhere.
char16_t dingbatToUnicode(char16_t c) {
    if (c >= 0xF020 && c <= 0xF0FF) c = char16_t(c - 0xF000);
    // These cases must come before the ranges below: 0x48 would otherwise be computed as U+2728
    // and not the star.
    switch (c) {
    case 0x20: return u' ';
    case 0x25: return u'☎';
    case 0x2A: return u'☛';
    case 0x2B: return u'☞';
    case 0x48: return u'★';
    case 0x6C: return u'●';
    case 0x6E: return u'■';
    case 0x73: return u'▲';
    case 0x74: return u'▼';
    case 0x75: return u'◆';
    case 0x77: return u'◗';
    case 0xA8: return u'♣';
    case 0xA9: return u'♦';
    case 0xAA: return u'♥';
    case 0xAB: return u'♠';
    case 0xD5: return u'→';
    case 0xD6: return u'↔';
    case 0xD7: return u'↕';
    default: break;
    }
    // Offset within the block: 0x34 gives U+2714.
    if (c > 0x20 && c < 0x7F) return char16_t(0x2700 + (c - 0x20));
    if (c >= 0xA1 && c <= 0xA7) return char16_t(0x2761 + (c - 0xA1));
    // Ten circled digits, 0xAC for 1 up to 0xB5 for 10, which Unicode keeps outside the Dingbats
    // block.
    if (c >= 0xAC && c <= 0xB5) return char16_t(0x2460 + (c - 0xAC));
    if (c >= 0xB6 && c <= 0xD4) return char16_t(0x2776 + (c - 0xB6));
    if (c >= 0xD8 && c <= 0xFE) return char16_t(0x2798 + (c - 0xD8));
    // Reached by 0x7F..0xA0, 0xFF and codes outside the font's byte range.
    return u'•';
}

}  // namespace corvasse::ppt

namespace corvasse::ppt {

// rfind from position 0 tests only the start, so a name with a suffix also matches.
bool isWingdingsFont(const std::string& family) {
    std::string lower;
    for (char c : family) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("wingdings", 0) == 0;
}

// The shapes that lists and check boxes take from the font.
char16_t wingdingsToUnicode(char16_t c) {
    if (c >= 0xF020 && c <= 0xF0FF) c = char16_t(c - 0xF000);
    switch (c) {
    case 0x6C: return u'●';
    case 0x6E: return u'■';
    case 0x6F: return u'□';
    case 0x71: return u'❏';
    case 0x75: return u'◆';
    case 0x76: return u'❖';
    case 0x77: return u'◆';
    case 0x9F: return u'•';
    case 0xA7: return u'▪';
    case 0xA8: return u'◻';
    case 0xD8: return u'➢';
    case 0xE0: return u'→';
    case 0xE8: return u'➔';
    case 0xF0: return u'⇨';
    case 0xFB: return u'✘';
    case 0xFC: return u'✔';
    case 0xFE: return u'☑';
    // 0 means no match and is not a character to output; callers must test for it.
    default: return 0;
    }
}

char16_t symbolCharToUnicode(const std::string& family, char16_t c) {
    if (isSymbolFont(family)) return symbolToUnicode(c);
    if (isDingbatFont(family)) return dingbatToUnicode(c);
    if (isWingdingsFont(family)) {
        char16_t u = wingdingsToUnicode(c);
        // The fallback is the code as it came in, not folded: 0xF04A stays 0xF04A.
        return u ? u : c;
    }
    return c;
}

}  // namespace corvasse::ppt
