/*
 * Encodes a list of images as one multi-page TIFF by driving libtiff over an ImageOutputStream.
 * The memory and path forms of convert each build a stream and hand it to the stream form, which
 * turns code and quality into WriteParams once, then collects PageMetadata for each image and
 * passes both to writePage. libtiff reaches the stream through C callbacks sharing a Client, where
 * a caught stream exception waits until control is back in C++. The class header must come before
 * tiffio.h, whose macros such as COMPRESSION_NONE would otherwise replace the names of the class's
 * constants.
 */
#include "tiff/tif_convert.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/platform.h"
#include "present/base/errors.h"

namespace corvasse::tiff {

// ---- page metadata ------------------------------------------------------------------------

void PageMetadata::add(TiffField field) {
    // Replacing in place keeps one field per tag and leaves the order of the others alone, so a
    // later add overrides an earlier default without moving it.
    for (auto& f : fields_)
        if (f.tag == field.tag) {
            f = std::move(field);
            return;
        }
    fields_.push_back(std::move(field));
}

// Null when the tag is absent. The pointer goes into fields_, so a later add may invalidate it by
// growing the vector or change the field it points at.
const TiffField* PageMetadata::find(std::uint16_t tag) const {
    for (const auto& f : fields_)
        if (f.tag == tag) return &f;
    return nullptr;
}

// ---- lookups ------------------------------------------------------------------------------

std::optional<std::string> TIFConvert::getCompression(std::int32_t compression) {
    std::optional<std::string> name;
    // No break on a match, so the last row wins: code 6 gives "EXIF JPEG", not "Old JPEG". Code 1
    // has no row and yields no name, which later means uncompressed.
    for (const auto& row : COMPRESSION_TYPES)
        if (row.number == compression) name = row.name;
    return name;
}

bool TIFConvert::isCompressionLossless(std::int32_t compression) {
    bool lossless = true;
    for (const auto& row : COMPRESSION_TYPES)
        if (row.number == compression) lossless = row.lossless;
    return lossless;
}

// An unknown code ends up as an uncompressed page: it gets no name here, counts as lossless, and
// compressionNumber turns the missing name into COMPRESSION_NONE.
WriteParams TIFConvert::makeWriteParams(std::int32_t compression, float quality) {
    WriteParams params;  // explicit mode: no type, quality 1.0
    params.compressionType = getCompression(compression);
    if (!isCompressionLossless(compression)) {
        // NaN fails both comparisons and is kept; writePage then leaves the JPEG quality unset. A
        // quality of 1.5 or -1 becomes 0.25.
        if (quality < 0.0f || quality > 1.0f) quality = DEFAULT_COMPRESSION_QUALITY;
        params.compressionQuality = quality;
    }
    return params;
}

// Changes the caller's object and returns the same reference. The compression is already among the
// fields from defaultImageMetadata, which convert calls first.
PageMetadata& TIFConvert::createImageMetadata(PageMetadata& metadata, std::int32_t height, std::int32_t width,
                                              std::int32_t dpi, std::int32_t /*compression*/, std::int32_t /*type*/) {
    using T = TiffField::Type;
    // Only the low 16 bits survive, so a height of 70000 is recorded as 4464. writePage takes the
    // page size from the image, but does take RowsPerStrip from here.
    const auto h16 = std::uint32_t(std::uint16_t(height));
    const auto w16 = std::uint32_t(std::uint16_t(width));
    const auto res = std::uint32_t(dpi);
    metadata.add({TIFFTAG_IMAGELENGTH, T::Short, {h16}});
    metadata.add({TIFFTAG_IMAGEWIDTH, T::Short, {w16}});
    metadata.add({TIFFTAG_RESOLUTIONUNIT, T::Short, {RESUNIT_INCH}});
    // Numerator and denominator: 200 dpi is stored as {200, 1}, which writePage divides back to
    // 200.0.
    metadata.add({TIFFTAG_XRESOLUTION, T::Rational, {res, 1}});
    metadata.add({TIFFTAG_YRESOLUTION, T::Rational, {res, 1}});
    metadata.add({TIFFTAG_ROWSPERSTRIP, T::Short, {h16}});
    // Placeholders: the encoder writes the strips' real positions and lengths.
    metadata.add({TIFFTAG_STRIPOFFSETS, T::Short, {1}});
    metadata.add({TIFFTAG_STRIPBYTECOUNTS, T::Short, {1}});
    return metadata;
}

namespace {

// Maps the name back to its number. Names are unique in the table although number 6 is not, so
// both rows for 6 lead to the same result.
std::uint32_t compressionNumber(const WriteParams& params) {
    if (!params.compressionType) return COMPRESSION_NONE;
    std::uint32_t number = COMPRESSION_NONE;
    for (const auto& row : TIFConvert::COMPRESSION_TYPES)
        if (*params.compressionType == row.name) number = std::uint32_t(row.number);
    return number;
}

}  // namespace

PageMetadata TIFConvert::defaultImageMetadata(const image::Image& img, const WriteParams& params) {
    using T = TiffField::Type;
    PageMetadata m;
    // The defaults already describe an 8-bit grey page, so Grey8 changes nothing and the other
    // kinds alter just what differs.
    std::uint32_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
    switch (img.kind()) {
        case image::Kind::Rgb24: samples = 3; photometric = PHOTOMETRIC_RGB; break;
        case image::Kind::Indexed8: photometric = PHOTOMETRIC_PALETTE; break;
        case image::Kind::Grey8: break;
        case image::Kind::Binary1: bits = 1; break;  // index 0 black, 1 white
    }
    // One entry per sample, so an RGB page gets {8, 8, 8}; writePage reads the first and applies
    // it to all samples.
    m.add({TIFFTAG_BITSPERSAMPLE, T::Short, std::vector<std::uint32_t>(samples, bits)});
    m.add({TIFFTAG_COMPRESSION, T::Short, {compressionNumber(params)}});
    m.add({TIFFTAG_PHOTOMETRIC, T::Short, {photometric}});
    m.add({TIFFTAG_SAMPLESPERPIXEL, T::Short, {samples}});
    m.add({TIFFTAG_PLANARCONFIG, T::Short, {PLANARCONFIG_CONTIG}});
    if (img.kind() == image::Kind::Indexed8) {
        // 256 reds, 256 greens, 256 blues; 16-bit components, so 8-bit values times 257.
        const auto& pal = static_cast<const image::IndexedImage&>(img).palette();
        // Entries past the end of a short palette stay black. Multiplying by 257 spreads 0..255
        // over the full 16-bit range: 128 becomes 32896 and 255 becomes 65535.
        std::vector<std::uint32_t> map(768, 0);
        for (std::size_t i = 0; i < pal.size() && i < 256; ++i) {
            map[i] = pal[i].r * 257u;
            map[256 + i] = pal[i].g * 257u;
            map[512 + i] = pal[i].b * 257u;
        }
        m.add({TIFFTAG_COLORMAP, T::Short, std::move(map)});
    }
    return m;
}

// The compression is tested before the colour because CCITT coding works on 1-bit pixels: code 4
// with CLR_RGB still gives a binary image.
std::unique_ptr<image::Image> TIFConvert::getBufferedImage(std::int32_t color, std::int32_t compression,
                                                           std::int32_t width, std::int32_t height) {
    if (compression == COMPRESSION_CCITT_RLE || compression == COMPRESSION_CCITT_T_4 ||
        compression == COMPRESSION_CCITT_T_6)
        return image::BinaryImage::create(width, height);
    if (color == CLR_BLACK_WHITE) return image::BinaryImage::create(width, height);
    if (color == CLR_GRAY_SCALE) return image::GreyImage::create(width, height);
    return image::RgbImage::create(width, height);
}

// ---- libtiff over an image output stream --------------------------------------------------

namespace {

// What the client procedures share with the writer: the stream, the first failure that a
// procedure caught (rethrown once libtiff has returned), and libtiff's last error message.
struct Client {
    ImageOutputStream* stream = nullptr;
    // Exceptions must not unwind through libtiff's C frames, so the callbacks park them here.
    // Later failures are usually consequences of the first and do not replace it.
    std::exception_ptr failure;
    std::string error;
};

// libtiff may read earlier directories back to link a new page to them, so even a pure writing run
// needs a readable stream.
tmsize_t clientRead(thandle_t h, void* buf, tmsize_t n) {
    auto* c = static_cast<Client*>(h);
    try {
        return tmsize_t(c->stream->read(buf, std::size_t(n)));
    } catch (...) {
        if (!c->failure) c->failure = std::current_exception();
        return -1;
    }
}

tmsize_t clientWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* c = static_cast<Client*>(h);
    try {
        c->stream->write(buf, std::size_t(n));
        // write either takes all n bytes or throws, so there is no partial count to report.
        return n;
    } catch (...) {
        if (!c->failure) c->failure = std::current_exception();
        return -1;
    }
}

toff_t clientSeek(thandle_t h, toff_t off, int whence) {
    auto* c = static_cast<Client*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = c->stream->position();
    else if (whence == SEEK_END) base = c->stream->length();
    // toff_t is unsigned, so a backward move arrives as a huge offset and the sum wraps to the
    // right place: position 100 with an offset of -8 gives 92.
    const std::uint64_t pos = base + off;
    c->stream->seek(pos);
    return pos;
}

int clientClose(thandle_t) { return 0; }  // the caller owns the stream
toff_t clientSize(thandle_t h) { return static_cast<Client*>(h)->stream->length(); }
// Zero tells libtiff that mapping is unavailable, so it uses the read procedure.
int clientMap(thandle_t, void**, toff_t*) { return 0; }
void clientUnmap(thandle_t, void*, toff_t) {}

// Keeps the latest message for fail to append, cut to 511 characters. The nonzero result marks the
// message as handled, so libtiff does not pass it to its global handler as well.
int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* c = static_cast<Client*>(user);
    c->error = (module ? std::string(module) + ": " : std::string()) + text;
    return 1;
}
int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Frees libtiff's handle without writing anything more: a failed sequence stays unended.
struct TiffHandle {
    TIFF* tif = nullptr;
    ~TiffHandle() {
        if (tif) TIFFCleanup(tif);
    }
};

