// What a job costs the server's memory, estimated from its declared scene and its image size
// before anything of the scene is received.
#pragma once

#include <cstdint>
#include <string>

namespace korrender {

// The counts a job declares for its scene.
struct SceneCounts {
  std::int64_t meshes = 0;
  std::int64_t vertices = 0;
  std::int64_t indices = 0;
  std::int64_t materials = 0;
  std::int64_t bytes = 0;  // its serialization
};

struct JobCost {
  std::int64_t scene = 0;      // the scene as the server holds it (kept while held, after the job)
  std::int64_t receiving = 0;  // the scene's bytes and their parse, while it is received and converted
  std::int64_t renderer = 0;   // the renderer's triangles and acceleration structure, its own images
  std::int64_t images = 0;     // the job's image, the update waiting and the one being written
  std::int64_t Total() const { return scene + receiving + renderer + images; }
  // "1234 MiB (scene 300, receiving 600, renderer 300, images 34)"
  std::string Describe() const;
};

// `sceneHeld`: the server holds the scene already, which costs the job nothing more.
// `keepsWireBytes`: ranks in other processes take the scene's bytes, which are then held too.
JobCost EstimateJobCost(const SceneCounts& scene, std::int64_t pixels, bool sceneHeld, bool keepsWireBytes);

// The images' part alone, for a view change to another size.
std::int64_t ImagesCost(std::int64_t pixels);

// "12 MiB", rounded up.
std::string MiB(std::int64_t bytes);

}  // namespace korrender
