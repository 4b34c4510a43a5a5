// The built-in scene and the soundness checks every scene passes before it is rendered.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "Internal.h"
#include "Math.h"
#include "render/Renderer.h"

namespace render {
namespace {

// Builds triangle meshes from quads, blocks and a sphere, puts them together into a furnished
// room, and checks scenes for values out of range. The Add helpers append to the mesh they are
// given, offsetting their indices by the vertices already there, so one mesh can hold several
// shapes. BuiltInScene gives each material one such mesh. ValidateScene returns the first problem
// it finds as text, and LoadObjScene refuses a scene for which that text is not empty.
Mesh MeshOf(std::uint32_t material) {
  Mesh mesh;
  mesh.material = material;
  return mesh;
}

void AddQuad(Mesh& mesh, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
  auto base = static_cast<std::uint32_t>(mesh.positions.size());
  mesh.positions.insert(mesh.positions.end(), {a, b, c, d});
  // Splits along the a-c diagonal, so the corners must be given in order around the edge. With 4
  // vertices already in the mesh the indices are 4, 5, 6 and 4, 6, 7.
  mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// A box standing on y = bottom, turned by `turn` radians about its vertical axis.
void AddBlock(Mesh& mesh, Vec3 centre, Vec3 half, float turn, float bottom) {
  float s = std::sin(turn), c = std::cos(turn);
  auto corner = [&](float dx, float dy, float dz) {
    float x = dx * half.x, z = dz * half.z;
    // Height comes from `bottom` and half.y alone: dy of -1 lands on bottom and +1 on bottom + 2 *
    // half.y, so half.y of 0.6 gives a block 1.2 tall.
    return Vec3{centre.x + c * x - s * z, bottom + (dy + 1) * half.y, centre.z + s * x + c * z};
  };
  std::array<Vec3, 8> p{};
  // Bit 0 of the index picks the x side, bit 1 the y side and bit 2 the z side: p[5] is +x, -y,
  // +z. The quads below rely on this numbering.
  for (int i = 0; i < 8; ++i) p[i] = corner(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f);
  AddQuad(mesh, p[0], p[1], p[3], p[2]);  // back
  AddQuad(mesh, p[4], p[6], p[7], p[5]);  // front
  AddQuad(mesh, p[0], p[2], p[6], p[4]);  // left
  AddQuad(mesh, p[1], p[5], p[7], p[3]);  // right
  AddQuad(mesh, p[2], p[3], p[7], p[6]);  // top
  AddQuad(mesh, p[0], p[4], p[5], p[1]);  // bottom
}

// A subdivided icosahedron pushed onto the sphere.
void AddSphere(Mesh& mesh, Vec3 centre, float radius, int subdivisions) {
  // The golden ratio places the 12 corners of an icosahedron; each level splits every face in
  // four, so 4 levels turn its 20 faces into 20 * 256 = 5120 triangles.
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<Vec3> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                         {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  std::vector<std::uint32_t> f = {0, 11, 5, 0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                                  4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9,  4, 3,  4,  2, 3, 2, 6, 3,
                                  6, 8, 3, 8,  9, 4, 9,  5, 2, 4, 11, 6, 2, 10, 8,  6, 7, 9, 8, 1};
  for (auto& p : v) p = Normalize(p);
  for (int level = 0; level < subdivisions; ++level) {
    // Neighbouring triangles share an edge but walk it in opposite directions; the ordered key
    // gives both the same midpoint instead of a duplicate vertex.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> middle;
    auto mid = [&](std::uint32_t a, std::uint32_t b) {
      std::pair<std::uint32_t, std::uint32_t> key{std::min(a, b), std::max(a, b)};
      // The index is taken from v.size() before the push, so it is the slot the new midpoint will
      // fill.
      auto [it, fresh] = middle.try_emplace(key, static_cast<std::uint32_t>(v.size()));
      if (fresh) v.push_back(Normalize(v[a] + v[b]));
      return it->second;
    };
    std::vector<std::uint32_t> next;
    for (std::size_t i = 0; i < f.size(); i += 3) {
      std::uint32_t a = f[i], b = f[i + 1], c = f[i + 2];
      std::uint32_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      // Three corner triangles and the middle one, each wound the same way as a, b, c.
      next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    f = std::move(next);
  }
  auto base = static_cast<std::uint32_t>(mesh.positions.size());
  for (const auto& p : v) mesh.positions.push_back(centre + p * radius);
  for (auto i : f) mesh.indices.push_back(base + i);
}

std::string Where(std::size_t mesh, const char* what) {
  return "mesh " + std::to_string(mesh) + ": " + what;
}

bool InUnit(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// Beyond this, light powers leave the range of a float and the image would silently come out
// black (coordinates have kMaxCoordinate).
constexpr float kMaxEmission = 1e6f;

bool InRange(Vec3 p, float limit) {
  return IsFinite(p) && std::fabs(p.x) <= limit && std::fabs(p.y) <= limit && std::fabs(p.z) <= limit;
}

}  // namespace

Scene BuiltInScene() {
  Scene scene;
  // The values index scene.materials, so the resize below must match their number.
  enum : std::uint32_t { kWhite, kRed, kGreen, kLight, kGlossy, kBlue };
  scene.materials.resize(6);
  scene.materials[kWhite].albedo = {0.73f, 0.71f, 0.68f};
  scene.materials[kRed].albedo = {0.63f, 0.07f, 0.05f};
  scene.materials[kGreen].albedo = {0.12f, 0.45f, 0.09f};
  scene.materials[kLight] = {Material::Kind::Emissive, {0, 0, 0}, {8.5f, 6.8f, 4.5f}, 1.0f};
  scene.materials[kGlossy] = {Material::Kind::Glossy, {0.95f, 0.78f, 0.45f}, {}, 0.4f};
  scene.materials[kBlue].albedo = {0.15f, 0.25f, 0.6f};

  // The room: x in [-1.6, 1.6], y in [0, 2], z in [-1.5, 4]; the camera stands inside it.
  const float x0 = -1.6f, x1 = 1.6f, y0 = 0.0f, y1 = 2.0f, z0 = -1.5f, z1 = 4.0f;
  Mesh white = MeshOf(kWhite), red = MeshOf(kRed), green = MeshOf(kGreen);
  AddQuad(white, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1});  // floor
  AddQuad(white, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0});  // ceiling
  AddQuad(white, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0});  // back wall
  AddQuad(white, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});  // wall behind the camera
  AddQuad(red, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0});
  AddQuad(green, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1});
  AddBlock(white, {-0.55f, 0, -0.55f}, {0.3f, 0.6f, 0.3f}, 0.35f, y0);  // the tall block

  Mesh light = MeshOf(kLight);
  // Just below the ceiling: in the same plane a ray would meet both at equal distance.
  const float ly = y1 - 0.002f;
  // A broad, moderate lamp rather than a small, glaring one: caustics off the sphere stay soft.
  AddQuad(light, {-0.6f, ly, -0.95f}, {0.6f, ly, -0.95f}, {0.6f, ly, 0.4f}, {-0.6f, ly, 0.4f});

  Mesh glossy = MeshOf(kGlossy);
  // The centre's height equals the radius, so the sphere rests on the floor at y = 0.
  AddSphere(glossy, {0.6f, 0.42f, 0.05f}, 0.42f, 4);

  Mesh blue = MeshOf(kBlue);
  AddBlock(blue, {0.05f, 0, 0.75f}, {0.22f, 0.14f, 0.22f}, -0.4f, y0);  // the low block

  scene.meshes = {std::move(white), std::move(red), std::move(green), std::move(light),
                  std::move(glossy), std::move(blue)};
  scene.camera = {{0.0f, 1.0f, 3.6f}, {0.0f, 0.8f, 0.0f}, {0, 1, 0}, 50.0f};
  return scene;
}