struct OptionsHandle {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    ~OptionsHandle() { TIFFOpenOptionsFree(opts); }
};

// The stream's own exception comes first, with its original type, since libtiff's message would
// just describe the aftermath.
[[noreturn]] void fail(Client& client, const char* step) {
    if (client.failure) std::rethrow_exception(client.failure);
    throw IoError(std::string("TIFF encoder could not ") + step + (client.error.empty() ? "" : ": " + client.error));
}

// A parked failure counts even when libtiff reports success, so an error it swallowed still stops
// the page.
void check(int ok, Client& client, const char* step) {
    if (!ok || client.failure) fail(client, step);
}

// Falls back when the tag is missing or has no value at index i; index 1 of a resolution is its
// denominator.
std::uint32_t value(const PageMetadata& m, std::uint16_t tag, std::uint32_t fallback, std::size_t i = 0) {
    const TiffField* f = m.find(tag);
    return f && f->values.size() > i ? f->values[i] : fallback;
}

// Sets the directory fields, writes the strips, then the directory, in that order because the
// encoder needs the layout and compression before any pixel data. The strip offsets and byte
// counts in the metadata are not read here.
void writePage(TIFF* tif, Client& client, const image::Image& img, const PageMetadata& m, const WriteParams& params) {
    const auto width = std::uint32_t(img.width()), height = std::uint32_t(img.height());
    const std::uint32_t bits = value(m, TIFFTAG_BITSPERSAMPLE, 8);
    const std::uint32_t samples = value(m, TIFFTAG_SAMPLESPERPIXEL, 1);
    const std::uint32_t compression = value(m, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    std::uint32_t rows = value(m, TIFFTAG_ROWSPERSTRIP, height);
    // Zero rows would keep the strip loop from advancing, so it means the whole page, as happens
    // when a height of 65536 is cut to 16 bits.
    rows = rows == 0 ? height : std::min(rows, height);

    if (compression == 6)
        throw InvalidArgument("TIFF encoder cannot write compression 6 (" +
                              params.compressionType.value_or("EXIF JPEG") + ") pages");
    // The sizes come from the image itself; BitsPerSample must precede the colour map.
    check(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width), client, "set ImageWidth");
    check(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height), client, "set ImageLength");
    // TIFFSetField is variadic and cannot convert its arguments, so each must have the type
    // libtiff expects for that tag; hence the casts.
    check(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bits)), client, "set BitsPerSample");
    check(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(samples)), client, "set SamplesPerPixel");
    check(TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(compression)), client, "set Compression");
    check(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(value(m, TIFFTAG_PHOTOMETRIC, 1))), client,
          "set PhotometricInterpretation");
    check(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(value(m, TIFFTAG_PLANARCONFIG, 1))), client,
          "set PlanarConfiguration");
    check(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows), client, "set RowsPerStrip");
    if (m.find(TIFFTAG_RESOLUTIONUNIT))
        check(TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, std::uint16_t(value(m, TIFFTAG_RESOLUTIONUNIT, 2))), client,
              "set ResolutionUnit");
    // libtiff takes resolutions as floating-point values.
    for (std::uint16_t tag : {std::uint16_t(TIFFTAG_XRESOLUTION), std::uint16_t(TIFFTAG_YRESOLUTION)}) {
        if (!m.find(tag)) continue;
        const std::uint32_t den = value(m, tag, 1, 1);
        const float res = den == 0 ? 0.0f : float(double(value(m, tag, 0)) / den);
        check(TIFFSetField(tif, tag, res), client, "set the resolution");
    }
    if (const TiffField* map = m.find(TIFFTAG_COLORMAP)) {
        // libtiff reads 2^BitsPerSample entries from each of the three arrays, 256 for 8 bits, so
        // they are sized by the depth and not by the stored map.
        const std::size_t n = std::size_t(1) << bits;
        std::vector<std::uint16_t> r(n, 0), g(n, 0), b(n, 0);
        for (std::size_t i = 0; i < n && i < 256 && 512 + i < map->values.size(); ++i) {
            r[i] = std::uint16_t(map->values[i]);
            g[i] = std::uint16_t(map->values[256 + i]);
            b[i] = std::uint16_t(map->values[512 + i]);
        }
        check(TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data()), client, "set ColorMap");
    }
    if (compression == COMPRESSION_JPEG && !std::isnan(params.compressionQuality))
        check(TIFFSetField(tif, TIFFTAG_JPEGQUALITY,
                           int(std::clamp(std::lround(params.compressionQuality * 100.0f), 1l, 100l))),
              client, "set the JPEG quality");

    // One strip per RowsPerStrip rows (for every page here: one strip of the whole page).
    const std::size_t rowBytes = (std::size_t(width) * samples * bits + 7) / 8;
    std::vector<std::uint8_t> strip;
    for (std::uint32_t y0 = 0, s = 0; y0 < height; y0 += rows, ++s) {
        const std::uint32_t n = std::min(rows, height - y0);
        // Rows are packed to whole bytes: 10 RGB pixels take 30 bytes, 10 one-bit pixels take 2.
        // The last strip may hold fewer rows and is sized accordingly.
        strip.assign(rowBytes * n, 0);
        for (std::uint32_t k = 0; k < n; ++k) {
            std::uint8_t* dst = strip.data() + rowBytes * k;
            const auto y = std::int32_t(y0 + k);
            switch (img.kind()) {
                case image::Kind::Rgb24: {
                    const auto& rgb = static_cast<const image::RgbImage&>(img);
                    // The stride is in bytes, so it is applied before the cast to 32-bit pixels. A
                    // pixel 0x00112233 is written as 11 22 33; the top byte is dropped.
                    const auto* src = reinterpret_cast<const std::uint32_t*>(rgb.data() + std::size_t(y) * std::size_t(rgb.stride()));
                    for (std::uint32_t x = 0; x < width; ++x) {
                        dst[3 * x] = std::uint8_t(src[x] >> 16);
                        dst[3 * x + 1] = std::uint8_t(src[x] >> 8);
                        dst[3 * x + 2] = std::uint8_t(src[x]);
                    }
                    break;
                }
                case image::Kind::Indexed8:
                    std::copy_n(static_cast<const image::IndexedImage&>(img).row(y), rowBytes, dst);
                    break;
                case image::Kind::Grey8:
                    std::copy_n(static_cast<const image::GreyImage&>(img).row(y), rowBytes, dst);
                    break;
                case image::Kind::Binary1:
                    // The bits go out exactly as packed in the image, which works because the page
                    // is declared min-is-black and index 0 is black.
                    std::copy_n(static_cast<const image::BinaryImage&>(img).row(y), rowBytes, dst);
                    break;
            }
        }
        check(TIFFWriteEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size())) >= 0, client, "write a strip");
    }
    // Also starts an empty directory for the next page, so writePage has to set every field again
    // each time.
    check(TIFFWriteDirectory(tif), client, "write a page directory");
}

}  // namespace

