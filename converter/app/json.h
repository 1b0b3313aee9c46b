#pragma once
// The notes object's JSON text: members without blanks, strings escaped by the table below.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvasse {

// Escapes quotation mark, backslash and slash with a backslash; \b \f \n \r \t; every other
// character from U+0000 to U+001F, U+007F to U+009F and U+2000 to U+20FF as \uXXXX (upper
// case); anything else as itself.
std::string jsonEscape(std::string_view utf8);

// {"key":"value",...} in the order given.
std::string jsonObject(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace corvasse
