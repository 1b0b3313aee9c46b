/*
 * Takes a compound file or ZIP archive apart in memory, has libFuzzer mutate a single member and
 * packs the result into a well-formed container again. The readers copy members into name and byte
 * pairs, the writers turn such pairs back into a file, and the mutator joins the two. The input
 * buffer stays untouched until a rebuilt container is known to fit, so every earlier failure can
 * fall back to plain mutation of the original bytes. Members that a reader skips are absent from
 * the rebuilt container.
 */
#include "support/containers.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-utils.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

// Supplied by the libFuzzer runtime. It mutates the buffer in place, may grow it up to maxSize and
// returns the new length.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace corvasse::fuzz {

namespace {
// Runs once per process, before any libgsf object is made. The empty handlers silence the
// library's warnings, which malformed inputs would otherwise print on a large share of runs.
void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        auto quiet = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
        g_log_set_handler("libgsf:msole", GLogLevelFlags(G_LOG_LEVEL_MASK), quiet, nullptr);
        g_log_set_handler("libgsf", GLogLevelFlags(G_LOG_LEVEL_MASK), quiet, nullptr);
    });
}
}  // namespace

bool looksLikeOle(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // The size test must come first, as it keeps memcmp within the buffer; 512 bytes is the length
    // of a compound file's header.
    return size >= 512 && std::memcmp(data, sig, 8) == 0;
}
bool looksLikeZip(const std::uint8_t* data, std::size_t size) {
    // 22 bytes is the length of ZIP's end record. An empty archive starts with that record instead
    // of a local file header, so it is not accepted here.
    return size >= 22 && std::memcmp(data, "PK\x03\x04", 4) == 0;
}

std::optional<Members> readOle(const std::uint8_t* data, std::size_t size) {
    if (!looksLikeOle(data, size)) return std::nullopt;
    initGsf();
    // FALSE leaves ownership of the bytes with the caller, so they must outlive this input object.
    GsfInput* input = gsf_input_memory_new(data, gsf_off_t(size), FALSE);
    if (!input) return std::nullopt;
    GError* err = nullptr;
    GsfInfile* root = gsf_infile_msole_new(input, &err);
    if (err) g_error_free(err);
    std::optional<Members> out;
    if (root) {
        // From here on the result is a list, possibly empty, and no longer nullopt;
        // mutateContainer treats both the same way.
        out.emplace();
        int n = gsf_infile_num_children(root);
        for (int i = 0; i < n; ++i) {
            GsfInput* child = gsf_infile_child_by_index(root, i);
            if (!child) continue;
            const char* name = gsf_input_name(child);
            gsf_off_t len = gsf_input_size(child);
            // Storages have no data of their own; they are dropped.
            int kids = GSF_IS_INFILE(child) ? gsf_infile_num_children(GSF_INFILE(child)) : -1;
            // A stream reports a negative child count, which separates it from a storage, even an
            // empty one. Streams of 16 MiB or more are skipped to bound memory.
            if (name && kids < 0 && len >= 0 && len < (16 << 20)) {
                std::string bytes(std::size_t(len), '\0');
                // An empty stream is kept without a read; for others a null return means the read
                // failed and the stream is dropped.
                if (len == 0 || gsf_input_read(child, std::size_t(len), reinterpret_cast<guint8*>(bytes.data())))
                    out->emplace_back(name, std::move(bytes));
            }
            g_object_unref(child);
        }
        g_object_unref(root);
    }
    g_object_unref(input);
    return out;
}

std::string writeOle(const Members& streams) {
    initGsf();
    GsfOutput* mem = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(mem);
    for (const auto& [name, data] : streams) {
        GsfOutput* child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
        if (!child) continue;
        if (!data.empty()) gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.data()));
        // Each stream is closed before the container, whose own close then writes the directory
        // and allocation tables. The memory output is complete only after that.
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
    // The bytes belong to the memory output, so they are copied before its last reference goes.
    std::string out(reinterpret_cast<const char*>(bytes), std::size_t(gsf_output_size(mem)));
    g_object_unref(mem);
    return out;
}

