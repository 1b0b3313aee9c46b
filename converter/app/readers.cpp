/*
 * Opens input files with the presentation library, either to check that a reader accepts them or
 * to hand back the loaded presentation. Failures reach the caller as exceptions, since nothing is
 * caught here.
 */
#include "app/readers.h"

#include <cstdio>

#include "platform/platform.h"
#include "present/base/errors.h"
#include "present/base/limits.h"

namespace corvasse {

std::vector<std::string> corePartsOf(const opc::Package& package) {
    std::vector<std::string> parts;
    for (const auto& rel : package.coreDocumentRelationships()) parts.push_back(rel.targetPart);
    return parts;
}

void validatePresentationPart(const opc::Package& package) {
    // Opening parses the presentation part; the package is shared, never written.
    auto shared = std::shared_ptr<const opc::Package>(&package, [](const opc::Package*) {});
    // The pointer does not own the package, so it must not outlive this call. The opened show is
    // dropped at once; only an exception from parsing matters.
    pptx::XSLFSlideShow::open(shared);
}

void validateLegacyPresentation(const ole2::CompoundFile& file) { ppt::SlideShow::load(file); }

std::shared_ptr<const ppt::SlideShow> loadLegacyPresentation(const std::string& inputFile) {
    auto file = ole2::CompoundFile::open(platform::readFile(inputFile, limits::kMaxInputBytes));
    return ppt::SlideShow::load(*file);
}

std::unique_ptr<pptx::XSLFSlideShow> openPresentationPart(const std::string& inputFile) {
    return pptx::XSLFSlideShow::open(opc::Package::open(platform::absolutePath(inputFile)));
}

void checkInputOpens(const std::string& inputFile) {
    // Tested first because fopen in read mode can succeed on a directory on some platforms.
    if (platform::isDirectory(inputFile)) throw IoError(inputFile + " (Is a directory)");
    std::string native = platform::toNative(inputFile);
    std::FILE* f = std::fopen(native.c_str(), "rb");
    if (!f) throw IoError(inputFile + " (cannot be opened)");
    std::fclose(f);
}

}  // namespace corvasse
