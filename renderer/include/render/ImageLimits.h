// The largest image a host's window may show and a render server renders by default: one table,
// so that what a window may show, a server may render.
#pragma once

#include <cstdint>
#include <string>

namespace render {

struct ImageLimits {
  int maxWidth = 7680;
  int maxHeight = 4320;
  std::int64_t maxPixels = 3840LL * 2160;
};

inline constexpr ImageLimits kDefaultImageLimits{};

// Empty when `width` x `height` is within `limits`, else what is wrong.
inline std::string ImageSizeError(long long width, long long height, const ImageLimits& limits = kDefaultImageLimits) {
  if (width < 1 || width > limits.maxWidth)
    return "width " + std::to_string(width) + " is outside 1 to " + std::to_string(limits.maxWidth);
  if (height < 1 || height > limits.maxHeight)
    return "height " + std::to_string(height) + " is outside 1 to " + std::to_string(limits.maxHeight);
  if (width * height > limits.maxPixels)
    return std::to_string(width) + "x" + std::to_string(height) + " is more than " +
           std::to_string(limits.maxPixels) + " pixels";
  return {};
}

}  // namespace render
