// The factors below were measured on korrender itself (resident memory's peak, VmHWM, read from
// /proc/PID/status before and after one job) with scenes of one large mesh: the engine's form
// and the wire's grow with the vertices and indices, the renderer with the triangles (its own
// copy of each one's corners, edges and normal, and the acceleration structure's nodes and
// build), the images with the pixels. Each is rounded up; what a job allocates besides them
// (threads, small buffers) is in the per-job constant. Measured so, one job of the largest scene
// the default limits admit (20 M vertices, 60 M indices, 4096 meshes and materials) at
// 3840x2160 peaked at 4825 MiB, against an estimate of 5618 MiB once its scene was converted
// (6.8 GiB while it was received); two of 200 000 vertices at 1280x720 at 209 MiB against 254 reserved.
#include "JobCost.h"

namespace korrender {
namespace {

// The engine's scene: a 3-float position a vertex, a 32-bit index, a mesh's and a material's
// own bookkeeping.
constexpr std::int64_t kHeldPerVertex = 12;
constexpr std::int64_t kHeldPerIndex = 4;
constexpr std::int64_t kHeldPerMesh = 96;
constexpr std::int64_t kHeldPerMaterial = 48;
// The parsed wire scene beside the received bytes: the same floats and indices, the index lists
// grown by doubling while parsed.
constexpr std::int64_t kParsedPerVertex = 12;
constexpr std::int64_t kParsedPerIndex = 8;
constexpr std::int64_t kParsedPerMesh = 160;
constexpr std::int64_t kParsedPerMaterial = 96;
// The renderer's triangles and acceleration structure, per triangle.
constexpr std::int64_t kRendererPerTriangle = 240;
// The renderer's scratch and image, 12 bytes a pixel each.
constexpr std::int64_t kRendererPerPixel = 24;
// The pass loop's image, the update waiting and the one being written with its encoding: sums
// of 12 bytes a pixel.
constexpr std::int64_t kImagesPerPixel = 48;
constexpr std::int64_t kPerJob = 16 << 20;

}  // namespace

std::string MiB(std::int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

std::string JobCost::Describe() const {
  auto m = [](std::int64_t b) { return std::to_string((b + (1 << 20) - 1) >> 20); };
  return MiB(Total()) + " (scene " + m(scene) + ", receiving it " + m(receiving) + ", renderer " + m(renderer) +
         ", images " + m(images) + ")";
}

std::int64_t ImagesCost(std::int64_t pixels) { return pixels * (kRendererPerPixel + kImagesPerPixel); }

JobCost EstimateJobCost(const SceneCounts& s, std::int64_t pixels, bool sceneHeld, bool keepsWireBytes) {
  JobCost cost;
  if (!sceneHeld) {
    cost.scene = s.vertices * kHeldPerVertex + s.indices * kHeldPerIndex + s.meshes * kHeldPerMesh +
                 s.materials * kHeldPerMaterial + (keepsWireBytes ? s.bytes : 0);
    cost.receiving = (keepsWireBytes ? 0 : s.bytes) + s.vertices * kParsedPerVertex + s.indices * kParsedPerIndex +
                     s.meshes * kParsedPerMesh + s.materials * kParsedPerMaterial;
  }
  cost.renderer = kPerJob + s.indices / 3 * kRendererPerTriangle;
  cost.images = ImagesCost(pixels);
  return cost;
}

}  // namespace korrender
