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

std::uint32_t le32(const Bytes& d, std::size_t off) {
    return std::uint32_t(d[off]) | std::uint32_t(d[off + 1]) << 8 | std::uint32_t(d[off + 2]) << 16 |
           std::uint32_t(d[off + 3]) << 24;
}

// libgsf rejects the whole file when any FAT entry holds a value that is neither a sector of the
// FAT's range nor a special value (MS-CFB 2.3), even the entry of a sector that lies beyond the
// end of the file and so describes nothing; fuzzed and cut files hold such entries. Sets those
// entries, and only those, to FREESECT; true when any was changed. Every read is checked against
// the data, and the DIFAT chain is followed at most once per sector of the file.
bool clearEntriesBeyondFile(Bytes& data) {
    unsigned shift = data[0x1E] | data[0x1F] << 8;
    if (shift != 9 && shift != 12) return false;
    const std::size_t sector = std::size_t(1) << shift;
    if (data.size() <= sector) return false;
    const std::size_t blocks = (data.size() - 1) / sector;  // sectors that start inside the file
    const std::size_t perSector = sector / 4;
    const std::uint32_t fatSectors = le32(data, 0x2C);
    auto whole = [&](std::uint32_t s) { return s < blocks && (std::size_t(s) + 2) * sector <= data.size(); };

    std::vector<std::uint32_t> fat;
    for (std::size_t i = 0; i < 109 && fat.size() < fatSectors; ++i) fat.push_back(le32(data, 0x4C + 4 * i));
    std::uint32_t difat = le32(data, 0x44);
    for (std::size_t steps = 0; fat.size() < fatSectors && whole(difat) && steps < blocks; ++steps) {
        std::size_t base = (std::size_t(difat) + 1) * sector;
        for (std::size_t i = 0; i + 1 < perSector && fat.size() < fatSectors; ++i) fat.push_back(le32(data, base + 4 * i));
        difat = le32(data, base + sector - 4);
    }

    const std::uint64_t capacity = std::uint64_t(fatSectors) * perSector;
    bool changed = false;
    for (std::size_t k = 0; k < fat.size(); ++k) {
        if (!whole(fat[k])) continue;
        std::size_t base = (std::size_t(fat[k]) + 1) * sector;
        for (std::size_t j = 0; j < perSector; ++j) {
            if (k * perSector + j < blocks) continue;
            std::uint32_t v = le32(data, base + 4 * j);
            if (v < capacity || v >= 0xFFFFFFFCu) continue;
            for (int b = 0; b < 4; ++b) data[base + 4 * j + b] = 0xFF;
            changed = true;
        }
    }
    return changed;
}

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
    if (!file->handles_->root && clearEntriesBeyondFile(file->data_)) {
        // The same bytes, less what no sector of the file can use: one more try.
        ErrorGuard again;
        file->handles_->input.reset(
            gsf_input_memory_new(file->data_.data(), static_cast<gsf_off_t>(file->data_.size()), FALSE));
        if (!file->handles_->input) throw std::bad_alloc();
        file->handles_->root.reset(gsf_infile_msole_new(file->handles_->input.get(), &again.error));
    }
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

Bytes CompoundFile::readStream(std::string_view name) const { return readStream({}, name); }

namespace {
// The storage's child of the name when it is a stream, else nullptr.
GPtr<GsfInput> streamChild(GsfInfile* storage, const std::string& name) {
    GPtr<GsfInput> child(gsf_infile_child_by_name(storage, name.c_str()));
    if (child && GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) child.reset();
    return child;
}
// The root's child storage of the name, else nullptr.
GPtr<GsfInput> storageChild(GsfInfile* root, const std::string& name) {
    GPtr<GsfInput> child(gsf_infile_child_by_name(root, name.c_str()));
    if (child && !(GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0)) child.reset();
    return child;
}
}  // namespace

bool CompoundFile::hasStream(std::string_view storage, std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::string dir(storage), key(name);
    if (dir.empty()) return hasRootEntry(key) && streamChild(handles_->root.get(), key) != nullptr;
    if (!hasRootEntry(dir)) return false;
    GPtr<GsfInput> sub = storageChild(handles_->root.get(), dir);
    return sub && streamChild(GSF_INFILE(sub.get()), key) != nullptr;
}

Bytes CompoundFile::readStream(std::string_view storage, std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::string dir(storage), key(name);
    std::string path = dir.empty() ? key : dir + "/" + key;
    GPtr<GsfInput> sub;
    GsfInfile* parent = handles_->root.get();
    if (!dir.empty()) {
        if (hasRootEntry(dir)) sub = storageChild(parent, dir);
        if (!sub) throw MissingObject("no storage \"" + dir + "\" in the compound file");
        parent = GSF_INFILE(sub.get());
    } else if (!hasRootEntry(key)) {
        throw MissingObject("no stream \"" + key + "\" in the compound file");
    }
    GPtr<GsfInput> child(gsf_infile_child_by_name(parent, key.c_str()));
    if (!child) {
        if (!dir.empty()) throw MissingObject("no stream \"" + path + "\" in the compound file");
        throw FormatError("stream \"" + key + "\" of the compound file cannot be opened");
    }
    if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0)
        throw MissingObject("\"" + path + "\" is a storage, not a stream");
    gsf_off_t size = gsf_input_size(child.get());
    if (size < 0) throw FormatError("stream \"" + path + "\" has no size");
    if (static_cast<std::uint64_t>(size) > limits::kMaxInputBytes)
        throw LimitExceeded("stream \"" + path + "\" of " + std::to_string(size) + " bytes exceeds the input limit");
    // A stream can claim more than the file holds; its sectors would then be missing.
    if (static_cast<std::uint64_t>(size) > data_.size())
        throw FormatError("stream \"" + path + "\" claims " + std::to_string(size) + " bytes, more than the file holds");
    Bytes out(static_cast<std::size_t>(size));
    if (size > 0 && !gsf_input_read(child.get(), static_cast<size_t>(size), out.data()))
        throw FormatError("stream \"" + path + "\" of the compound file is damaged (sector chain unreadable)");
    return out;
}

}  // namespace corvasse::ole2
