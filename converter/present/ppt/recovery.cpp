/*
 * Rebuilds the way to the document of a damaged presentation from whatever a scan of the stream
 * still finds. recoverDocument walks the top-level headers, reads the directories it met into one
 * map from persist id to offset and the user edits into a list, then tries document candidates
 * from the last in the stream back to the first. Records that cannot be parsed are passed over,
 * while an exceeded limit ends the work.
 */
#include "present/ppt/recovery.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "present/base/errors.h"
#include "present/base/limits.h"
#include "present/ppt/records.h"

namespace corvasse::ppt {

UserEdit readUserEdit(ByteSpan stream, std::size_t offset) {
    Record r = parseRecord(stream, offset);
    if (r.type != rt::UserEditAtom)
        throw FormatError("expected RT_UserEditAtom at offset " + std::to_string(offset) + ", found " +
                          recordTypeName(r.type) + " (type " + std::to_string(r.type) + ")");
    ByteReader rd = r.reader();
    UserEdit e;
    e.offset = offset;
    rd.skip(4);  // lastSlideIdRef
    rd.skip(2);  // version
    rd.skip(1);  // minorVersion
    e.majorVersion = rd.u8();
    e.offsetLastEdit = rd.u32();
    e.offsetPersistDirectory = rd.u32();
    e.docPersistIdRef = rd.u32();
    rd.skip(4);  // persistIdSeed
    rd.skip(4);  // lastView, unused
    // This field is optional: a 28-byte body ends before it and leaves 0, which recoverDocument
    // takes as no encryption.
    if (rd.remaining() >= 4) e.encryptSessionPersistIdRef = rd.u32();
    return e;
}

// The body is a run of groups: a head word with the first id in its low 20 bits and the number of
// offsets in its high 12, then the offsets. Head 0x00300005 gives offsets for ids 5, 6 and 7.
void readPersistDirectory(const Record& dir, std::map<std::uint32_t, std::uint32_t>& persist, std::size_t& entries,
                          bool override, bool lenient) {
    ByteReader rd = dir.reader();
    while (!rd.atEnd()) {
        if (lenient && rd.remaining() < 4) return;
        std::uint32_t head = rd.u32();
        std::uint32_t id = head & 0xFFFFF;
        std::uint32_t count = head >> 20;
        for (std::uint32_t k = 0; k < count; ++k) {
            // Entries read before the cut stay in the map.
            if (lenient && rd.remaining() < 4) return;
            std::uint32_t off = rd.u32();
            // Counts entries read, not ids stored, so repeated ids use up the limit too.
            if (++entries > limits::kMaxPersistEntries)
                throw LimitExceeded("more than " + std::to_string(limits::kMaxPersistEntries) +
                                    " persist directory entries");
            if (override)
                persist[id + k] = off;
            else
                persist.emplace(id + k, off);
        }
    }
}

namespace {

// Whether the offset holds a DocumentContainer with its DocumentAtom. The header is looked at
// first, so that candidates of other kinds cost nothing: a hostile directory can name many.
bool isDocument(ByteSpan stream, std::size_t offset) {
    if (offset > stream.size() || stream.size() - offset < 8) return false;
    if ((stream[offset] & 0x0F) != 0x0F || (stream[offset + 2] | (stream[offset + 3] << 8)) != rt::Document)
        return false;
    try {
        // Parses the whole subtree, so a record below that does not fit its parent rules the
        // candidate out.
        Record r = parseRecord(stream, offset);
        return r.type == rt::Document && r.child(rt::DocumentAtom);
    } catch (const LimitExceeded&) {
        // Caught ahead of FormatError so that an exceeded limit is not taken for an unsuitable
        // candidate.
        throw;
    } catch (const FormatError&) {
        return false;
    }
}

}  // namespace

RecoveredDocument recoverDocument(ByteSpan stream) {
    struct Top {
        std::uint16_t type;
        std::size_t offset;
    };
    // Headers only: a record whose length runs past the stream ends the walk, since nothing after
    // it can be placed.
    std::vector<Top> found;
    std::size_t records = 0;
    // The length check below keeps pos within the stream, so the subtraction cannot wrap; fewer
    // than 8 bytes left over are ignored.
    for (std::size_t pos = 0; stream.size() - pos >= 8;) {
        if (++records > limits::kMaxRecordsPerContainer)
            throw LimitExceeded("more than " + std::to_string(limits::kMaxRecordsPerContainer) +
                                " top-level records in the presentation stream");
        std::uint16_t type = std::uint16_t(stream[pos + 2] | (stream[pos + 3] << 8));
        std::uint32_t len = readU32(stream, pos + 4);
        if (len > stream.size() - pos - 8) break;
        if (type == rt::UserEditAtom || type == rt::PersistDirectoryAtom || type == rt::Document)
            found.push_back(Top{type, pos});
        pos += 8 + std::size_t(len);
    }

    RecoveredDocument out;
    std::size_t entries = 0;
    bool anyDirectory = false;
    std::vector<UserEdit> edits;
    // `found` is in stream order, so a later directory overrides an earlier one. The map must be
    // complete before the edits' ids are looked up.
    for (const Top& t : found) {
        if (t.type == rt::PersistDirectoryAtom) {
            try {
                readPersistDirectory(parseRecord(stream, t.offset), out.persist, entries, true, true);
                anyDirectory = true;
            } catch (const LimitExceeded&) {
                throw;
            } catch (const FormatError&) {
                // Marked as a container whose children do not fit: not a directory.
            }
        } else if (t.type == rt::UserEditAtom) {
            try {
                edits.push_back(readUserEdit(stream, t.offset));
            } catch (const LimitExceeded&) {
                throw;
            } catch (const FormatError&) {
                // Too short for a user edit: not usable.
            }
        }
    }
    // One edit is enough, and the test precedes the errors below, so that an encrypted file is not
    // reported as damaged.
    for (const UserEdit& e : edits)
        if (e.encryptSessionPersistIdRef != 0)
            throw EncryptedDocument("encrypted presentation (user edit at offset " + std::to_string(e.offset) +
                                    " names an encryption session)");
    if (!anyDirectory) throw FormatError("damaged presentation: no persist directory found in the stream");
    // Drops offsets outside the stream: with 1000 bytes, 999 stays and 1000 goes. Whether a record
    // starts at a kept offset is tested only for document candidates.
    for (auto it = out.persist.begin(); it != out.persist.end();) {
        if (it->second >= stream.size())
            it = out.persist.erase(it);
        else
            ++it;
    }

    // Shared by both loops, so an offset that failed once is not parsed again.
    std::set<std::size_t> tried;
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
        auto doc = out.persist.find(e->docPersistIdRef);
        if (doc == out.persist.end() || !tried.insert(doc->second).second) continue;
        if (isDocument(stream, doc->second)) {
            out.documentOffset = doc->second;
            return out;
        }
    }
    // Falls back on scanned documents that no edit led to; the rebuilt map is returned as it is.
    for (auto t = found.rbegin(); t != found.rend(); ++t) {
        if (t->type != rt::Document || !tried.insert(t->offset).second) continue;
        if (isDocument(stream, t->offset)) {
            out.documentOffset = t->offset;
            return out;
        }
    }
    throw FormatError("damaged presentation: no readable document container found in the stream");
}

}  // namespace corvasse::ppt
