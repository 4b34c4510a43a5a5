// Helpers shared by the engine's own sources, not part of its public face.
#pragma once

#include <cstdint>
#include <vector>

namespace render {

// Beyond this, areas and squared distances leave the range of a float and the image would
// silently come out black: the bound of every scene and camera coordinate.
inline constexpr float kMaxCoordinate = 1e15f;

// 8-bit sRGB codes of linear values (clamped to [0, 1]), the same bytes on every machine.
std::vector<std::uint8_t> EncodeRgb8(const std::vector<float>& linear);

}  // namespace render
