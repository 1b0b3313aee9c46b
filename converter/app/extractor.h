#pragma once
// The run object: one per converter run, made by the entry before the arguments are looked at.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/result_setter.h"
#include "app/thread_with_result.h"

namespace corvasse::platform {
class TextFileWriter;
}

namespace corvasse {

namespace slides {
struct Loaded;
}

class PowerPointExtractor;

// The four result callbacks, one per slide range, in range order.
class FirstRangeSetter final : public ResultSetter {
public:
    explicit FirstRangeSetter(PowerPointExtractor& owner) : owner_(owner) {}
    void setResult(const std::vector<ImageRef>& images) override;
private:
    PowerPointExtractor& owner_;
};
class SecondRangeSetter final : public ResultSetter {
public:
    explicit SecondRangeSetter(PowerPointExtractor& owner) : owner_(owner) {}
    void setResult(const std::vector<ImageRef>& images) override;
private:
    PowerPointExtractor& owner_;
};
class ThirdRangeSetter final : public ResultSetter {
public:
    explicit ThirdRangeSetter(PowerPointExtractor& owner) : owner_(owner) {}
    void setResult(const std::vector<ImageRef>& images) override;
private:
    PowerPointExtractor& owner_;
};
class FourthRangeSetter final : public ResultSetter {
public:
    explicit FourthRangeSetter(PowerPointExtractor& owner) : owner_(owner) {}
    void setResult(const std::vector<ImageRef>& images) override;
private:
    PowerPointExtractor& owner_;
};

class PowerPointExtractor {
public:
    PowerPointExtractor();
    virtual ~PowerPointExtractor();
    PowerPointExtractor(const PowerPointExtractor&) = delete;
    PowerPointExtractor& operator=(const PowerPointExtractor&) = delete;

    // Thumbnail job: detects, loads, starts the four workers and returns at once.
    virtual void createThumbs(const std::string& inputFile, const std::string& outputPath);
    // Writes the speaker-notes object of the information file.
    virtual void fetchNotes(const std::string& inputFile, const std::string& kind, platform::TextFileWriter& out);
    // Writes the thumbnail file from the collected thumbnails (the fourth delivery calls it).
    virtual void finalTIFConvertStep();
    // Writes the video section of the information file.
    virtual void getLinkedObjects(const std::string& inputFile, const std::string& kind, platform::TextFileWriter& out);
    // The slide identifiers minus 255, as decimal texts, in presentation order.
    virtual std::vector<std::string> getSlideIds(const std::string& inputFile, const std::string& kind);
    // Information job.
    virtual void writeInfoFileToDisk(const std::string& inputFile, const std::string& outputPath);

    // The entry: takes the arguments after the program's name (UTF-8).
    static void main(const std::vector<std::string>& args);

    // Waits until every worker of the run that main made has ended; the process ends only then.
    static void awaitWorkers();
    // Waits for this run object's workers.
    void joinWorkers();

    // The four callbacks, in range order.
    FirstRangeSetter setter{*this};
    SecondRangeSetter setter2{*this};
    ThirdRangeSetter setter3{*this};
    FourthRangeSetter setter4{*this};

    // Document kind of the input: ".ppt", ".pptx" or "" (visible for tests).
    std::string detectFileTypeForTest(const std::string& inputFile) { return detectFileType(inputFile); }

private:
    friend class FirstRangeSetter;
    friend class SecondRangeSetter;
    friend class ThirdRangeSetter;
    friend class FourthRangeSetter;
    friend struct ThumbsJobProbe;  // tests drive the job's steps one by one

    std::string detectFileType(const std::string& inputFile);
    void updateImage(ImageRef image, std::int32_t position);
    // The completion step of a delivery; true for the fourth.
    bool countDelivery();
    void deliver(const std::vector<ImageRef>& images, std::int32_t from, std::int32_t to);
    // The steps of createThumbs after loading: the result array and range bounds, the four
    // workers bound to their callbacks, and their starts.
    void prepareResults(std::int32_t slideCount);
    void createWorkers(const std::string& inputFile, const std::string& kind, const slides::Loaded& loaded);
    void startWorkers();

    std::vector<ImageRef> image;
    std::string thumbFilePath;
    std::int32_t doneThreads = 0;
    std::int32_t numSlides = 0;
    std::int32_t halfWay = 0;
    std::int32_t quarterWay = 0;
    std::unique_ptr<ThreadWithResult> thread, thread2, thread3, thread4;
    std::mutex completionLock;
};

}  // namespace corvasse
