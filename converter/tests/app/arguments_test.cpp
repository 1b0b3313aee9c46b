/*
 * Checks two string helpers of the command line through tables of inputs. The path tests pass
 * C-string literals through unescapePath and compare the bytes that come back, or expect
 * InvalidArgument when an escape cannot be decoded. The comparison test gives equalsIgnoreCase
 * UTF-8 pairs that differ in case, letter or length. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include "app/arguments.h"
#include "present/base/errors.h"

namespace corvasse {
namespace {

struct UnescapeCase {
    const char* input;
    const char* expected;
};

TEST(UnescapePath, AppliesEveryRule) {
    const UnescapeCase cases[] = {
        {"plain/path.ppt", "plain/path.ppt"},
        {"C:\\\\decks\\\\a.ppt", "C:\\decks\\a.ppt"},
        {"C:\\decks\\a.ppt", "C:decksa.ppt"},      // single backslashes are dropped
        {"\\101", "A"},                             // octal
        {"\\400", " 0"},                            // longest run not above 377
        {"\\1234", "S4"},                           // 123 octal, then 4
        {"\\u0041", "A"},
        {"\\uuu0041", "A"},                         // repeated u
        {"\\u+0041", "A"},                          // optional plus
        {"\\u00e9", "\xC3\xA9"},
        {"\\b\\n\\t\\f\\r", "\b\n\t\f\r"},
        {"\\\"q\\'", "\"q'"},
        {"a\\", "a"},                               // backslash at the end
        {"\\x", "x"},
        {"\\\\u0041", "\\u0041"},                   // escaped backslash, then plain text
        {"d\xC3\xA9j\xC3\xA0", "d\xC3\xA9j\xC3\xA0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unescapePath(c.input), std::string(c.expected)) << c.input;
    }
    // Checked outside the table because its expected text is a C string, which would end at the
    // NUL byte and compare as an empty string.
    EXPECT_EQ(unescapePath("\\0"), std::string(1, '\0'));
}

TEST(UnescapePath, RejectsMalformedEscapes) {
    for (const char* bad : {"\\8", "\\18", "\\u12", "\\u", "\\uXYZW", "C:\\users\\u\\x", "\\u+12"}) {
        EXPECT_THROW(unescapePath(bad), InvalidArgument) << bad;
    }
}

TEST(EqualsIgnoreCase, ComparesByUnicodeCaseRules) {
    EXPECT_TRUE(equalsIgnoreCase("thumbs", "THUMBS"));
    EXPECT_TRUE(equalsIgnoreCase("InFo", "info"));
    EXPECT_TRUE(equalsIgnoreCase("\xC4\xB1nfo", "info"));       // dotless i
    EXPECT_TRUE(equalsIgnoreCase("\xE2\x84\xAA", "k"));          // Kelvin sign
    EXPECT_FALSE(equalsIgnoreCase("thumb", "thumbs"));
    EXPECT_FALSE(equalsIgnoreCase("thumbs ", "thumbs"));
    EXPECT_FALSE(equalsIgnoreCase("vidoes", "videos"));
}

}  // namespace
}  // namespace corvasse
