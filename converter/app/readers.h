#pragma once
// What the run object's jobs use of the presentation library, in one place.
#include <memory>
#include <string>
#include <vector>

#include "present/ole2/compound_file.h"
#include "present/opc/package.h"
#include "present/ppt/slideshow.h"
#include "present/pptx/slideshow.h"

namespace corvasse {

// Part names of the package's core documents (transitional or strict relationship type).
std::vector<std::string> corePartsOf(const opc::Package& package);
// The package presentation reader must parse the presentation part: FormatError otherwise.
void validatePresentationPart(const opc::Package& package);
// The legacy presentation reader must accept the document: its failure otherwise.
void validateLegacyPresentation(const ole2::CompoundFile& file);

// Loads a legacy presentation from the input file (read whole into memory).
std::shared_ptr<const ppt::SlideShow> loadLegacyPresentation(const std::string& inputFile);
// Opens a package's presentation part by the input file's absolute path.
std::unique_ptr<pptx::XSLFSlideShow> openPresentationPart(const std::string& inputFile);

// Opens the input file as the sections' input stream do: IoError when it cannot be opened.
void checkInputOpens(const std::string& inputFile);

}  // namespace corvasse
