#pragma once
// A slide-range worker: renders slides [startSlide, endSlide) to palette thumbnails on its own
// thread and hands them to its result callback.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/result_setter.h"
#include "present/base/page_size.h"

namespace corvasse::ppt {
class Slide;
}
namespace corvasse::pptx {
class XSLFSlide;
}

namespace corvasse {

// Slide lists share ownership of the loaded presentation that their slides belong to.
using PptSlideList = std::shared_ptr<const std::vector<ppt::Slide>>;
using PptxSlideList = std::shared_ptr<const std::vector<pptx::XSLFSlide>>;

class ThreadWithResult {
public:
    ThreadWithResult(std::string slideShow, std::int32_t startSlide, std::int32_t endSlide,
                     std::shared_ptr<const PageSize> pgsize, std::string fileType, PptSlideList pptSlides,
                     PptxSlideList pptxSlides, std::string thumbFilePath);
    ~ThreadWithResult();
    ThreadWithResult(const ThreadWithResult&) = delete;
    ThreadWithResult& operator=(const ThreadWithResult&) = delete;

    void setResultSetter(ResultSetter& setter);
    // Starts the thread; a thread that cannot be created is a severe failure.
    void start();
    // Waits for the thread if it was started.
    void join();
    // The thread's body.
    void run();

    std::int32_t firstSlide() const { return startSlide; }
    std::int32_t endSlideExclusive() const { return endSlide; }

private:
    std::string slideShow;
    ResultSetter* setter = nullptr;
    std::int32_t startSlide;
    std::int32_t endSlide;
    std::shared_ptr<const PageSize> pgsize;
    std::string fileType;
    PptSlideList pptSlides;
    PptxSlideList pptxSlides;
    std::string thumbFilePath;
    std::thread thread_;
};

}  // namespace corvasse
