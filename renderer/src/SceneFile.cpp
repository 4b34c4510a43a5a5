// The loader of a scene file, chosen by its extension.
#include "render/SceneFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace render {

// Picks the loader by the path's extension alone, without looking at the content; this overload
// forwards to the other and drops the warnings.
std::optional<Scene> LoadSceneFile(const std::string& path, std::string& error) {
  std::vector<std::string> warnings;
  return LoadSceneFile(path, error, warnings);
}

std::optional<Scene> LoadSceneFile(const std::string& path, std::string& error, std::vector<std::string>& warnings) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Lower-casing lets ".OBJ" match ".obj". The unsigned char parameter matters, because
  // std::tolower is undefined for negative values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".obj") return LoadObjScene(path, error, warnings);
  if (extension == ".gltf" || extension == ".glb") return LoadGltfScene(path, error, warnings);
  error = path + ": not a scene file (.obj, .gltf or .glb)";
  return std::nullopt;
}

}  // namespace render
