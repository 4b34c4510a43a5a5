// A job's scene as the client sends it: the declaration the job opens with, and the bytes that
// follow in chunks once the server asks for them (it does not when it holds the scene).
#pragma once

#include "korrender.pb.h"
#include "render/Renderer.h"

#include <cstddef>
#include <string>

namespace korrender {

struct SceneUpload {
  wire::SceneDeclaration declaration;
  std::string bytes;  // the scene's deterministic serialization
  // The requests that carry the bytes, at most `chunkBytes` each: how many, and the one at `index`.
  std::size_t ChunkCount(std::size_t chunkBytes) const;
  wire::JobRequest Chunk(std::size_t index, std::size_t chunkBytes) const;
};

SceneUpload MakeSceneUpload(const render::Scene& scene);

}  // namespace korrender