std::optional<Members> readZip(const std::uint8_t* data, std::size_t size) {
    if (!looksLikeZip(data, size)) return std::nullopt;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(data, size, 0, &err);
    if (!src) return std::nullopt;
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it, and zip_discard releases both.
        zip_source_free(src);
        return std::nullopt;
    }
    Members out;
    zip_int64_t n = zip_get_num_entries(z, 0);
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < n && i < 4096; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
        // Declared sizes are summed before anything is allocated. Going over a limit ends the
        // reading but keeps the entries gathered so far: of five entries of 16 MiB each, four are
        // kept, because the fifth brings the total to 80 MiB.
        total += st.size;
        if (st.size > (16u << 20) || total > (64u << 20)) break;
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!f) continue;
        std::string bytes(std::size_t(st.size), '\0');
        zip_int64_t got = st.size ? zip_fread(f, bytes.data(), st.size) : 0;
        zip_fclose(f);
        if (got < 0) continue;
        // The declared size may exceed what the entry really yields, so the string is cut to the
        // bytes received.
        bytes.resize(std::size_t(got));
        out.emplace_back(st.name ? st.name : "", std::move(bytes));
    }
    zip_discard(z);
    return out;
}

std::string writeZip(const Members& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!buffer) return {};
    // Closing the archive drops its reference to the buffer; this extra one keeps the finished
    // bytes readable afterwards.
    zip_source_keep(buffer);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    if (!z) {
        zip_source_free(buffer);
        return {};
    }
    for (const auto& [name, bytes] : entries) {
        // The source only points at the caller's bytes, and libzip reads them in zip_close, so the
        // entries must stay alive and unchanged until then.
        zip_source_t* part = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        if (!part) continue;
        // With duplicate names the later entry replaces the earlier one. On success the archive
        // takes over the source; on failure it must be freed here.
        zip_int64_t idx = zip_file_add(z, name.c_str(), part, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(part);
            continue;
        }
        zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_STORE, 0);
    }
    std::string out;
    // The archive is actually written at this point. A failed close leaves the handle open, hence
    // the discard, and the empty result tells the mutator to fall back.
    if (zip_close(z) != 0) {
        zip_discard(z);
    } else if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            out.resize(std::size_t(size));
            if (zip_source_read(buffer, out.data(), zip_uint64_t(size)) != size) out.clear();
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

std::size_t mutateContainer(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed,
                            const std::vector<std::string>& preferred) {
    // All choices derive from the given seed, so the same input and seed pick the same member.
    std::minstd_rand rng(seed);
    if (rng() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    bool ole = looksLikeOle(data, size);
    std::optional<Members> members = ole ? readOle(data, size) : readZip(data, size);
    if (!members || members->empty()) return LLVMFuzzerMutate(data, size, maxSize);

    std::size_t pick = rng() % members->size();
    // Two times out of three the choice is limited to preferred members, if there are any.
    if (!preferred.empty() && rng() % 3 != 0) {
        std::vector<std::size_t> hits;
        for (std::size_t i = 0; i < members->size(); ++i)
            for (const auto& p : preferred)
                if ((*members)[i].first.find(p) != std::string::npos) hits.push_back(i);
        if (!hits.empty()) pick = hits[rng() % hits.size()];
    }
    std::string& bytes = (*members)[pick].second;
    // Leaves the member room to a little over double its size, capped by maxSize: 100 bytes may
    // grow to 456. The resize below never cuts the member, which can be larger than maxSize once
    // decompressed, because the mutator needs a capacity no smaller than the current length.
    std::size_t room = std::min<std::size_t>(maxSize, bytes.size() * 2 + 256);
    std::string buffer = bytes;
    buffer.resize(std::max(room, buffer.size()));
    std::size_t n = LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(buffer.data()), bytes.size(), buffer.size());
    buffer.resize(n);
    bytes = std::move(buffer);

    std::string rebuilt = ole ? writeOle(*members) : writeZip(*members);
    // The members are copies, so data still holds the original input here and can be mutated
    // directly when the rebuilt container is empty or too large.
    if (rebuilt.empty() || rebuilt.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, rebuilt.data(), rebuilt.size());
    return rebuilt.size();
}

}  // namespace corvasse::fuzz
