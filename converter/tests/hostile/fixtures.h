#pragma once
// Hostile inputs, each built from a sound deck by the tests' builders and then damaged in one
// way. Every function returns the whole file.
#include <cstdint>
#include <string>

namespace corvasse::test::hostile {

// Sound decks: two slides of text (legacy), three slides with notes and a picture (package).
std::string legacyDeck();
std::string packageDeck();

// The first `length` bytes.
std::string truncated(const std::string& file, std::size_t length);

// ---- legacy binary presentations ---------------------------------------------------------
std::string legacyRecordBeyondParent();    // the DocumentAtom claims more than its container holds
std::string legacySlideBeyondStream();     // a persist offset past the end of the stream
std::string legacyPersistCountBeyondRecord();  // a persist directory entry claims 4095 offsets
std::string legacyEditCycle();             // the user edit's previous edit is itself
std::string legacyMasterCycle();           // a title master whose master is itself
std::string legacySectorLoop();            // the presentation stream's sector chain loops
std::string legacyDirectoryLoop();         // the directory's sector chain points at itself
std::string legacyMiniChainLoop();         // a small stream's mini-sector chain loops
std::string legacyHugePage();              // a page of 20000 x 20000 points
std::string legacyNegativePage();          // a page of -720 x 540 points
std::string legacyNestedGroups(int depth);  // groups inside groups on the first slide
std::string legacyManySlides(int count);
std::string legacyMetafilesClaimHugeSizes();  // 24 EMF pictures of a few bytes, each declaring 64 MB
std::string legacyMetafileBomb();           // 24 EMF pictures of 64 KB, each inflating to 64 MB

// ---- packages ------------------------------------------------------------------------------
std::string packageZipBomb();              // a slide that inflates beyond the part limit
std::string packageLyingSize();            // a slide whose declared size is far below its data
std::string packageBombDeclaredSmall();    // a 1 GiB slide that declares 4 KB
std::string packageBillionLaughs();        // nested entities in a slide and its notes
std::string packageExternalEntity(const std::string& secretPath);  // a SYSTEM entity in the notes
std::string packageHugePage();             // sldSz of 20000 x 20000 points
std::string packageWidePage();             // 20000 x 1 points: a small canvas, a huge thumbnail
std::string packageHugeJpeg();             // a JPEG that claims 60000 x 60000 pixels
std::string packageWmfHugeRecord();        // a WMF whose header claims a 2 GB largest record
std::string packageTargetOutside();        // a slide relationship that climbs out of the package
std::string packageExternalSlide();        // a slide relationship with TargetMode External
std::string packageRelationshipLoop();     // a slide whose layout is the slide itself
std::string packageLayoutLoop();           // a layout whose master is the layout itself
std::string packageNestedGroups(int depth);
std::string packageDeepXml(int depth);     // elements nested without end inside a text body
std::string packageManySlides(int count);  // slide-id entries beyond the slide limit

}  // namespace corvasse::test::hostile
