// OBJ scenes: geometry and MTL materials read with tinyobjloader, and a camera framing them.
#include <tiny_obj_loader.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <cmath>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "Math.h"
#include "ObjLines.h"
#include "render/CameraControl.h"
#include "render/Renderer.h"

namespace render {
namespace {

float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : v; }

Vec3 FromObj(const tinyobj::real_t* v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Emission wins; a specular colour at least as strong as the diffuse one (and not faint) makes
// a glossy surface; anything else is diffuse. Exporters write Ks 0.5 beside every diffuse
// colour, hence the comparison rather than a bare threshold.
Material FromMtl(const tinyobj::material_t& m) {
  Material out;
  Vec3 kd = FromObj(m.diffuse), ks = FromObj(m.specular), ke = FromObj(m.emission);
  out.albedo = {Clamp01(kd.x), Clamp01(kd.y), Clamp01(kd.z)};
  if (MaxComponent(ke) > 0.0f || !IsFinite(ke)) {
    out.kind = Material::Kind::Emissive;
    out.emission = ke;
  } else if (MaxComponent(ks) >= 0.25f && MaxComponent(ks) >= MaxComponent(kd)) {
    out.kind = Material::Kind::Glossy;
    out.albedo = {Clamp01(ks.x), Clamp01(ks.y), Clamp01(ks.z)};
    // Pr when given; else the Phong exponent's equivalent lobe width, alpha = sqrt(2 / (Ns + 2)).
    float r = m.roughness > 0 ? static_cast<float>(m.roughness)
                              : std::sqrt(std::sqrt(2.0f / (std::max(0.0f, static_cast<float>(m.shininess)) + 2.0f)));
    out.roughness = std::isfinite(r) ? std::clamp(r, 0.02f, 1.0f) : r;
  }
  return out;
}

// Reads material libraries only from regular files in the OBJ's own folder (or below it): a
// scene file from elsewhere must not make us read other files of the machine, nor hang on a
// device or a pipe. A library refused or missing leaves its materials at the default; the first
// refusal and the colours clamped in each library read are kept for the warnings.
class FolderMaterialReader : public tinyobj::MaterialReader {
 public:
  explicit FolderMaterialReader(std::filesystem::path folder) : folder_(std::move(folder)) {}
  bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                  std::map<std::string, int>* byName, std::string* warn, std::string* err) override {
    const std::filesystem::path relative(name);
    bool outside = false;
    for (const auto& part : relative) outside = outside || part == "..";
    std::error_code ec;
    const std::filesystem::path file = folder_ / relative;
    const char* why = relative.is_absolute() ? "an absolute path"
                      : outside                ? "it leads out of the scene's folder"
                      : relative.empty() || !std::filesystem::is_regular_file(file, ec)
                          ? "no such file beside the scene"
                          : nullptr;
    if (why) {
      if (refused++ == 0) firstRefused = "material library '" + name + "' refused: " + why;
      if (firstRefusedName.empty()) firstRefusedName = name;
      if (warn) *warn += "material library " + name + " is not a file beside the scene\n";
      return false;
    }
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    if (const LineFinding clamped = ColoursOutOfRange(text.str()); clamped.count > 0)
      warnings.push_back(DescribeFinding(file.string(), clamped, "a colour outside 0 to 1 clamped into it"));
    std::istringstream library(text.str());
    tinyobj::LoadMtl(byName, materials, &library, warn, err);
    return true;
  }

  int refused = 0;
  std::string firstRefused;
  std::string firstRefusedName;
  std::vector<std::string> warnings;  // of the libraries read

 private:
  std::filesystem::path folder_;
};

}  // namespace

std::optional<Scene> LoadObjScene(const std::string& path, std::string& error) {
  std::vector<std::string> warnings;
  return LoadObjScene(path, error, warnings);
}

std::optional<Scene> LoadObjScene(const std::string& path, std::string& error, std::vector<std::string>& warnings) {
  warnings.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "cannot read " + path + ": not a file";
    return std::nullopt;
  }
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  // The parser reads a coordinate it cannot read as 0: a scene would render quietly wrong.
  if (const LineFinding bad = NonFiniteVertices(text.str()); bad.count > 0) {
    error = DescribeFinding(path, bad, "a vertex coordinate that is not a finite number ('" + bad.firstText +
                                           "'): the scene is refused");
    return std::nullopt;
  }
  std::istringstream in(text.str());
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, parseError;
  FolderMaterialReader libraries(std::filesystem::path(path).parent_path());
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &parseError, &in, &libraries, true, false)) {
    error = path + ": " + (parseError.empty() ? "not a readable OBJ file" : parseError);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return std::nullopt;
  }
  if (libraries.refused > 0) {
    LineFinding refused{MaterialLibraryLine(text.str(), libraries.firstRefusedName), libraries.refused, {}};
    warnings.push_back(DescribeFinding(path, refused, libraries.firstRefused + "; its materials are the default"));
  }
  warnings.insert(warnings.end(), libraries.warnings.begin(), libraries.warnings.end());
  const std::size_t vertexCount = attrib.vertices.size() / 3;

  Scene scene;
  for (const auto& m : materials) scene.materials.push_back(FromMtl(m));
  const auto fallback = static_cast<std::uint32_t>(scene.materials.size());
  scene.materials.push_back(Material{});  // faces without a material

  // One mesh per material, each with only the vertices its faces use.
  std::unordered_map<std::uint32_t, std::size_t> meshOf;
  std::vector<std::unordered_map<int, std::uint32_t>> remap;
  Vec3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  Vec3 hi = -lo;
  for (const auto& shape : shapes) {
    const auto& mesh = shape.mesh;
    std::size_t offset = 0;
    for (std::size_t face = 0; face < mesh.num_face_vertices.size(); ++face) {
      const std::size_t n = mesh.num_face_vertices[face];
      if (offset + n > mesh.indices.size()) {
        error = path + ": face " + std::to_string(face) + " runs past the index list";
        return std::nullopt;
      }
      if (n != 3) {  // points and lines carry no surface
        offset += n;
        continue;
      }
      int id = face < mesh.material_ids.size() ? mesh.material_ids[face] : -1;
      auto material = id >= 0 && static_cast<std::size_t>(id) < materials.size()
                          ? static_cast<std::uint32_t>(id) : fallback;
      auto [it, fresh] = meshOf.try_emplace(material, scene.meshes.size());
      if (fresh) {
        scene.meshes.emplace_back().material = material;
        remap.emplace_back();
      }
      Mesh& out = scene.meshes[it->second];
      auto& local = remap[it->second];
      for (std::size_t k = 0; k < 3; ++k) {
        int v = mesh.indices[offset + k].vertex_index;
        if (v < 0 || static_cast<std::size_t>(v) >= vertexCount) {
          error = path + ": face " + std::to_string(face) + " names a vertex that does not exist";
          return std::nullopt;
        }
        auto [slot, added] = local.try_emplace(v, static_cast<std::uint32_t>(out.positions.size()));
        if (added) {
          Vec3 p = FromObj(&attrib.vertices[3 * static_cast<std::size_t>(v)]);
          out.positions.push_back(p);
          lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
          hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        out.indices.push_back(slot->second);
      }
      offset += n;
    }
  }
  if (scene.meshes.empty()) {
    error = path + ": no triangles";
    return std::nullopt;
  }
  scene.camera = FramedFromFront(lo, hi, scene.camera.fovYDegrees);
  if (std::string problem = ValidateScene(scene); !problem.empty()) {
    error = path + ": " + problem;
    return std::nullopt;
  }
  return scene;
}

}  // namespace render
