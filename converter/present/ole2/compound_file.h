#pragma once
// Read access to an OLE2 compound file held wholly in memory. libgsf parses the container;
// this wrapper owns its handles and turns every libgsf error into a FormatError.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "present/base/bytes.h"

namespace corvasse::ole2 {

class CompoundFile {
public:
    // FormatError when the data is not a readable compound file.
    static std::unique_ptr<CompoundFile> open(Bytes data);
    ~CompoundFile();
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    // Names of the root directory's entries, in the order libgsf lists them.
    std::vector<std::string> rootEntries() const;
    bool hasRootEntry(std::string_view name) const;
    // A root-level stream's bytes: MissingObject when absent (or a storage), LimitExceeded when
    // larger than the input limit, FormatError when its sector chain cannot be read.
    Bytes readStream(std::string_view name) const;
    // A stream inside a root-level storage, as readStream; false / MissingObject when either the
    // storage or the stream in it is absent.
    bool hasStream(std::string_view storage, std::string_view name) const;
    Bytes readStream(std::string_view storage, std::string_view name) const;

    struct Handles;

private:
    CompoundFile();
    Bytes data_;
    std::unique_ptr<Handles> handles_;
    std::vector<std::string> entries_;
    mutable std::mutex mutex_;  // libgsf handles are not safe for concurrent use
};

}  // namespace corvasse::ole2
