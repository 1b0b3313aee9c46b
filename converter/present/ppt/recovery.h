#pragma once
// Finding the document of a presentation stream (MS-PPT 2.1.2, 2.3): by the Current User
// stream and the user-edit chain, or, for a damaged file, by a scan of the stream's top-level
// records, as office suites do when they repair a file.
#include <cstddef>
#include <cstdint>
#include <map>

#include "present/base/bytes.h"

namespace corvasse::ppt {

struct Record;

// UserEditAtom fields (MS-PPT 2.3.3).
struct UserEdit {
    std::size_t offset = 0;
    std::uint32_t offsetLastEdit = 0;
    std::uint32_t offsetPersistDirectory = 0;
    std::uint32_t docPersistIdRef = 0;
    std::uint32_t encryptSessionPersistIdRef = 0;
    std::uint8_t majorVersion = 0;
};

// FormatError when the record at `offset` is no UserEditAtom or is too short for one.
UserEdit readUserEdit(ByteSpan stream, std::size_t offset);

// Adds the entries of a PersistDirectoryAtom to `persist`. An id already there is kept when
// `override` is false (the chain is read newest first) and replaced when true (a scan reads
// oldest first). `entries` counts entries across calls against limits::kMaxPersistEntries.
// A lenient read stops at a short tail instead of failing.
void readPersistDirectory(const Record& dir, std::map<std::uint32_t, std::uint32_t>& persist, std::size_t& entries,
                          bool override, bool lenient);

// The persist directory and document that a scan of a damaged stream recovered.
struct RecoveredDocument {
    std::map<std::uint32_t, std::uint32_t> persist;  // entries beyond the stream dropped
    std::size_t documentOffset = 0;                   // of a parseable RT_Document with a DocumentAtom
};

// Walks the top-level records from offset 0 while their headers lie inside the stream,
// collects every UserEditAtom and PersistDirectoryAtom, rebuilds the persist directory with the
// later directories overriding the earlier ones, and takes the document of the last user edit
// whose document persist id leads to a DocumentContainer, else the last such RT_Document that
// the scan met. EncryptedDocument when a user edit names an encryption session; FormatError
// when no persist directory or no document is found; LimitExceeded past the limits.
RecoveredDocument recoverDocument(ByteSpan stream);

}  // namespace corvasse::ppt
