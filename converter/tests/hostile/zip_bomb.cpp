/*
 * Builds a ZIP archive in memory in which one part inflates to many mebibytes of blanks while the
 * others are stored uncompressed. The parts are first gathered as entries, the bomb last, and then
 * written out one after another while the central directory grows in a second string. That
 * directory and the end record follow the data. The blanks are never held in full: one compressed
 * block is repeated, and the checksum is combined from that of a single block.
 */
#include "hostile/zip_bomb.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace corvasse::test::hostile {

namespace {
// Low byte first, as ZIP requires: 0x5C21 is written as 21 5C. Bits above the sixteenth are
// dropped.
void le16(std::string& s, std::uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void le32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

struct Entry {
    std::string name;
    std::string data;  // as stored in the archive
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    // The headers declare this value, so changing it alters the claim and not the data.
    std::uint32_t size = 0;  // inflated
};

// One deflate stream: after each full flush the compressor starts afresh, so a block of blanks
// compresses to the same bytes every time and can simply be repeated.
Entry bombEntry(const std::string& name, const std::string& prefix, std::uint32_t mib, const std::string& suffix) {
    const std::size_t chunk = 1u << 20;
    std::string blanks(chunk, ' ');
    z_stream z{};
    // Negative window bits select raw deflate without the zlib header and trailer, which is the
    // form a ZIP entry holds.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    // Every call continues the same stream, so the pieces must be produced in the order in which
    // they are joined. The buffer is sized to take the whole output of one call, and input left
    // over counts as an error.
    auto run = [&](const std::string& in, int flush) {
        std::string out(deflateBound(&z, uLong(in.size())) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        if (deflate(&z, flush) == Z_STREAM_ERROR || z.avail_in != 0) throw std::runtime_error("deflate");
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::string head = run(prefix, Z_FULL_FLUSH);
    std::string first = run(blanks, Z_FULL_FLUSH);
    std::string block = run(blanks, Z_FULL_FLUSH);
    // Finishing marks the last block of the stream, so nothing may be compressed after it.
    std::string tail = run(suffix, Z_FINISH);
    deflateEnd(&z);

    Entry e;
    e.name = name;
    e.method = 8;
    e.data = head + first;
    // Starts at 1 because first is already in place: with mib 3 the data holds first and two
    // copies of block. The count must be at least 1, as first is added in any case while size and
    // checksum count mib blocks.
    for (std::uint32_t i = 1; i < mib; ++i) e.data += block;
    e.data += tail;
    // Multiplied in 64 bits so that the product cannot wrap before the caller's limit is applied
    // to the sum.
    e.size = std::uint32_t(prefix.size() + std::uint64_t(mib) * chunk + suffix.size());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(prefix.data()), uInt(prefix.size()));
    const uLong blankCrc = crc32(0, reinterpret_cast<const Bytef*>(blanks.data()), uInt(chunk));
    // Combining needs only the two checksums and the length of the second piece, so the result
    // equals a pass over all the blanks without making one.
    for (std::uint32_t i = 0; i < mib; ++i) crc = crc32_combine(crc, blankCrc, z_off_t(chunk));
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(suffix.data()), uInt(suffix.size())),
                        z_off_t(suffix.size()));
    e.crc = std::uint32_t(crc);
    return e;
}
}  // namespace

std::string zipWithBomb(const std::map<std::string, std::string>& parts, const std::string& bombName,
                        const std::string& prefix, std::uint32_t blankMiB, const std::string& suffix,
                        std::uint32_t declaredSize) {
    // The size fields have 32 bits. 4096 MiB is already one byte too many, and 4095 MiB leaves
    // 1,048,575 bytes for prefix and suffix together.
    if (std::uint64_t(blankMiB) * (1u << 20) + prefix.size() + suffix.size() > 0xFFFFFFFFull)
        throw std::runtime_error("bomb too large for a ZIP without the 64-bit extension");
    std::vector<Entry> entries;
    for (const auto& [name, data] : parts) {
        // The bomb takes the place of a part with the same name, so the archive never holds both.
        if (name == bombName) continue;
        Entry e;
        e.name = name;
        e.data = data;
        e.size = std::uint32_t(data.size());
        e.crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        // The content types first, as writers put them.
        if (name == "[Content_Types].xml") entries.insert(entries.begin(), std::move(e));
        else entries.push_back(std::move(e));
    }
    entries.push_back(bombEntry(bombName, prefix, blankMiB, suffix));
    // Zero keeps the true size. Any other value replaces only the declared size, while checksum
    // and compressed data stay true to the content. This relies on the bomb being the last entry.
    if (declaredSize) entries.back().size = declaredSize;

    std::string zip, directory;
    for (const Entry& e : entries) {
        // Taken before the local header is appended, since the directory must point at that
        // header's first byte.
        const std::uint32_t offset = std::uint32_t(zip.size());
        // The run of fields that local header and directory record share in the same order. The
        // directory record puts one field before it and more after it.
        auto common = [&](std::string& s) {
            le16(s, 20);        // version needed
            le16(s, 0);         // flags
            le16(s, e.method);  // stored or deflated
            le16(s, 0);         // time
            le16(s, 0x5C21);    // date: 2026-01-01
            le32(s, e.crc);
            le32(s, std::uint32_t(e.data.size()));
            le32(s, e.size);
            le16(s, std::uint32_t(e.name.size()));
            le16(s, 0);  // extra field length
        };
        le32(zip, 0x04034B50);
        common(zip);
        zip += e.name + e.data;
        le32(directory, 0x02014B50);
        le16(directory, 20);  // version made by
        common(directory);
        le16(directory, 0);  // comment length
        le16(directory, 0);  // disk
        le16(directory, 0);  // internal attributes
        le32(directory, 0);  // external attributes
        le32(directory, offset);
        directory += e.name;
    }
    // Must be read before the directory is appended, as the end record gives the place where it
    // starts.
    const std::uint32_t dirOffset = std::uint32_t(zip.size());
    zip += directory;
    le32(zip, 0x06054B50);
    le16(zip, 0);
    le16(zip, 0);
    // The count is written twice, for this disk and for the whole archive, which are the same in a
    // single file.
    le16(zip, std::uint32_t(entries.size()));
    le16(zip, std::uint32_t(entries.size()));
    le32(zip, std::uint32_t(directory.size()));
    le32(zip, dirOffset);
    le16(zip, 0);
    return zip;
}

}  // namespace corvasse::test::hostile