void TIFConvert::convert(const ImageList& images, ImageOutputStream* stream, std::int32_t dpi,
                         std::int32_t compression, float quality) {
    if (!stream) throw IllegalState("TIFF writer has no output stream");
    // Declared before the handle and so destroyed after it: libtiff holds this address for its
    // callbacks and error handler until the handle is freed.
    Client client;
    client.stream = stream;
    OptionsHandle options;
    TIFFOpenOptionsSetErrorHandlerExtR(options.opts, onError, &client);
    TIFFOpenOptionsSetWarningHandlerExtR(options.opts, onWarning, &client);
    TiffHandle handle;
    // "b": big-endian; "m": no memory mapping. Opening writes the 8-byte header.
    handle.tif = TIFFClientOpenExt("thumbnails", "wbm", &client, clientRead, clientWrite, clientSeek, clientClose,
                                   clientSize, clientMap, clientUnmap, options.opts);
    if (!handle.tif) fail(client, "begin the TIFF");

    const WriteParams params = makeWriteParams(compression, quality);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto& img = images[i];
        // Checked as each page comes up, so the pages before a missing image have already gone to
        // the stream.
        if (!img) throw InvalidArgument("image " + std::to_string(i) + " of the TIFF sequence is missing");
        PageMetadata metadata = defaultImageMetadata(*img, params);
        createImageMetadata(metadata, img->height(), img->width(), dpi, compression, std::int32_t(img->kind()));
        writePage(handle.tif, client, *img, metadata, params);
    }
    // Ends the sequence; the close procedure leaves the stream open.
    TIFF* tif = handle.tif;
    // Cleared first so that the destructor does not free the handle a second time after TIFFClose.
    handle.tif = nullptr;
    TIFFClose(tif);
    // TIFFClose returns nothing, so a stream failure during its last writes shows up only here.
    if (client.failure) std::rethrow_exception(client.failure);
}

std::vector<std::uint8_t> TIFConvert::convert(const ImageList& images, std::int32_t dpi, std::int32_t compression,
                                              float quality) {
    MemoryImageOutputStream stream;
    convert(images, &stream, dpi, compression, quality);
    stream.flush();
    stream.close();
    // bytes() returns a reference into the local stream, so the result is a copy that outlives it.
    return stream.bytes();
}

void TIFConvert::convert(const ImageList& images, const std::string& path, std::int32_t dpi,
                         std::int32_t compression, float quality) {
    // A deletion that fails (a folder with content, a protected file) is not looked at.
    if (platform::exists(path)) platform::deleteEntry(path);
    // The stream keeps a reference to the file, so the file is declared first and destroyed last,
    // also when convert throws.
    std::unique_ptr<platform::RandomAccessFile> file = platform::openReadWrite(path);
    FileImageOutputStream stream(*file);
    convert(images, &stream, dpi, compression, quality);
    // Closing the stream flushes into the file, so it must come before the file is closed.
    stream.close();
    file->close();
}

}  // namespace corvasse::tiff
