// Information job: the information file and its three sections (slide identifiers, speaker
// notes, linked videos). Each section opens and parses the input by itself.
#include <cstdint>

#include "app/arguments.h"
#include "app/extractor.h"
#include "app/json.h"
#include "app/readers.h"
#include "platform/platform.h"
#include "present/base/errors.h"

namespace corvasse {

namespace {

bool isKind(const std::string& kind, const char* wanted) { return equalsIgnoreCase(kind, wanted); }

// Java's split at line feeds drops the empty pieces at the end; joining again leaves the text
// without its trailing line feeds.
std::string withoutTrailingLineFeeds(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string joinLines(const std::vector<std::string>& pieces) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += '\n';
        out += pieces[i];
    }
    return out;
}

}  // namespace

void PowerPointExtractor::writeInfoFileToDisk(const std::string& inputFile, const std::string& outputPath) {
    // A bare file name lies in the working folder.
    const std::string folder = platform::parentOf(inputFile).value_or(".");
    if (!platform::isDirectory(folder)) {
        platform::printOut("Not a directory!");
        return;
    }
    const std::string infoPath =
        outputPath.empty() ? platform::join(platform::absolutePath(folder), platform::fileName(inputFile) + ".info")
                           : platform::normalize(outputPath);
    const std::string absoluteInfoPath = platform::absolutePath(infoPath);
    platform::printOut("info file path is " + absoluteInfoPath);
    if (platform::exists(infoPath)) platform::deleteEntry(infoPath);

    try {
        auto out = platform::createTextFile(infoPath);
        out->write("1");
        out->newLine();
        out->write(std::to_string(platform::lastModifiedMillis(inputFile)));
        out->newLine();
        out->write(std::to_string(platform::fileSize(inputFile)));
        out->newLine();

        const std::string kind = detectFileType(inputFile);
        std::vector<std::string> ids;
        try {
            ids = getSlideIds(inputFile, kind);
        } catch (const std::exception& e) {
            if (isSevere(e)) throw;
            platform::printErr("Could not get slide ids: " + describe(e));
            ids.clear();
        }
        out->write(std::to_string(static_cast<std::int32_t>(ids.size())));
        out->newLine();
        for (const auto& id : ids) {
            out->write(id);
            out->newLine();
        }
        fetchNotes(inputFile, kind, *out);
        getLinkedObjects(inputFile, kind, *out);
        out->close();
    } catch (const std::exception& e) {
        if (isSevere(e)) throw;
        platform::printErrLines(trace(e));
        platform::printErr("Could not write to file " + absoluteInfoPath);
    }
}

std::vector<std::string> PowerPointExtractor::getSlideIds(const std::string& inputFile, const std::string& kind) {
    checkInputOpens(inputFile);
    std::vector<std::string> list;
    if (isKind(kind, ".ppt")) {
        auto show = loadLegacyPresentation(inputFile);
        for (const auto& slide : show->getSlides()) {
            // Subtraction wraps in 32 bits, as the identifiers are stored.
            auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(slide.sheetNumber()) - 255u);
            list.push_back(std::to_string(value));
        }
    } else if (isKind(kind, ".pptx")) {
        auto presentation = openPresentationPart(inputFile);
        for (const auto& entry : presentation->getSlideReferences())
            list.push_back(std::to_string(static_cast<std::int64_t>(static_cast<std::uint64_t>(entry.id) - 255u)));
    } else {
        platform::printErr("no valid slideshow");
    }
    return list;
}

void PowerPointExtractor::fetchNotes(const std::string& inputFile, const std::string& kind,
                                     platform::TextFileWriter& out) {
    try {
        std::vector<std::pair<std::string, std::string>> notes;
        if (isKind(kind, ".ppt")) {
            auto show = loadLegacyPresentation(inputFile);
            const auto& slides = show->getSlides();
            for (std::size_t i = 0; i < slides.size(); ++i) {
                const auto* sheet = slides[i].getNotesSheet();
                if (!sheet) continue;
                const auto* runs = sheet->getTextRuns();
                if (!runs || runs->empty()) continue;
                // The last run of the sheet wins, as each run replaces the one before.
                notes.emplace_back(std::to_string(i), withoutTrailingLineFeeds(runs->back().getText()));
            }
        } else if (isKind(kind, ".pptx")) {
            auto presentation = openPresentationPart(inputFile);
            const auto entries = presentation->getSlideReferences();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                auto paragraphs = presentation->notesParagraphs(entries[i]);
                if (!paragraphs) continue;
                notes.emplace_back(std::to_string(i), joinLines(*paragraphs));
            }
        } else {
            return;
        }
        // Written in one piece, so a failure above leaves no partial object.
        out.write(jsonObject(notes));
    } catch (const std::exception& e) {
        if (isSevere(e)) throw;
        platform::printErr("Could not write to file ");
        platform::printErrLines(trace(e));
    }
}

void PowerPointExtractor::getLinkedObjects(const std::string& inputFile, const std::string& kind,
                                           platform::TextFileWriter& out) {
    // An input that cannot be opened fails before the section starts.
    checkInputOpens(inputFile);
    try {
        out.write("<videos>");
        out.newLine();
        if (isKind(kind, ".ppt")) {
            auto show = loadLegacyPresentation(inputFile);
            for (const auto& slide : show->getSlides()) {
                for (const auto* shape : slide.getShapes()) {
                    // A shape whose path cannot be found is passed over silently.
                    try {
                        if (!shape->isMovieShape()) continue;
                        auto path = shape->getMoviePath();
                        if (!path) continue;
                        out.write(*path);
                        out.newLine();
                    } catch (const std::exception& e) {
                        if (isSevere(e)) throw;
                    }
                }
            }
        } else if (isKind(kind, ".pptx")) {
            // The package is opened and its presentation part parsed; packages list no videos.
            auto presentation = openPresentationPart(inputFile);
            (void)presentation->getSlideReferences();
        }
        out.write("</videos>");
        out.newLine();
    } catch (const std::exception& e) {
        if (isSevere(e)) throw;
        platform::printOut("Could not write to file ");
        platform::printErrLines(trace(e));
    }
}

}  // namespace corvasse
