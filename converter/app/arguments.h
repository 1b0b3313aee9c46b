#pragma once
// Command-line helpers of the entry: path unescaping and the command-word comparison.
#include <string>
#include <string_view>

namespace corvasse {

// Unescapes a path argument like the body of a Java string literal: octal escapes, \u escapes
// (repeated u, optional plus), \b \n \t \f \r, \\ \" \', and a dropped lone backslash.
// InvalidArgument for an octal run with 8 or 9 or a \u without four hexadecimal digits.
std::string unescapePath(std::string_view utf8);

// Same length in code points, and every pair equal directly, by upper case, or by the lower
// case of the upper case (simple Unicode case mappings).
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace corvasse
