#include "app/arguments.h"

#include <glib.h>

#include <memory>
#include <vector>

#include "present/base/errors.h"

namespace corvasse {

namespace {

using U16 = std::u16string;

U16 toUtf16(std::string_view s) {
    // The explicit length is needed because a string_view need not end in a zero. No error object
    // is asked for, so a null result is what signals failure; written leaves out the terminator.
    glong written = 0;
    gunichar2* w = g_utf8_to_utf16(s.data(), glong(s.size()), nullptr, &written, nullptr);
    if (!w) throw InvalidArgument("argument is not valid text");
    U16 out(reinterpret_cast<char16_t*>(w), std::size_t(written));
    g_free(w);
    return out;
}

// UTF-16 code units to UTF-8; a lone surrogate (which \u escapes can make) becomes U+FFFD.
std::string toUtf8(const U16& s) {
    std::string out;
    auto put = [&](gunichar c) {
        char buf[6];
        int n = g_unichar_to_utf8(c, buf);
        out.append(buf, std::size_t(n));
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is used up here
            // too, hence the extra step of i.
            put(0x10000 + ((gunichar(c) - 0xD800) << 10) + (gunichar(s[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(c);
        }
    }
    return out;
}

bool isDigit(char16_t c) { return !(c >= 0xD800 && c <= 0xDFFF) && g_unichar_isdigit(c); }

// Integer.parseInt over UTF-16 units: optional sign, Unicode digits of the radix.
bool parseInt(const U16& s, int radix, long& value) {
    // Fails on an empty text, a lone sign or a character outside the radix, and then leaves value
    // untouched. There is no overflow check: callers pass four characters, or digit runs cut where
    // their decimal reading passes 377.
    if (s.empty()) return false;
    std::size_t i = 0;
    bool negative = false;
    if (s[0] == u'+' || s[0] == u'-') {
        negative = s[0] == u'-';
        i = 1;
        if (s.size() == 1) return false;
    }
    long v = 0;
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDFFF) return false;
        int d = radix == 16 ? g_unichar_xdigit_value(c) : g_unichar_digit_value(c);
        if (d < 0 || d >= radix) return false;
        v = v * radix + d;
    }
    value = negative ? -v : v;
    return true;
}

std::string excerpt(const U16& s, std::size_t from, std::size_t to) { return toUtf8(s.substr(from, to - from)); }

}  // namespace

std::string unescapePath(std::string_view utf8) {
    const U16 in = toUtf16(utf8);
    U16 out;
    out.reserve(in.size());
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        char16_t c = in[i];
        if (c != u'\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        // Octal: the longest digit run whose decimal reading stays within 377.
        if (i + 1 < n && isDigit(in[i + 1])) {
            // start is the first digit and end lies one past the run. For \1234, the runs 1, 12
            // and 123 are accepted, 1234 exceeds 377 and end steps back; octal 123 is 83, the
            // letter S, and the 4 is read as ordinary text. For \78 the run stays whole, and the 8
            // then fails the octal reading.
            std::size_t start = i + 1, end = i + 2;
            while (end < n && isDigit(in[end])) {
                ++end;
                long dec = 0;
                parseInt(in.substr(start, end - start), 10, dec);
                if (dec > 377) {
                    --end;
                    break;
                }
            }
            long value = 0;
            if (!parseInt(in.substr(start, end - start), 8, value))
                throw InvalidArgument("For input string: \"" + excerpt(in, start, end) + "\" under radix 8");
            out.push_back(char16_t(value));
            i = end;
            continue;
        }
        // Unicode: \u, \uu..., optional '+', then four hexadecimal characters.
        if (i + 1 < n && in[i + 1] == u'u') {
            std::size_t k = 2;
            while (i + k < n && in[i + k] == u'u') ++k;
            if (i + k < n && in[i + k] == u'+') ++k;
            if (i + k + 4 <= n) {
                U16 hex = in.substr(i + k, 4);
                long value = 0;
                if (!parseInt(hex, 16, value))
                    throw InvalidArgument("Unable to parse unicode value: " + toUtf8(hex));
                out.push_back(char16_t(value & 0xFFFF));
                i += k + 4;
                continue;
            }
            throw InvalidArgument("Less than 4 hex digits in unicode value: '" + excerpt(in, i, n) +
                                  "' due to end of CharSequence");
        }
        if (i + 1 < n) {
            char16_t e = in[i + 1];
            char16_t mapped = 0;
            switch (e) {
                case u'b': mapped = u'\b'; break;
                case u'n': mapped = u'\n'; break;
                case u't': mapped = u'\t'; break;
                case u'f': mapped = u'\f'; break;
                case u'r': mapped = u'\r'; break;
                case u'\\': mapped = u'\\'; break;
                case u'"': mapped = u'"'; break;
                case u'\'': mapped = u'\''; break;
                default: break;
            }
            if (mapped) {
                out.push_back(mapped);
                i += 2;
                continue;
            }
        }
        // Any other backslash is dropped; what follows is read on its own.
        ++i;
    }
    return toUtf8(out);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // The character walk below trusts the lead bytes to find the next position, so it is reached
    // only with text that passed validation.
    if (!g_utf8_validate(a.data(), gssize(a.size()), nullptr) || !g_utf8_validate(b.data(), gssize(b.size()), nullptr))
        return a == b;
    const char* pa = a.data();
    const char* pb = b.data();
    const char* ea = pa + a.size();
    const char* eb = pb + b.size();
    // Equal code point counts make both pointers reach their ends together; the byte lengths may
    // still differ.
    if (g_utf8_strlen(pa, gssize(a.size())) != g_utf8_strlen(pb, gssize(b.size()))) return false;
    while (pa < ea && pb < eb) {
        gunichar ca = g_utf8_get_char(pa);
        gunichar cb = g_utf8_get_char(pb);
        if (ca != cb) {
            gunichar ua = g_unichar_toupper(ca), ub = g_unichar_toupper(cb);
            if (ua != ub && g_unichar_tolower(ua) != g_unichar_tolower(ub)) return false;
        }
        pa = g_utf8_next_char(pa);
        pb = g_utf8_next_char(pb);
    }
    return true;
}

}  // namespace corvasse
