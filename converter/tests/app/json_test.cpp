/*
 * Pins jsonEscape and jsonObject to exact output bytes, including the letter case of hex digits
 * and the absence of spacing.
 */
#include <gtest/gtest.h>

#include "app/json.h"

namespace corvasse {
namespace {

TEST(Json, EscapesByTheNotesTable) {
    // The neighbours mark where escaping stops: U+009F is escaped but U+00A0 is not, and U+20AC is
    // but U+2122 is not. Hex letters come out in upper case.
    const std::pair<std::string, std::string> cases[] = {
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\\b", "a\\\\b"},
        {"1/2", "1\\/2"},
        {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001F"},
        {"\x7f", "\\u007F"},
        {"\xC2\x9F", "\\u009F"},                 // U+009F
        {"\xC2\xA0", "\xC2\xA0"},                // U+00A0 stays
        {"it\xE2\x80\x99s", "it\\u2019s"},       // typographic apostrophe
        {"\xE2\x80\x93", "\\u2013"},             // en dash
        {"\xE2\x82\xAC", "\\u20AC"},             // euro sign, inside U+2000..U+20FF
        {"\xE2\x84\xA2", "\xE2\x84\xA2"},        // U+2122 stays
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},// outside the BMP stays
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(jsonEscape(in), want) << in;
}

TEST(Json, ObjectHasNoBlanks) {
    EXPECT_EQ(jsonObject({}), "{}");
    // An empty value keeps its key.
    EXPECT_EQ(jsonObject({{"0", "a b"}, {"2", ""}}), "{\"0\":\"a b\",\"2\":\"\"}");
}

}  // namespace
}  // namespace corvasse
