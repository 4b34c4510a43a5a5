// Fuzzes the glTF loader with files as a stranger could hand them over: a .gltf or .glb, and a
// buffer file beside it. A loaded scene is sound; a refused one says why, naming the file.
//
// Input: the first byte's lowest bit chooses .glb (1) or .gltf (0), the rest is the file; past
// the first kBufferMark, what follows is the buffer file b.bin in the same folder.
#include "FuzzSupport.h"

#include "render/Renderer.h"
#include "render/SceneFile.h"

#include <filesystem>
#include <fstream>
#include <string_view>

using namespace vrttc_fuzz;

namespace {

constexpr std::string_view kBufferMark = "\n--b.bin--\n";
const char* const kBufferName = "b.bin";

void Write(const std::filesystem::path& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) Fail("cannot write " + path.string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // One folder for the whole run; what an input left there is removed first, so that no input
  // reads another's files.
  const std::filesystem::path folder = PrivateFolder();
  std::error_code ec;
  for (const char* name : {"scene.gltf", "scene.glb", kBufferName}) std::filesystem::remove(folder / name, ec);

  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t mark = bytes.find(kBufferMark);
  const std::filesystem::path scenePath = folder / ((data[0] & 1) ? "scene.glb" : "scene.gltf");
  Write(scenePath, bytes.substr(0, mark));
  if (mark != std::string_view::npos) Write(folder / kBufferName, bytes.substr(mark + kBufferMark.size()));

  const std::string path = scenePath.string();
  std::string error;
  std::vector<std::string> warnings;
  const std::optional<render::Scene> scene = render::LoadSceneFile(path, error, warnings);
  if (scene) {
    Check(error.empty(), "a scene loaded with an error");
    Check(render::ValidateScene(*scene).empty(),
          [&] { return "a loaded scene is unsound: " + render::ValidateScene(*scene); });
    for (const std::string& warning : warnings)
      Check(warning.rfind(path + ": ", 0) == 0, [&] { return "a warning that does not name the file: " + warning; });
  } else {
    Check(error.find(path) != std::string::npos, [&] { return "a refusal that does not name the file: " + error; });
  }
  return 0;
}
