/*
 * Turns stored UTF-16 text into UTF-8, and a text run's control characters into plain line feeds
 * and blanks on the way.
 */
#include "present/ppt/slideshow.h"

namespace corvasse::ppt {

namespace {
// Expects a code point up to 0x10FFFF that is no surrogate; utf16ToUtf8 sees to both.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}
}  // namespace

std::string utf16ToUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i keeps the
            // low half from being read again as unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        append(out, c);
    }
    return out;
}

std::string TextRun::getText() const {
    bool title = textType_ == Title || textType_ == CenterTitle;
    // Works on a copy, since rawText must keep the carriage returns that end paragraphs.
    std::u16string t = raw_;
    for (char16_t& c : t) {
        if (c == u'\r') c = u'\n';
        else if (c == 0x0B) c = title ? u'\n' : u' ';
    }
    return utf16ToUtf8(t);
}

}  // namespace corvasse::ppt
