// The entry and the run object's life.
#include "app/extractor.h"

#include "app/arguments.h"
#include "platform/platform.h"
#include "present/base/errors.h"

namespace corvasse {

namespace {
// The run object that main made; it lives until the process ends, as its workers use it.
std::unique_ptr<PowerPointExtractor>& currentRun() {
    static std::unique_ptr<PowerPointExtractor> run;
    return run;
}

// Passes when the path names an existing entry (a folder too) that the process may read.
bool inputCheck(const std::string& inputFile) {
    if (platform::exists(inputFile) && platform::canRead(inputFile)) return true;
    platform::printErr("was not able to read slideshow at " + platform::absolutePath(inputFile));
    return false;
}
}  // namespace

PowerPointExtractor::PowerPointExtractor() = default;

PowerPointExtractor::~PowerPointExtractor() { joinWorkers(); }

void PowerPointExtractor::awaitWorkers() {
    if (currentRun()) currentRun()->joinWorkers();
}

void PowerPointExtractor::main(const std::vector<std::string>& args) {
    currentRun() = std::make_unique<PowerPointExtractor>();
    PowerPointExtractor& extractor = *currentRun();
    if (args.size() < 3) {
        platform::printOut("Please provide 2 arguments");
        return;
    }
    const std::string inputPath = unescapePath(args[1]);
    const std::string outputPath = unescapePath(args[2]);
    const std::string& command = args[0];
    // The input file object: the path as a file-path object holds it.
    const std::string inputFile = platform::normalize(inputPath);

    if (equalsIgnoreCase(command, "info")) {
        platform::printOut("creating info file");
        if (!inputCheck(inputFile)) return;
        extractor.writeInfoFileToDisk(inputFile, outputPath);
        platform::printOut("done");
    } else if (equalsIgnoreCase(command, "videos")) {
        if (!inputCheck(inputFile)) return;
        platform::printOut("done");
    } else if (equalsIgnoreCase(command, "thumbs")) {
        if (!inputCheck(inputFile)) return;
        extractor.createThumbs(inputFile, outputPath);
        platform::printOut("done");
    } else {
        platform::printOut("The command " + command + " is unsupported");
    }
}

}  // namespace corvasse
