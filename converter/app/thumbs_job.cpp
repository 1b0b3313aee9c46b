// Thumbnail job: set-up, result collection and the thumbnail file.
#include <limits>

#include "app/arguments.h"
#include "app/extractor.h"
#include "app/slide_sources.h"
#include "platform/platform.h"
#include "present/base/errors.h"
#include "present/base/limits.h"
#include "tiff/tif_convert.h"

namespace corvasse {

// Each stage feeds the next: the path must be stored before createWorkers hands it to the workers,
// and prepareResults must set the range marks before the workers are built from them. An ordinary
// failure in any stage is printed and swallowed, so the caller sees a normal return; a severe one
// is passed on.
void PowerPointExtractor::createThumbs(const std::string& inputFile, const std::string& outputPath) {
    thumbFilePath = outputPath;
    try {
        const std::string kind = detectFileType(inputFile);
        slides::Loaded loaded;
        if (equalsIgnoreCase(kind, ".ppt")) loaded = slides::loadLegacy(inputFile);
        else if (equalsIgnoreCase(kind, ".pptx")) loaded = slides::loadPackage(inputFile);
        // Any other kind loads nothing and keeps numSlides at zero.
        if (loaded.slideCount > limits::kMaxSlides)
            throw LimitExceeded("presentation of " + std::to_string(loaded.slideCount) + " slides is over the limit of " +
                                std::to_string(limits::kMaxSlides));
        // The limit check above comes first, so that the narrowing to 32 bits is applied only to
        // an accepted count.
        prepareResults(std::int32_t(loaded.slideCount));
        createWorkers(inputFile, kind, loaded);
        startWorkers();
    } catch (const std::exception& e) {
        if (isSevere(e)) throw;
        platform::printErr("Could not write thumbs");
        platform::printErrLines(trace(e));
    }
}

// Sizes the result list with one null entry per slide and derives the marks that cut it into four
// ranges. Both divisions round down: 10 slides give halfWay 5 and quarterWay 2.
void PowerPointExtractor::prepareResults(std::int32_t slideCount) {
    numSlides = slideCount;
    image.assign(std::size_t(numSlides), nullptr);
    halfWay = numSlides / 2;
    quarterWay = halfWay / 2;
}

// The four half-open ranges cover every slide once, and the rounding remainders fall to the second
// and fourth. With 10 slides they are 0-2, 2-5, 5-7 and 7-10; with one slide the first three are
// empty and the fourth is 0-1. The range setters below repeat these bounds, so change both
// together.
void PowerPointExtractor::createWorkers(const std::string& inputFile, const std::string& kind,
                                        const slides::Loaded& loaded) {
    auto make = [&](std::int32_t from, std::int32_t to, ResultSetter& callback) {
        auto worker = std::make_unique<ThreadWithResult>(inputFile, from, to, loaded.pageSize, kind, loaded.pptSlides,
                                                         loaded.pptxSlides, thumbFilePath);
        worker->setResultSetter(callback);
        return worker;
    };
    thread = make(0, quarterWay, setter);
    thread2 = make(quarterWay, halfWay, setter2);
    thread3 = make(halfWay, halfWay + quarterWay, setter3);
    thread4 = make(halfWay + quarterWay, numSlides, setter4);
}

void PowerPointExtractor::startWorkers() {
    // Every value that the workers and the callbacks read is written by now.
    thread->start();
    thread2->start();
    thread3->start();
    thread4->start();
}

void PowerPointExtractor::joinWorkers() {
    // A pointer is still null when createThumbs failed before building that worker, hence the
    // test.
    for (auto* worker : {&thread, &thread2, &thread3, &thread4})
        if (*worker) (*worker)->join();
}

void PowerPointExtractor::updateImage(ImageRef img, std::int32_t position) {
    if (position < 0 || std::size_t(position) >= image.size())
        throw IndexOutOfRange("thumbnail position " + std::to_string(position) + " of " + std::to_string(image.size()));
    // No lock is taken here: the ranges are disjoint, so two deliveries never write the same
    // element.
    image[std::size_t(position)] = std::move(img);
}

// Returns false for the first three deliveries and true for the fourth, with doneThreads resting
// at 3. The lock also makes the images stored by the earlier deliveries visible to the one that
// goes on to write the file.
bool PowerPointExtractor::countDelivery() {
    std::lock_guard<std::mutex> lock(completionLock);
    if (doneThreads == 3) return true;
    doneThreads = doneThreads + 1;
    return false;
}

void PowerPointExtractor::deliver(const std::vector<ImageRef>& images, std::int32_t from, std::int32_t to) {
    // The bounds come from the run object; a shorter array ends the copy uncounted.
    for (std::int32_t i = from; i < to; ++i) {
        const auto k = std::size_t(i - from);
        if (k >= images.size())
            throw IndexOutOfRange("delivered thumbnail " + std::to_string(k) + " of " + std::to_string(images.size()));
        updateImage(images[k], i);
    }
    // Counting comes after the copy, so the conversion starts only once all four ranges are in
    // place. An empty range copies nothing but still counts, which short presentations rely on.
    if (countDelivery()) finalTIFConvertStep();
}

void FirstRangeSetter::setResult(const std::vector<ImageRef>& images) { owner_.deliver(images, 0, owner_.quarterWay); }
void SecondRangeSetter::setResult(const std::vector<ImageRef>& images) {
    owner_.deliver(images, owner_.quarterWay, owner_.halfWay);
}
void ThirdRangeSetter::setResult(const std::vector<ImageRef>& images) {
    owner_.deliver(images, owner_.halfWay, owner_.halfWay + owner_.quarterWay);
}
void FourthRangeSetter::setResult(const std::vector<ImageRef>& images) {
    owner_.deliver(images, owner_.halfWay + owner_.quarterWay, owner_.numSlides);
}

// Runs inside the fourth delivery, so its ordinary failures are reported here and do not travel
// back through setResult.
void PowerPointExtractor::finalTIFConvertStep() {
    try {
        tiff::TIFConvert::convert(image, thumbFilePath, tiff::TIFConvert::DEFAULT_DPI,
                                  tiff::TIFConvert::COMPRESSION_NONE, tiff::TIFConvert::DEFAULT_COMPRESSION_QUALITY);
    } catch (const std::exception& e) {
        if (isSevere(e)) throw;
        platform::printErr("Could not write to file ");
        platform::printErrLines(trace(e));
    }
}

}  // namespace corvasse
