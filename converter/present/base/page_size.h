#pragma once
#include <cstdint>

namespace corvasse {

// A presentation's page size in points (1/72 inch).
struct PageSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

}  // namespace corvasse
