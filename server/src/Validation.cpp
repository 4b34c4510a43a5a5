// Job and scene checks of the render server.
#include "Validation.h"

#include <cmath>

#include "Wire.h"
#include "render/Renderer.h"

namespace korrender {
namespace {

// NaN fails every ordered comparison, so a bare range test such as `v > max` lets it through; the
// checks below ask this first.
bool Finite(float v) { return std::isfinite(v); }

// The bound is inclusive on both sides of zero: with a bound of 10, -10 passes and 10.5 does not.
bool Within(const wire::Vec3& v, float bound) {
  return Finite(v.x()) && Finite(v.y()) && Finite(v.z()) && std::fabs(v.x()) <= bound &&
         std::fabs(v.y()) <= bound && std::fabs(v.z()) <= bound;
}

// Both ends belong to the range, so an albedo of exactly 0 or 1 passes; one bad component fails
// the whole vector.
bool InRange(const wire::Vec3& v, float lo, float hi) {
  auto in = [&](float c) { return Finite(c) && c >= lo && c <= hi; };
  return in(v.x()) && in(v.y()) && in(v.z());
}

std::string Num(std::int64_t v) { return std::to_string(v); }

}  // namespace

std::string ValidateView(const wire::Camera& c, std::uint32_t width, std::uint32_t height, const Limits& l) {
  // Widened before multiplying: in 32 bits 65536 x 65536 would wrap to 0 and slip under the pixel
  // limit.
  const std::int64_t w = width, h = height;
  if (w < 1 || h < 1) return "resolution " + Num(w) + "x" + Num(h) + " is empty";
  // Each side is tested before the product is formed. A picture can keep to both side limits and
  // still have too many pixels.
  if (w > l.maxWidth || h > l.maxHeight || w * h > l.maxPixels) {
    return "resolution " + Num(w) + "x" + Num(h) + " exceeds the server's limit of " + Num(l.maxWidth) + "x" +
           Num(l.maxHeight) + " and " + Num(l.maxPixels) + " pixels";
  }
  if (!Within(c.eye(), l.maxCoordinate) || !Within(c.target(), l.maxCoordinate) || !Within(c.up(), l.maxCoordinate)) {
    return "camera coordinates not finite or beyond " + std::to_string(l.maxCoordinate);
  }
  // Only the three vectors are bounded here; projection, angles and distances are left to
  // CameraError. A projection number FromWire does not know reaches it as a value it refuses.
  return render::CameraError(FromWire(c));
}

std::string ValidateJobSettings(const wire::OpenJob& job, const Limits& l) {
  if (job.target_samples() < 1 || job.target_samples() > static_cast<std::uint32_t>(l.maxSamples)) {
    return "target samples " + Num(job.target_samples()) + " outside 1.." + Num(l.maxSamples);
  }
  // An enum field can arrive holding a number the schema does not name, so each is checked before
  // anything switches on it.
  if (!wire::HardwareMode_IsValid(job.hardware())) return "unknown hardware mode";
  if (!wire::UpdateMode_IsValid(job.update_mode())) return "unknown update mode";
  if (!wire::ImageEncoding_IsValid(job.image_encoding())) return "unknown image encoding";
  return ValidateView(job.camera(), job.width(), job.height(), l);
}

std::string ValidateWireScene(const wire::Scene& scene, const Limits& l) {
  if (scene.meshes_size() > l.maxMeshes) {
    return Num(scene.meshes_size()) + " meshes exceed the server's limit of " + Num(l.maxMeshes);
  }
  if (scene.materials_size() < 1) return "the scene has no materials";
  if (scene.materials_size() > l.maxMaterials) {
    return Num(scene.materials_size()) + " materials exceed the server's limit of " + Num(l.maxMaterials);
  }
  // Totals run over the whole scene, as the limits do: with a limit of 1000 vertices, two meshes
  // of 600 are refused at the second.
  std::int64_t vertices = 0, indices = 0, triangles = 0;
  for (int i = 0; i < scene.meshes_size(); ++i) {
    const wire::Mesh& m = scene.meshes(i);
    const std::string name = "mesh " + Num(i);
    // FromWire would drop a leftover value without a word: 7 floats would become 2 vertices.
    if (m.positions_size() % 3 != 0) return name + ": positions are not whole x, y, z triples";
    if (m.indices_size() % 3 != 0) return name + ": index count " + Num(m.indices_size()) + " is not a multiple of 3";
    vertices += m.positions_size() / 3;
    indices += m.indices_size();
    // Tested before this mesh's values are walked, so a scene over the limit costs no scan of the
    // mesh that broke it.
    if (vertices > l.maxVertices) return "vertex count exceeds the server's limit of " + Num(l.maxVertices);
    if (indices > l.maxIndices) return "index count exceeds the server's limit of " + Num(l.maxIndices);
    // Materials are numbered from 0: with 3 of them, 2 is the last valid number.
    if (m.material() >= static_cast<std::uint32_t>(scene.materials_size())) {
      return name + ": material " + Num(m.material()) + " does not exist (" + Num(scene.materials_size()) +
             " materials)";
    }
    for (float p : m.positions()) {
      if (!Finite(p) || std::fabs(p) > l.maxCoordinate) {
        return name + ": a position is not finite or beyond " + std::to_string(l.maxCoordinate);
      }
    }
    // Indices count within their own mesh, not across the scene: 12 floats are 4 vertices, so 3 is
    // valid and 4 is refused. A mesh without positions can have no indices.
    const std::uint32_t count = static_cast<std::uint32_t>(m.positions_size() / 3);
    for (int k = 0; k < m.indices_size(); ++k) {
      if (m.indices(k) >= count) {
        return name + ": index " + Num(k) + " is " + Num(m.indices(k)) + ", beyond its " + Num(count) + " vertices";
      }
    }
    triangles += m.indices_size() / 3;
  }
  // A mesh without indices is allowed; only the scene as a whole must have a triangle.
  if (triangles == 0) return "the scene has no triangles";
  for (int i = 0; i < scene.materials_size(); ++i) {
    const wire::Material& m = scene.materials(i);
    const std::string name = "material " + Num(i);
    // FromWire casts the kind straight to the renderer's enum, so an unknown number has to be
    // stopped here.
    if (!wire::Material::Kind_IsValid(m.kind())) return name + ": unknown kind";
    if (!InRange(m.albedo(), 0.0f, 1.0f)) return name + ": albedo outside [0, 1]";
    if (!InRange(m.emission(), 0.0f, l.maxEmission)) {
      return name + ": emission outside [0, " + std::to_string(l.maxEmission) + "]";
    }
    // Zero is excluded while one is allowed, unlike the closed ranges above.
    if (!Finite(m.roughness()) || m.roughness() <= 0.0f || m.roughness() > 1.0f) {
      return name + ": roughness outside (0, 1]";
    }
  }
  return {};
}

std::string ValidateDeclaration(const wire::SceneDeclaration& d, const Limits& l, std::int64_t maxSceneBytes) {
  // Compared as unsigned: a declared value above the signed 64-bit range would turn negative if
  // cast the other way and pass.
  auto beyond = [](const char* what, std::uint64_t value, std::int64_t limit) {
    return value > static_cast<std::uint64_t>(limit)
               ? "the scene's declared " + std::string(what) + " (" + std::to_string(value) +
                     ") exceed the server's limit of " + Num(limit)
               : std::string();
  };
  // All five messages are built first; the earliest in this order that is not empty is returned.
  for (const std::string& why :
       {beyond("meshes", d.meshes(), l.maxMeshes), beyond("vertices", d.vertices(), l.maxVertices),
        beyond("indices", d.indices(), l.maxIndices), beyond("materials", d.materials(), l.maxMaterials),
        beyond("bytes", d.bytes(), maxSceneBytes)}) {
    if (!why.empty()) return why;
  }
  if (d.materials() < 1) return "the scene has no materials";
  // Three indices make one triangle. A declared count such as 4 passes here, and ValidateWireScene
  // refuses the mesh itself.
  if (d.indices() < 3) return "the scene has no triangles";
  if (d.bytes() < 1) return "the scene's declared size is 0 bytes";
  // The digest travels as 32 raw bytes, as Sha256 returns it, not as 64 hex digits.
  if (d.digest().size() != 32) return "the scene's digest is not a SHA-256 digest (32 bytes)";
  return {};
}

std::string DeclarationMismatch(const wire::SceneDeclaration& d, const wire::SceneDeclaration& a) {
  std::string differs;
  // Collects every count that differs rather than stopping at the first, for example "11 meshes
  // (declared 12), 90 vertices (declared 96)".
  auto compare = [&](const char* what, std::uint64_t declared, std::uint64_t actual) {
    if (declared == actual) return;
    differs += (differs.empty() ? "" : ", ") + std::to_string(actual) + " " + what + " (declared " +
               std::to_string(declared) + ")";
  };
  compare("meshes", d.meshes(), a.meshes());
  compare("vertices", d.vertices(), a.vertices());
  compare("indices", d.indices(), a.indices());
  compare("materials", d.materials(), a.materials());
  compare("bytes", d.bytes(), a.bytes());
  if (!differs.empty()) return "the scene differs from its declaration: " + differs;
  // Reached only when all counts agree, since a differing count already explains a differing
  // digest.
  if (d.digest() != a.digest()) return "the scene differs from its declaration: its SHA-256 digest";
  return {};
}

}  // namespace korrender
