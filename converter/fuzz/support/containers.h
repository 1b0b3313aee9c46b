#pragma once
// Structure-aware mutation for the container formats: libFuzzer's byte mutations barely get
// through a ZIP's compression and checksums, and rarely hit the presentation stream inside a
// compound file. These helpers open a container in memory, let libFuzzer mutate one member,
// and write a valid container around it again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvasse::fuzz {

using Members = std::vector<std::pair<std::string, std::string>>;

// Root-level streams of a compound file; nullopt when libgsf cannot read it.
std::optional<Members> readOle(const std::uint8_t* data, std::size_t size);
std::string writeOle(const Members& streams);

// Entries of a ZIP archive (names as stored); nullopt when libzip cannot read it.
std::optional<Members> readZip(const std::uint8_t* data, std::size_t size);
// Entries are stored uncompressed, so that later plain byte mutations reach the XML too.
std::string writeZip(const Members& entries);

bool looksLikeOle(const std::uint8_t* data, std::size_t size);
bool looksLikeZip(const std::uint8_t* data, std::size_t size);

// The mutator that the fuzz targets install: half of the time plain libFuzzer mutation of the
// whole input; otherwise one member of the container (a preferred one more often) is mutated
// and the container rebuilt. Falls back to plain mutation for anything that does not open.
std::size_t mutateContainer(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed,
                            const std::vector<std::string>& preferred);

}  // namespace corvasse::fuzz
