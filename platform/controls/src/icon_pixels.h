// The program icon's images, compiled in as pixels made from its PNG files at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace sondrix::platform {

struct IconPixels {
    int side;
    // side × side premultiplied 0xAARRGGBB pixels (QImage::Format_ARGB32_Premultiplied), rows
    // from the top.
    const std::uint32_t *argb;
};

// Every size of the icon, the smallest first.
extern const IconPixels kIconPixels[];
extern const std::size_t kIconPixelCount;

}  // namespace sondrix::platform
