#include "present/ole2/compound_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <new>

#include "present/base/errors.h"
#include "present/base/limits.h"

namespace corvasse::ole2 {

namespace {

template <typename T>
struct GObjectDeleter {
    void operator()(T* p) const noexcept {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct ErrorGuard {
    GError* error = nullptr;
    ~ErrorGuard() {
        if (error) g_error_free(error);
    }
    std::string message() const { return error && error->message ? error->message : "unknown error"; }
};

// The signature every compound file starts with (MS-CFB 2.2).
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace

struct CompoundFile::Handles {
    GPtr<GsfInput> input;
    GPtr<GsfInfile> root;
};

CompoundFile::CompoundFile() : handles_(std::make_unique<Handles>()) {}
CompoundFile::~CompoundFile() = default;

std::unique_ptr<CompoundFile> CompoundFile::open(Bytes data) {
    if (data.size() > limits::kMaxInputBytes)
        throw LimitExceeded("compound file of " + std::to_string(data.size()) + " bytes exceeds the input limit");
    // The header alone is 512 bytes; anything shorter cannot be a compound file.
    if (data.size() < 512 || !std::equal(std::begin(kSignature), std::end(kSignature), data.begin()))
        throw FormatError("not an OLE2 compound file (no signature or shorter than its header)");
    static std::once_flag initOnce;
    std::call_once(initOnce, [] {
        gsf_init();
        // libgsf logs what it finds wrong in damaged files; the failure reaches the caller as a
        // FormatError instead, and the console's error stream stays for the converter's lines.
        auto quiet = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
        g_log_set_handler("libgsf:msole", GLogLevelFlags(G_LOG_LEVEL_MASK), quiet, nullptr);
        g_log_set_handler("libgsf", GLogLevelFlags(G_LOG_LEVEL_MASK), quiet, nullptr);
        // Its child lookup warns in the default domain ("Unable to get child[...]").
        g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE), quiet, nullptr);
    });

    std::unique_ptr<CompoundFile> file(new CompoundFile());
    file->data_ = std::move(data);
    file->handles_->input.reset(
        gsf_input_memory_new(file->data_.data(), static_cast<gsf_off_t>(file->data_.size()), FALSE));
    if (!file->handles_->input) throw std::bad_alloc();
    ErrorGuard err;
    file->handles_->root.reset(gsf_infile_msole_new(file->handles_->input.get(), &err.error));
    if (!file->handles_->root) throw FormatError("damaged OLE2 compound file: " + err.message());
    int n = gsf_infile_num_children(file->handles_->root.get());
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(file->handles_->root.get(), i);
        file->entries_.emplace_back(name ? name : "");
    }
    return file;
}

std::vector<std::string> CompoundFile::rootEntries() const { return entries_; }

bool CompoundFile::hasRootEntry(std::string_view name) const {
    return std::find(entries_.begin(), entries_.end(), name) != entries_.end();
}

Bytes CompoundFile::readStream(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::string key(name);
    if (!hasRootEntry(key)) throw MissingObject("no stream \"" + key + "\" in the compound file");
    ErrorGuard err;
    GPtr<GsfInput> child(gsf_infile_child_by_vname(handles_->root.get(), key.c_str(), nullptr));
    if (!child) throw FormatError("stream \"" + key + "\" of the compound file cannot be opened");
    if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0)
        throw MissingObject("\"" + key + "\" is a storage, not a stream");
    gsf_off_t size = gsf_input_size(child.get());
    if (size < 0) throw FormatError("stream \"" + key + "\" has no size");
    if (static_cast<std::uint64_t>(size) > limits::kMaxInputBytes)
        throw LimitExceeded("stream \"" + key + "\" of " + std::to_string(size) + " bytes exceeds the input limit");
    // A stream can claim more than the file holds; its sectors would then be missing.
    if (static_cast<std::uint64_t>(size) > data_.size())
        throw FormatError("stream \"" + key + "\" claims " + std::to_string(size) + " bytes, more than the file holds");
    Bytes out(static_cast<std::size_t>(size));
    if (size > 0 && !gsf_input_read(child.get(), static_cast<size_t>(size), out.data()))
        throw FormatError("stream \"" + key + "\" of the compound file is damaged (sector chain unreadable)");
    return out;
}

}  // namespace corvasse::ole2
