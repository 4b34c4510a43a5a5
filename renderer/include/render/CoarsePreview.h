// Coarse previews after a change of view: one pass at each side divided by 2^level, coarsest
// first, shown scaled up until a full-resolution pass fits a display frame. They count no pass
// and enter no image.
#pragma once

#include "render/Renderer.h"

namespace render {

// The first preview's level after a change: each side divided by 8.
inline constexpr int kCoarsestPreviewLevel = 3;

// One pass of `engine`'s view of `camera` at `width` x `height` with each side divided by
// 2^level (at least 1), the engine left on its full view; an image of no pass when the engine
// was stopped meanwhile or cannot take the coarse size.
Image RenderCoarsePreview(Engine& engine, const Camera& camera, int width, int height, int level);

// The level of the next preview after one at `level` that took `previewMs`: 0 (no more) once a
// full-resolution pass is expected to fit the display's frame budget (60 images a second). When
// a pass is shared by `sharers` alike (ranks) and the preview made by one of them alone, also 0
// once the next preview would cost more than a quarter of a pass, as the finest does unshared.
int NextPreviewLevel(int level, double previewMs, int sharers = 1);

}  // namespace render
