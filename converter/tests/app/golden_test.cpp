// Whole-pipeline pictures of small decks built here, compared with committed golden pages.
//
// Each fixture slide exercises one mechanism that can break without any failure: inheritance
// of placeholder position and style, scheme colours with modifiers, preset adjust values,
// picture cropping, autofit, a master background, rotated and flipped groups, master text
// styles. The comparison works on 10 x 10 pixel block averages, so palette dithering and
// antialiasing details pass while a shape in the wrong place, size or colour fails.
//
// After an intended change of the drawing, rewrite the goldens and look at them:
//   CORVASSE_UPDATE_GOLDEN=1 build/converter/tests/corvasse_tests --gtest_filter='Golden*'
#include <cairo.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "present/ppt/slideshow.h"
#include "support/ppt_builder.h"
#include "support/pptx_builder.h"
#include "support/process.h"

namespace corvasse {
namespace {

namespace pb = test::ppt_builder;
using pptx_builder::Deck;

const std::filesystem::path kGoldenDir = std::filesystem::path(CORVASSE_FIXTURES) / "golden";

struct Page {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;  // 0xRRGGBB
    std::uint32_t at(int x, int y) const { return px[std::size_t(y) * w + x]; }
};

std::vector<Page> readTiffPages(const std::string& path) {
    std::vector<Page> pages;
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tif) return pages;
    do {
        Page p;
        std::uint32_t w = 0, h = 0;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
        p.w = int(w), p.h = int(h);
        std::vector<std::uint32_t> raster(std::size_t(w) * h);
        if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) break;
        p.px.reserve(raster.size());
        for (std::uint32_t v : raster) p.px.push_back((TIFFGetR(v) << 16) | (TIFFGetG(v) << 8) | TIFFGetB(v));
        pages.push_back(std::move(p));
    } while (TIFFReadDirectory(tif.get()));
    return pages;
}

void writePng(const Page& p, const std::filesystem::path& path) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.w, p.h);
    unsigned char* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) reinterpret_cast<std::uint32_t*>(d + y * stride)[x] = p.at(x, y);
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

std::optional<Page> readPng(const std::filesystem::path& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    std::optional<Page> out;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        Page p;
        p.w = cairo_image_surface_get_width(s), p.h = cairo_image_surface_get_height(s);
        const unsigned char* d = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) p.px.push_back(reinterpret_cast<const std::uint32_t*>(d + y * stride)[x] & 0xffffff);
        out = std::move(p);
    }
    cairo_surface_destroy(s);
    return out;
}

// Largest difference of one colour channel between the averages of two 10 x 10 blocks, over
// all blocks; and the mean of those per-block differences.
struct Difference {
    double worstBlock = 0, meanBlock = 0;
    int worstX = 0, worstY = 0;
};
Difference compare(const Page& a, const Page& b) {
    Difference d;
    int blocks = 0;
    for (int by = 0; by < a.h; by += 10)
        for (int bx = 0; bx < a.w; bx += 10) {
            double sa[3] = {0, 0, 0}, sb[3] = {0, 0, 0};
            int n = 0;
            for (int y = by; y < std::min(a.h, by + 10); ++y)
                for (int x = bx; x < std::min(a.w, bx + 10); ++x, ++n)
                    for (int c = 0; c < 3; ++c) {
                        sa[c] += (a.at(x, y) >> (16 - 8 * c)) & 0xff;
                        sb[c] += (b.at(x, y) >> (16 - 8 * c)) & 0xff;
                    }
            double worst = 0;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(sa[c] - sb[c]) / n);
            d.meanBlock += worst, ++blocks;
            if (worst > d.worstBlock) d.worstBlock = worst, d.worstX = bx, d.worstY = by;
        }
    if (blocks) d.meanBlock /= blocks;
    return d;
}

