#pragma once
// The Symbol font's code points as the Unicode characters they show: text set in Symbol stores
// Greek letters and mathematical signs as Latin letters (or as U+F020..U+F0FF).
#include <string>

namespace corvasse::ppt {

bool isSymbolFont(const std::string& family);
char16_t symbolToUnicode(char16_t c);
// Monotype Sorts / Zapf Dingbats codes as Unicode; U+2022 for codes the font leaves empty.
bool isDingbatFont(const std::string& family);
char16_t dingbatToUnicode(char16_t c);
// Wingdings codes as the Unicode shapes they show; 0 for codes without a close match.
bool isWingdingsFont(const std::string& family);
char16_t wingdingsToUnicode(char16_t c);
// A character of symbol-font text (U+F020..U+F0FF, or any character set in such a font) as the
// Unicode character it shows; other characters and fonts unchanged.
char16_t symbolCharToUnicode(const std::string& family, char16_t c);

}  // namespace corvasse::ppt
