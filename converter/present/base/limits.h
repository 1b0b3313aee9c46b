#pragma once
// Hard limits for input that comes from anywhere. Exceeding one is an ordinary failure
// (LimitExceeded) whose message names the limit. Each value is far above what real decks use.
#include <cstddef>
#include <cstdint>

namespace corvasse::limits {

// Whole input file read into memory; the largest real decks are tens of megabytes.
inline constexpr std::uint64_t kMaxInputBytes = 1ull << 30;
// Nesting of records in a legacy presentation stream; real files nest fewer than 20 deep.
inline constexpr int kMaxRecordDepth = 64;
// Children of one record container; stops quadratic walks over hostile flat containers.
inline constexpr std::size_t kMaxRecordsPerContainer = 1'000'000;
// Records in one parsed record tree (a document, slide or drawing); bounds the memory that a
// stream of tiny records can make the reader allocate (a record costs far more than 8 bytes).
inline constexpr std::size_t kMaxRecordsPerTree = 2'000'000;
// Entries of the persist directory (one per persisted object).
inline constexpr std::size_t kMaxPersistEntries = 1'000'000;
// Edits followed in the user-edit chain; a cycle is caught separately.
inline constexpr int kMaxUserEdits = 10'000;
// Slides in one presentation.
inline constexpr std::size_t kMaxSlides = 10'000;
// Decompressed size of one package part (ZIP bombs).
inline constexpr std::uint64_t kMaxPartBytes = 256ull << 20;
// Decompressed size of all parts read from one package.
inline constexpr std::uint64_t kMaxPackageBytes = 1ull << 30;
// Entries of one ZIP archive.
inline constexpr std::uint64_t kMaxZipEntries = 100'000;
// XML element nesting accepted by tree walks.
inline constexpr int kMaxXmlDepth = 256;
// Pixels of one slide canvas or thumbnail (about 5800 x 5800, 128 MiB; four workers draw at
// once, in a 32-bit process). PowerPoint's largest page, 56 x 56 in, is 4032 x 4032 points.
inline constexpr std::uint64_t kMaxCanvasPixels = 32ull << 20;
// Pixels of one picture before it is decoded.
inline constexpr std::uint64_t kMaxPicturePixels = 100ull << 20;
// Canvas a Mac picture is drawn on: a thumbnail never needs more.
inline constexpr std::uint64_t kMaxPictCanvasPixels = 4ull << 20;
// Drawing operations of one Mac picture, and how many times over they may paint its canvas.
inline constexpr std::size_t kMaxPictureDrawOps = 50'000;
inline constexpr double kMaxPictRepaints = 200;
// Nesting of groups in a drawing.
inline constexpr int kMaxGroupDepth = 64;
// Text laid out for one text frame, in bytes; a full frame of small print holds about 10000
// characters, and laying out megabytes of damaged text takes minutes. The rest is not drawn.
inline constexpr std::size_t kMaxDrawnTextBytes = 64u << 10;
// Text laid out again, in bytes per frame layout, to find where runs of tabs break; a real
// frame needs a few kilobytes, and each try lays a whole paragraph out.
inline constexpr std::size_t kMaxTabBreakRelayoutBytes = 64u << 10;
// Longest paragraph whose runs of tabs are broken at the margin (a paragraph is laid out again
// for each try).
inline constexpr std::size_t kMaxTabBreakParagraphBytes = 4u << 10;
// Shapes drawn from one metafile picture; real ones have a few thousand, and each is drawn.
inline constexpr std::size_t kMaxMetafileShapes = 20'000;
// Decompressed metafile pictures kept for one legacy deck (a deflated picture of a few kilobytes
// gives up to 64 MB); the sample decks keep at most 5 MB. Four workers drawing them share the
// process's memory, so the bound stays well under it.
inline constexpr std::uint64_t kMaxDeckMetafileBytes = 64ull << 20;
// Font names whose fontconfig match is remembered; hostile decks can name any number of faces.
inline constexpr std::size_t kMaxFontNames = 4096;
// Commands of one custom geometry; real freeforms have a few thousand.
inline constexpr std::size_t kMaxPathCommands = 1'000'000;
// Cells of one table; real tables have at most a few hundred.
inline constexpr std::size_t kMaxTableCells = 100'000;
// Data points read from one chart's caches (all series together); real charts have at most a
// few thousand, and each point becomes shapes to draw. Points beyond it are not drawn.
inline constexpr std::size_t kMaxChartPoints = 50'000;
// Length of a path or other single text read from a document, in characters.
inline constexpr std::size_t kMaxTextLength = 16u << 20;

}  // namespace corvasse::limits
