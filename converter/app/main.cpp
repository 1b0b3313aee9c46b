#include <vector>
#include <string>

#include "app/extractor.h"
#include "platform/platform.h"
#include "present/base/errors.h"

int main(int argc, char** argv) {
    corvasse::platform::initLocale();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(corvasse::platform::fromNative(argv[i]));
    int status = 0;
    try {
        corvasse::PowerPointExtractor::main(args);
    } catch (const std::exception& e) {
        // A failure that reached the entry ends the run with its description and trace.
        corvasse::platform::printErrLines("Exception in thread \"main\" " + corvasse::trace(e));
        status = 1;
    }
    corvasse::PowerPointExtractor::awaitWorkers();
    return status;
}