// Runs "thumbs" on the deck and checks every page against DECK-N.png in the golden folder.
void expectLikeGolden(const std::string& deckPath, const std::string& name, std::size_t pageCount) {
    test::TempDir out;
    auto tif = out.file(name + ".tif");
    auto r = test::runConverter({"thumbs", deckPath, tif});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto pages = readTiffPages(tif);
    ASSERT_EQ(pages.size(), pageCount);
    const bool update = std::getenv("CORVASSE_UPDATE_GOLDEN") != nullptr;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto golden = kGoldenDir / (name + "-" + std::to_string(i + 1) + ".png");
        if (update) {
            std::filesystem::create_directories(kGoldenDir);
            writePng(pages[i], golden);
            continue;
        }
        auto want = readPng(golden);
        ASSERT_TRUE(want) << "no golden page " << golden;
        ASSERT_EQ(pages[i].w, want->w);
        ASSERT_EQ(pages[i].h, want->h);
        Difference d = compare(pages[i], *want);
        // Dithering moves block averages by a few levels; a misplaced or miscoloured shape by
        // tens. Keep the page that failed for looking.
        bool ok = d.worstBlock <= 28 && d.meanBlock <= 4;
        if (!ok) writePng(pages[i], std::filesystem::temp_directory_path() / (name + "-" + std::to_string(i + 1) + "-actual.png"));
        EXPECT_TRUE(ok) << name << " page " << i + 1 << ": worst block difference " << d.worstBlock << " at ("
                        << d.worstX << ", " << d.worstY << "), mean " << d.meanBlock << "; actual page written to "
                        << std::filesystem::temp_directory_path().string();
    }
}

// ---- packages -------------------------------------------------------------------------------

std::string emu(double points) { return std::to_string(std::llround(points * 12700)); }
std::string xfrm(double x, double y, double w, double h, const std::string& attrs = "") {
    return "<a:xfrm" + attrs + "><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" +
           emu(h) + "\"/></a:xfrm>";
}
std::string sp(const std::string& spPr, const std::string& txBody = "", const std::string& ph = "",
               const std::string& bodyPr = "<a:bodyPr/>") {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr>" +
           spPr + "</p:spPr>" + (txBody.empty() ? "" : "<p:txBody>" + bodyPr + "<a:lstStyle/>" + txBody + "</p:txBody>") +
           "</p:sp>";
}
std::string para(const std::string& text, const std::string& rPr = "") {
    return "<a:p><a:r><a:rPr lang=\"en-US\"" + rPr + "/><a:t>" + text + "</a:t></a:r></a:p>";
}
std::string solid(const std::string& colour) { return "<a:solidFill>" + colour + "</a:solidFill>"; }
std::string scheme(const std::string& name, const std::string& mods = "") {
    return "<a:schemeClr val=\"" + name + "\">" + mods + "</a:schemeClr>";
}
std::string geom(const std::string& preset, const std::string& gd = "") {
    return "<a:prstGeom prst=\"" + preset + "\"><a:avLst>" + gd + "</a:avLst></a:prstGeom>";
}

