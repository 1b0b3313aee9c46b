#pragma once
#include <memory>
#include <vector>

namespace corvasse::image {
class Image;
}

namespace corvasse {

// A thumbnail image shared between the worker that made it and the run object's result array.
using ImageRef = std::shared_ptr<const image::Image>;

// Receives a worker's thumbnails, in slide order.
class ResultSetter {
public:
    virtual ~ResultSetter() = default;
    virtual void setResult(const std::vector<ImageRef>& images) = 0;
};

}  // namespace corvasse
