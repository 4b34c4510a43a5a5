// Coarse previews: the engine's own pass at a smaller size, its view put back after.
#include "render/CoarsePreview.h"

#include <algorithm>
#include <string>

namespace render {
namespace {

// The time a full-resolution pass may take for the picture to follow a drag at the display's
// rate (60 images a second).
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

}  // namespace

Image RenderCoarsePreview(Engine& engine, const Camera& camera, int width, int height, int level) {
  std::string error;
  Image coarse;
  if (engine.SetView(camera, std::max(1, width >> level), std::max(1, height >> level), error)) {
    coarse = engine.NewImage();
    engine.RenderPass(coarse);
  }
  engine.SetView(camera, width, height, error);
  return coarse;
}

int NextPreviewLevel(int level, double previewMs, int sharers) {
  const double fullMs = previewMs * static_cast<double>(1 << (2 * level)) / std::max(1, sharers);
  const double nextMs = previewMs * 4.0;
  return fullMs <= kFrameBudgetMs || nextMs > fullMs / 4.0 ? 0 : level - 1;
}

}  // namespace render
