// Thumbnail job: set-up, result collection and the thumbnail file.
#include "app/extractor.h"
#include "present/base/errors.h"

namespace corvasse {

void PowerPointExtractor::createThumbs(const std::string&, const std::string&) { throw IllegalState("not built yet"); }
void PowerPointExtractor::finalTIFConvertStep() {}
void PowerPointExtractor::joinWorkers() {}
void FirstRangeSetter::setResult(const std::vector<ImageRef>&) {}
void SecondRangeSetter::setResult(const std::vector<ImageRef>&) {}
void ThirdRangeSetter::setResult(const std::vector<ImageRef>&) {}
void FourthRangeSetter::setResult(const std::vector<ImageRef>&) {}

}  // namespace corvasse