// A 40 x 40 PNG in four quadrants: red, green / blue, yellow.
std::string quadrantPng() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
    cairo_t* cr = cairo_create(s);
    const double colours[4][3] = {{1, 0, 0}, {0, 0.8, 0}, {0, 0, 1}, {1, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
        cairo_rectangle(cr, (i % 2) * 20, (i / 2) * 20, 20, 20);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
    return png;
}

TEST(GoldenPages, PackageMechanisms) {
    Deck d;
    d.slideSize(9144000, 6858000);
    d.masterShapes(sp(xfrm(36, 20, 648, 90) + solid(scheme("accent6", "<a:lumMod val=\"40000\"/><a:lumOff val=\"60000\"/>")),
                      "", "<p:ph type=\"title\"/>"));
    d.masterTextStyles(
        "<p:txStyles><p:titleStyle><a:lvl1pPr algn=\"ctr\"><a:defRPr sz=\"5400\" b=\"1\">" + solid(scheme("accent2")) +
        "</a:defRPr></a:lvl1pPr></p:titleStyle><p:bodyStyle/><p:otherStyle/></p:txStyles>");
    // The layout moves the title down; fill and text style still come from the master.
    int layout = d.addLayout(sp(xfrm(100, 200, 520, 140), "", "<p:ph type=\"title\"/>"));

    // 1: a title placeholder that says nothing but its text.
    d.addSlide().layout(layout).shapes(sp("", para("Inherited"), "<p:ph type=\"title\"/>"));
    // 2: one scheme colour through tint, shade, lumMod/lumOff, satMod and alpha.
    d.addSlide().shapes(
        sp(xfrm(40, 40, 300, 220) + geom("rect") + solid(scheme("accent1"))) +
        sp(xfrm(380, 40, 300, 220) + geom("rect") + solid(scheme("accent1", "<a:tint val=\"40000\"/>"))) +
        sp(xfrm(40, 280, 300, 220) + geom("rect") + solid(scheme("accent1", "<a:shade val=\"50000\"/><a:satMod val=\"150000\"/>"))) +
        sp(xfrm(380, 280, 300, 220) + geom("rect") + solid(scheme("accent1", "<a:lumMod val=\"75000\"/><a:alpha val=\"50000\"/>"))));
    // 3: presets whose adjust values change their outline a lot.
    const std::string dark = solid("<a:srgbClr val=\"203040\"/>");
    d.addSlide().shapes(
        sp(xfrm(30, 40, 300, 200) + geom("roundRect", "<a:gd name=\"adj\" fmla=\"val 50000\"/>") + dark) +
        sp(xfrm(380, 40, 300, 200) + geom("rightArrow", "<a:gd name=\"adj1\" fmla=\"val 20000\"/><a:gd name=\"adj2\" fmla=\"val 80000\"/>") + dark) +
        sp(xfrm(30, 280, 300, 220) + geom("star5", "<a:gd name=\"adj\" fmla=\"val 10000\"/>") + dark) +
        sp(xfrm(380, 280, 300, 220) + geom("chevron", "<a:gd name=\"adj\" fmla=\"val 80000\"/>") + dark));
    // 4: the picture cropped to its right half and lower three quarters (green over yellow).
    auto& pic = d.addSlide();
    pic.part("ppt/media/image1.png", quadrantPng(), "image/png");
    std::string rid = pic.rel(d.relType("image"), "../media/image1.png");
    pic.shapes("<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" +
               rid + "\"/><a:srcRect l=\"50000\" t=\"25000\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>" +
               xfrm(160, 70, 400, 400) + geom("rect") + "</p:spPr></p:pic>");
    // 5: text far too big for its box, shrunk by the stored autofit scale.
    std::string lines;
    for (int i = 0; i < 6; ++i) lines += para("Autofit line " + std::to_string(i + 1), " sz=\"4000\"");
    d.addSlide().shapes(sp(xfrm(60, 60, 600, 240) + geom("rect") + "<a:ln w=\"38100\">" + solid("<a:srgbClr val=\"000000\"/>") + "</a:ln>",
                           lines, "", "<a:bodyPr><a:normAutofit fontScale=\"50000\" lnSpcReduction=\"20000\"/></a:bodyPr>"));

    test::TempDir dir;
    auto path = dir.file("golden.pptx");
    d.write(path);
    expectLikeGolden(path, "package", 5);
}

// ---- legacy decks ---------------------------------------------------------------------------

using Props = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
constexpr std::uint16_t kFillColor = 0x0181, kFillBack = 0x0183, kFillType = 0x0180, kFillAngle = 0x018B,
                        kRotation = 0x0004, kPib = 0x0104, kCropTop = 0x0100, kCropLeft = 0x0102, kLineBooleans = 0x01FF;

// An OfficeArtSpgrContainer whose group shape maps child space (0..1000) onto the anchor, with
// rotation and flips on the group.
Bytes flippedGroup(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::uint32_t flags,
                   std::uint32_t rotation, const std::vector<Bytes>& children) {
    Bytes spgr = pb::atom(0xF009, pb::cat({pb::i32(0), pb::i32(0), pb::i32(1000), pb::i32(1000)}), 0, 1);
    Bytes sp = pb::atom(0xF00A, pb::cat({pb::u32(1024), pb::u32(0xA01 | flags)}), 0, 2);
    Bytes opt = pb::atom(0xF00B, pb::cat({pb::u16(kRotation), pb::u32(rotation)}), 1, 3);
    // Slide anchors are small rectangles: top, left, right, bottom.
    Bytes anchor = pb::atom(0xF010, pb::cat({pb::u16(std::uint16_t(t)), pb::u16(std::uint16_t(l)), pb::u16(std::uint16_t(r)),
                                             pb::u16(std::uint16_t(b))}));
    std::vector<Bytes> items = {pb::container(0xF004, {spgr, sp, opt, anchor})};
    for (const auto& c : children) items.push_back(c);
    return pb::container(0xF003, items);
}

// A child shape of a group: its anchor is an OfficeArtChildAnchor in the group's space.
Bytes childShape(int type, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::uint32_t colour) {
    Bytes sp = pb::atom(0xF00A, pb::cat({pb::u32(1025), pb::u32(0xA02)}), std::uint16_t(type), 2);
    Bytes opt = pb::atom(0xF00B, pb::cat({pb::u16(kFillColor), pb::u32(colour), pb::u16(kLineBooleans), pb::u32(0x00080000)}), 2, 3);
    Bytes anchor = pb::atom(0xF00F, pb::cat({pb::i32(l), pb::i32(t), pb::i32(r), pb::i32(b)}));
    return pb::container(0xF004, {sp, opt, anchor});
}

TEST(GoldenPages, LegacyMechanisms) {
    const std::vector<std::uint32_t> kScheme = {0xFFFFFF, 0x000000, 0x808080, 0x202020, 0x4080C0, 0x2060F0, 0x00A000, 0xA000A0};
    pb::Deck deck;
    deck.options.masterRecords = {pb::colorScheme(kScheme), pb::textMasterStyle(ppt::Title, 60)};
    // The master's background: a two-colour linear shading from scheme colour 4 to white.
    deck.options.masterBackground =
        pb::backgroundShape({{kFillType, 7}, {kFillColor, 0x08000004}, {kFillBack, 0x08000000}, {kFillAngle, 0}});
    deck.options.masterShapes = {pb::placeholderShape(1, "Click to edit the title", ppt::Title)};

    // 1: only a title; background and the master's title size come from the master.
    Bytes placeholder = pb::atom(0x0BC3, pb::cat({pb::i32(0), pb::u8(13), pb::u8(0), pb::u16(0)}));
    Bytes text = pb::container(0xF00D, {pb::atom(0x0F9F, pb::u32(ppt::Title)), pb::atom(0x0FA0, pb::utf16("Master styled"))});
    deck.addSlide(256).shape(pb::shape(1, 576, 1440, 5184, 2880, {}, {placeholder}, {text}));
    // 2: scheme colours by index, and a plain colour beside them.
    deck.addSlide(257)
        .shape(pb::shape(1, 288, 288, 2592, 2016, {{kFillColor, 0x08000005}}))
        .shape(pb::shape(1, 3168, 288, 5472, 2016, {{kFillColor, 0x08000006}}))
        .shape(pb::shape(3, 288, 2304, 2592, 4032, {{kFillColor, 0x08000007}}))
        .shape(pb::shape(3, 3168, 2304, 5472, 4032, {{kFillColor, 0x000080FF}}));
    // 3: a group turned by 30 degrees and flipped horizontally, holding a triangle and a
    // square in its own child space.
    deck.addSlide(258).shape(flippedGroup(1440, 720, 4320, 3600, 0x40, 30u << 16,
                                          {childShape(5, 0, 0, 600, 1000, 0x000000FF),
                                           childShape(1, 650, 600, 1000, 1000, 0x00FF0000)}));
    // 4: a picture frame cropped to its right half and lower three quarters.
    {
        std::string png = quadrantPng();
        deck.options.blips = {pb::bitmapBlip(Bytes(png.begin(), png.end()))};
        deck.addSlide(259).shape(pb::shape(75, 1280, 560, 4480, 3760, {{kPib, 1}, {kCropLeft, 0x8000}, {kCropTop, 0x4000}}));
    }

    test::TempDir dir;
    auto path = dir.file("golden.ppt");
    Bytes ole = deck.build();
    test::writeFileBytes(path, std::string(ole.begin(), ole.end()));
    expectLikeGolden(path, "legacy", 4);
}

}  // namespace
}  // namespace corvasse
