// Upper bounds of the encoded messages, from the protocol's field layout: a tag byte for each
// field, a length of at most 5 bytes for each nested message or packed list, floats of 4 bytes
// and varints of the values' size.
#include "MessageFit.h"

#include <algorithm>

namespace korrender {

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kTagAndLength = 1 + 5;

std::int64_t VarintBytes(std::int64_t value) {
  std::int64_t bytes = 1;
  for (; value >= 0x80; value >>= 7) ++bytes;
  return bytes;
}

// A mesh in the scene, its position and index lists and its material.
std::int64_t MeshOverhead(const Limits& l) {
  return 3 * kTagAndLength + 1 + VarintBytes(std::max(0, l.maxMaterials - 1));
}

// A material: its kind, two Vec3 of three floats each, and the roughness.
constexpr std::int64_t kMaterialBytes = kTagAndLength + 2 + 2 * (kTagAndLength + 3 * 5) + 5;

// A chunk's request and chunk wrappers: well under this.
constexpr std::int64_t kChunkWrapperBytes = 64;
constexpr std::int64_t kLargestChunk = 4 * kMiB;

std::string Mib(std::int64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB"; }

}  // namespace

std::int64_t LargestSceneBytes(const Limits& l) {
  const std::int64_t largestIndex = std::max<std::int64_t>(0, l.maxVertices - 1);
  return std::int64_t{l.maxMeshes} * MeshOverhead(l) + l.maxVertices * 12 +
         l.maxIndices * VarintBytes(largestIndex) + std::int64_t{l.maxMaterials} * kMaterialBytes;
}

std::int64_t SceneChunkBytes(const Options& o) {
  return std::min(kLargestChunk, std::int64_t{o.maxMessageMb} * kMiB - kChunkWrapperBytes);
}

std::string LimitsBeyondMessages(const Options& o) {
  if (o.maxMessageMb > kMaxMessageMb) {
    return "korrender: --max-message-mb " + std::to_string(o.maxMessageMb) + " is beyond what one message can carry (" +
           std::to_string(kMaxMessageMb) + " MiB, below protobuf's 2 GiB)";
  }
  if (o.limits.maxPixels > kMaxPixels) {
    return "korrender: --max-pixels " + std::to_string(o.limits.maxPixels) + ": an image update of that many pixels "
           "(12 bytes each) would not fit one message; at most " + std::to_string(kMaxPixels) + " (2^27)";
  }
  if (const std::int64_t scene = LargestSceneBytes(o.limits); scene > kMaxSceneBytes) {
    return "korrender: the scene limits (--max-meshes, --max-vertices, --max-indices, --max-materials) admit a scene "
           "of up to " + Mib(scene) + ", beyond the 2 GiB protobuf reads as one message once its chunks arrived: "
           "lower the limits";
  }
  return {};
}

}  // namespace korrender
