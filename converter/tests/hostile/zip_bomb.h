#pragma once
// A ZIP archive with one entry that inflates far beyond what it occupies, built without ever
// holding the inflated data: blocks of blanks compressed once and repeated.
#include <cstdint>
#include <map>
#include <string>

namespace corvasse::test::hostile {

// The parts as a ZIP (stored), except `bombName`, whose content is `prefix`, `blankMiB`
// mebibytes of blanks and `suffix`, deflated. A nonzero `declaredSize` is written as the
// entry's inflated size instead of the true one.
std::string zipWithBomb(const std::map<std::string, std::string>& parts, const std::string& bombName,
                        const std::string& prefix, std::uint32_t blankMiB, const std::string& suffix,
                        std::uint32_t declaredSize = 0);

}  // namespace corvasse::test::hostile
