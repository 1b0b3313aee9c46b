/*
 * Builds the text of one flat JSON object from key and value pairs. jsonObject passes keys and
 * values alike through jsonEscape, so a quotation mark or line feed inside either cannot end the
 * string early.
 */
#include "app/json.h"

#include <glib.h>

#include <cstdio>

namespace corvasse {

std::string jsonEscape(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 8);
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        // GLib returns -1 for an invalid sequence and -2 for one cut short. Only one byte is
        // skipped, so the bytes A, FF, B become A?B.
        if (c == gunichar(-1) || c == gunichar(-2)) {  // not UTF-8: keep the byte's place visible
            out += '?';
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x2000 && c <= 0x20FF)) {
                    char buf[16];  // c is below 0x2100 here: four hex digits
                    std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
                    out += buf;
                } else {
                    // Copies the character's original bytes, so a multi-byte sequence stays whole.
                    out.append(p, next);
                }
        }
        p = next;
    }
    return out;
}

std::string jsonObject(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : members) {
        // The comma precedes every member but the first; an empty list gives {}.
        if (!first) out += ',';
        first = false;
        out += '"';
        out += jsonEscape(key);
        out += "\":\"";
        out += jsonEscape(value);
        out += '"';
    }
    out += '}';
    return out;
}

}  // namespace corvasse
