// Information job: the information file and its sections.
#include "app/extractor.h"
#include "platform/platform.h"
#include "present/base/errors.h"

namespace corvasse {

void PowerPointExtractor::writeInfoFileToDisk(const std::string&, const std::string&) {}
std::vector<std::string> PowerPointExtractor::getSlideIds(const std::string&, const std::string&) { return {}; }
void PowerPointExtractor::fetchNotes(const std::string&, const std::string&, platform::TextFileWriter&) {}
void PowerPointExtractor::getLinkedObjects(const std::string&, const std::string&, platform::TextFileWriter&) {}

}  // namespace corvasse