std::string ValidateScene(const Scene& scene) {
  for (std::size_t m = 0; m < scene.materials.size(); ++m) {
    const Material& mat = scene.materials[m];
    std::string at = "material " + std::to_string(m) + ": ";
    if (mat.kind != Material::Kind::Diffuse && mat.kind != Material::Kind::Glossy &&
        mat.kind != Material::Kind::Emissive)
      return at + "unknown kind";
    if (!InUnit(mat.albedo.x) || !InUnit(mat.albedo.y) || !InUnit(mat.albedo.z))
      return at + "albedo outside [0, 1]";
    // Checked whatever the kind, so even a diffuse material must carry an emission within range.
    if (!InRange(mat.emission, kMaxEmission) || mat.emission.x < 0 || mat.emission.y < 0 || mat.emission.z < 0)
      return at + "emission negative, not finite or above 1e6";
    if (!std::isfinite(mat.roughness) || mat.roughness <= 0.0f || mat.roughness > 1.0f)
      return at + "roughness outside (0, 1]";
  }
  std::size_t triangles = 0;
  for (std::size_t m = 0; m < scene.meshes.size(); ++m) {
    const Mesh& mesh = scene.meshes[m];
    if (mesh.material >= scene.materials.size()) return Where(m, "material index out of range");
    if (mesh.indices.size() % 3 != 0) return Where(m, "index count is not a multiple of three");
    for (const Vec3& p : mesh.positions)
      if (!InRange(p, kMaxCoordinate)) return Where(m, "position not finite or beyond 1e15");
    // Past this loop each index names a position in its own mesh, and the multiple of three above
    // makes them whole triangles.
    for (std::uint32_t i : mesh.indices)
      if (i >= mesh.positions.size()) return Where(m, "vertex index out of range");
    triangles += mesh.indices.size() / 3;
  }
  // Counted over all meshes, so an empty mesh passes beside a full one.
  if (triangles == 0) return "the scene has no triangles";
  // Keeps three times the count within 32 bits: the limit is 4294967295 / 3 = 1431655765
  // triangles.
  if (triangles > std::numeric_limits<std::uint32_t>::max() / 3) return "the scene has too many triangles";
  return CameraError(scene.camera);
}

}  // namespace render
