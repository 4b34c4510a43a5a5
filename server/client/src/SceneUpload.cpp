// The declaration and the chunks of a job's scene.
#include "SceneUpload.h"

#include "Wire.h"

#include <algorithm>

namespace korrender {

SceneUpload MakeSceneUpload(const render::Scene& scene) {
  SceneUpload upload;
  {
    wire::Scene onWire;
    ToWire(scene, onWire);
    upload.bytes = SceneBytes(onWire);
    upload.declaration = DeclareScene(onWire, upload.bytes);
  }
  return upload;
}

std::size_t SceneUpload::ChunkCount(std::size_t chunkBytes) const {
  // Rounds up: 10 bytes in chunks of 4 make 3, and no bytes make none.
  chunkBytes = std::max<std::size_t>(chunkBytes, 1);
  return (bytes.size() + chunkBytes - 1) / chunkBytes;
}

wire::JobRequest SceneUpload::Chunk(std::size_t index, std::size_t chunkBytes) const {
  chunkBytes = std::max<std::size_t>(chunkBytes, 1);
  wire::JobRequest request;
  // Of those 10 bytes, index 2 starts at 8 and carries 2. An index past the end gives empty data,
  // where substr would throw.
  const std::size_t begin = std::min(bytes.size(), index * chunkBytes);
  request.mutable_scene_chunk()->set_data(bytes.substr(begin, chunkBytes));
  return request;
}

}  // namespace korrender
