// Document-kind detection.
#include "app/extractor.h"
#include "platform/platform.h"
#include "present/base/errors.h"

namespace corvasse {

std::string PowerPointExtractor::detectFileType(const std::string&) { return ""; }

}  // namespace corvasse
