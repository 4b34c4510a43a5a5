// glTF 2.0 scenes (.gltf with its buffers, .glb) read with tinygltf: triangle meshes placed by
// their nodes, metallic-roughness materials mapped onto ours, and the file's first camera.
#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>

#include "Math.h"
#include "render/CameraControl.h"
#include "render/SceneFile.h"

namespace render {
namespace {

// Embedded data is decoded in memory at once; past this a file should keep it in a buffer file.
constexpr std::size_t kMaxDataUriBytes = std::size_t{64} << 20;
// Nodes nested deeper than this are refused (no real scene needs them; each level is a
// matrix product for every vertex below it).
constexpr int kMaxNodeDepth = 64;
// Instancing can multiply a small file's vertices without bound: the scene's vertices over all
// node instances stop here.
constexpr std::size_t kMaxInstancedVertices = std::size_t{1} << 27;
constexpr std::size_t kMaxAccessorElements = std::size_t{3} << 27;  // as many indices
// Required extensions whose absence changes nothing for us: we read no textures.
const std::set<std::string> kSupportedRequired = {"KHR_materials_emissive_strength", "KHR_texture_transform",
                                                  "KHR_texture_basisu", "EXT_texture_webp"};

using Matrix = std::array<double, 16>;  // column-major, as glTF writes it
constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The product a * b, which applies b first: a node's world matrix is its parent's times its own.
// Column c, row r is stored at c * 4 + r.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix c{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
      c[col * 4 + row] = sum;
    }
  return c;
}

// Use w = 1 for points and w = 0 for directions, which the translation in m[12..14] must not move.
// The bottom row is not used, so there is no perspective division.
std::array<double, 3> Apply(const Matrix& m, double x, double y, double z, double w) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12] * w, m[1] * x + m[5] * y + m[9] * z + m[13] * w,
          m[2] * x + m[6] * y + m[10] * z + m[14] * w};
}

// True for an empty list, so a node that leaves out part of its transform passes.
bool AllFinite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The node's own transform: its matrix, or translation * rotation * scale.
Matrix LocalMatrix(const tinygltf::Node& node) {
  // A full matrix takes precedence; the separate parts are then not read.
  if (node.matrix.size() == 16) {
    Matrix m{};
    std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
    return m;
  }
  Matrix m = kIdentity;
  if (node.rotation.size() == 4) {
    const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
    // The quaternion is stored as x, y, z, w and expected to be of unit length. Each line here is
    // a column of the matrix. A quarter turn about z (z = w = 0.7071) makes the first column (0,
    // 1, 0), so the x axis turns to y.
    m = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
         0,                       0,                       0,                       1};
  }
  // Scales the columns, not the rows, so that scaling happens before the rotation. The translation
  // is written afterwards, into the last column, and stays unscaled.
  if (node.scale.size() == 3)
    for (int col = 0; col < 3; ++col)
      for (int row = 0; row < 3; ++row) m[col * 4 + row] *= node.scale[static_cast<std::size_t>(col)];
  if (node.translation.size() == 3)
    for (int row = 0; row < 3; ++row) m[12 + row] = node.translation[static_cast<std::size_t>(row)];
  return m;
}

// Finds a data: URI whose contents would pass the limit, before tinygltf decodes any: a scan
// of the JSON's strings that keeps none of them.
class DataUriScan : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Set by string() and read once the scan is over.
  bool tooLarge = false;
  bool string(string_t& s) override {
    if (s.compare(0, 5, "data:") != 0) return true;
    // Without a comma there is no payload to measure; the string is left to tinygltf.
    const std::size_t comma = s.find(',');
    const std::size_t encoded = comma == std::string::npos ? 0 : s.size() - comma - 1;
    // Base64 packs 3 bytes into 4 characters, so the size is known without decoding: the first
    // length refused is 89478488 characters, or 67108866 bytes. Returning false ends the scan at
    // once.
    tooLarge = encoded / 4 * 3 > kMaxDataUriBytes;
    return !tooLarge;
  }
  // The remaining events carry nothing of interest; true lets the scan go on.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;  // tinygltf says what is wrong with the JSON
  }
};

// The JSON chunk of a .glb; empty when the container is malformed (tinygltf says how).
std::string_view GlbJson(const std::vector<unsigned char>& bytes) {
  // Copied out because a byte buffer promises no alignment for a 32-bit read. Callers check the
  // size first.
  auto word = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // A 12-byte header and the first chunk's 8-byte header come before the JSON. The size test
  // stands first because the others read from those 20 bytes.
  if (bytes.size() < 20 || std::memcmp(bytes.data(), "glTF", 4) != 0 || word(16) != 0x4E4F534Au) return {};
  const std::uint32_t length = word(12);
  // Subtracting on this side cannot wrap, as there are at least 20 bytes; adding 20 to a length
  // near 2^32 could.
  if (length > bytes.size() - 20) return {};
  // A view into `bytes`, good only while they are kept unchanged.
  return {reinterpret_cast<const char*>(bytes.data()) + 20, length};
}

// Files a scene names are read only when they are regular files in its folder or below it:
// no absolute path, no "..", never a device or a pipe; and only from that folder (tinygltf
// would also try the current directory).
struct FolderAccess {
  std::string folder;   // absolute
  std::string refused;  // the first name refused, with why
};

// Missing is an ordinary absence. Refused also leaves a reason in FolderAccess, which
// LoadGltfScene reports in place of tinygltf's message.
enum class Verdict { Allowed, Missing, Refused };

// Judges the joined path in two steps: by its text, then by what is on the disk. The folder must
// not be empty, which LoadGltfScene makes sure of.
Verdict Check(FolderAccess& access, const std::string& joined) {
  // The closing slash matters: without it "/a/scene" would also match "/a/scene2/x.bin".
  const std::string prefix = access.folder.back() == '/' ? access.folder : access.folder + "/";
  if (joined.compare(0, prefix.size(), prefix) != 0) return Verdict::Missing;  // not in the folder
  const std::filesystem::path relative(joined.substr(prefix.size()));
  // What follows the prefix may still start with a slash, which makes it absolute and so not
  // inside.
  bool inside = !relative.empty() && relative.is_relative();
  // Goes by the components alone, so "sub/../x.bin" is refused although it would end up in the
  // folder again.
  for (const auto& part : relative) inside = inside && part != "..";
  auto refuse = [&](const char* why) {
    // Keeps the first refusal, as later ones may come from other attempts at the same name.
    if (access.refused.empty()) access.refused = "'" + relative.string() + "' " + why;
    return Verdict::Refused;
  };
  if (!inside) return refuse("is outside the scene's folder");
  std::error_code ec;
  // The form with an error code does not throw; a path that cannot be examined counts as missing.
  const auto status = std::filesystem::status(joined, ec);
  if (!std::filesystem::exists(status)) return Verdict::Missing;
  if (!std::filesystem::is_regular_file(status)) return refuse("is not a regular file");
  return Verdict::Allowed;
}

// tinygltf's existence test. A refused name looks absent to it, while the reason stays in
// FolderAccess.
bool FileExists(const std::string& path, void* user) {
  return Check(*static_cast<FolderAccess*>(user), path) == Verdict::Allowed;
}

std::string ExpandFilePath(const std::string& path, void*) { return path; }  // no shell expansion

// False when the file cannot be opened or reading breaks off; an empty file succeeds with no
// bytes.
bool ReadBytes(const std::string& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Checks the path again instead of relying on an earlier FileExists call.
bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  if (Check(*static_cast<FolderAccess*>(user), path) != Verdict::Allowed || !ReadBytes(path, *out)) {
    if (err) *err = "cannot be read";
    return false;
  }
  return true;
}

// Loading writes nothing, so any attempt to write fails.
bool WriteWholeFile(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Textures are not used: image bytes are never decoded.
bool IgnoreImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                 void*) {
  return true;
}

// Expects a finite value, which FromGltf checks first: clamping would let a NaN through.
float Unit(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// Emission (its factor times KHR_materials_emissive_strength) makes an emitter; a metallic
// factor of at least 0.5 a glossy surface of the base colour with the material's roughness;
// anything else is diffuse with the base colour.
std::optional<Material> FromGltf(const tinygltf::Material& m, std::string& error) {
  const auto& pbr = m.pbrMetallicRoughness;
  // Stays 1 when the extension is absent or its value is not a number.
  double strength = 1;
  if (auto it = m.extensions.find("KHR_materials_emissive_strength"); it != m.extensions.end()) {
    const tinygltf::Value& v = it->second.Get("emissiveStrength");
    if (v.IsNumber()) strength = v.GetNumberAsDouble();
  }
  // Covers the list sizes as well, since three entries of each are read below. A fourth, the base
  // colour's alpha, is not used.
  if (!AllFinite(pbr.baseColorFactor) || !AllFinite(m.emissiveFactor) || !std::isfinite(pbr.metallicFactor) ||
      !std::isfinite(pbr.roughnessFactor) || !std::isfinite(strength) || pbr.baseColorFactor.size() < 3 ||
      m.emissiveFactor.size() < 3) {
    error = "a value is not a finite number or is missing";
    return std::nullopt;
  }
  Material out;
  const Vec3 base{Unit(pbr.baseColorFactor[0]), Unit(pbr.baseColorFactor[1]), Unit(pbr.baseColorFactor[2])};
  // Not clamped to 1 like the colours: a factor of 0.5 with a strength of 20 emits 10.
  const Vec3 emission{static_cast<float>(m.emissiveFactor[0] * strength), static_cast<float>(m.emissiveFactor[1] * strength),
                      static_cast<float>(m.emissiveFactor[2] * strength)};
  out.albedo = base;
  // The order decides mixed cases: a metal that also emits becomes an emitter.
  if (MaxComponent(emission) > 0) {
    out.kind = Material::Kind::Emissive;
    out.emission = emission;
  } else if (pbr.metallicFactor >= 0.5) {
    out.kind = Material::Kind::Glossy;
    // A roughness of 0, a perfect mirror, is raised to 0.02.
    out.roughness = static_cast<float>(std::clamp(pbr.roughnessFactor, 0.02, 1.0));
  }
  return out;
}

// Turns a parsed model into a scene. The node checks come first because the later steps index
// nodes, meshes and cameras without testing them again. Meshes gather in scene_ while the node
// trees are walked, and the camera is aimed last, when the scene's box is known. Methods that can
// fail return false and leave the reason in error_.
class Builder {
 public:
  explicit Builder(const tinygltf::Model& model) : model_(model) {}

  std::optional<Scene> Build(std::string& error) {
    // CheckNodes fills parent_, which Roots needs, and MakeMaterials must run before any mesh asks
    // for the default material, which goes after the file's own.
    if (!CheckExtensions() || !CheckNodes() || !MakeMaterials()) {
      error = error_;
      return std::nullopt;
    }
    for (int root : Roots())
      if (!Place(root)) {
        error = error_;
        return std::nullopt;
      }
    if (scene_.meshes.empty()) {
      error = "no triangles";
      return std::nullopt;
    }
    const std::optional<SceneBox> box = BoxOf(scene_);
    if (!box) {
      error = "no triangles";
      return std::nullopt;
    }
    scene_.camera = camera_ ? Aimed(*camera_, *box) : FramedFromFront(box->lo, box->hi, scene_.camera.fovYDegrees);
    // Moves the member out, so a Builder builds once.
    return std::move(scene_);
  }

 private:
  // A camera placed but not yet aimed: its target depends on the box of the whole scene. The
  // direction has unit length.
  struct Pose {
    Camera camera;
    Vec3 direction;
  };

  // Returns false so that a check can report and leave in one statement.
  bool Fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

  bool CheckExtensions() {
    for (const std::string& name : model_.extensionsRequired)
      if (!kSupportedRequired.count(name)) return Fail("requires the extension " + name + ", which is not supported");
    return true;
  }

  // Nodes form trees: a node has at most one parent, no cycle, at most kMaxNodeDepth levels.
  bool CheckNodes() {
    const int count = static_cast<int>(model_.nodes.size());
    parent_.assign(model_.nodes.size(), -1);
    for (int n = 0; n < count; ++n) {
      const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(n)];
      for (int child : node.children) {
        if (child < 0 || child >= count) return Fail("node " + std::to_string(n) + " names a child that does not exist");
        int& parent = parent_[static_cast<std::size_t>(child)];
        // A parent already recorded means a second one, or the same child listed twice by one
        // node. Longer cycles pass here and are caught below.
        if (child == n || parent != -1)
          return Fail("node " + std::to_string(child) + " has more than one parent or is its own (a cycle)");
        parent = n;
      }
      // Negative numbers mean that the node has none, which Place tests for.
      if (node.mesh >= static_cast<int>(model_.meshes.size()) || node.camera >= static_cast<int>(model_.cameras.size()))
        return Fail("node " + std::to_string(n) + " names a mesh or camera that does not exist");
      if (!AllFinite(node.matrix) || !AllFinite(node.rotation) || !AllFinite(node.scale) || !AllFinite(node.translation))
        return Fail("node " + std::to_string(n) + ": a transform value is not a finite number");
    }
    // Following parents from every node ends at a root within the depth limit, or runs in a
    // cycle (found when the walk is longer than there are nodes).
    std::vector<int> depth(model_.nodes.size(), 0);
    for (int n = 0; n < count; ++n) {
      std::vector<int> chain;
      int at = n;
      // Climbs until it passes a root or meets a node already measured, so shared ancestors are
      // not walked again for every descendant.
      while (at != -1 && depth[static_cast<std::size_t>(at)] == 0) {
        chain.push_back(at);
        if (static_cast<int>(chain.size()) > count) return Fail("the node graph has a cycle");
        at = parent_[static_cast<std::size_t>(at)];
      }
      int level = at == -1 ? 0 : depth[static_cast<std::size_t>(at)];
      // Hands out levels from the top down: a chain c, b, a with root a gives a = 1, b = 2, c = 3.
      // Another child of b then starts from 2 and gets 3.
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) depth[static_cast<std::size_t>(*it)] = ++level;
      if (level > kMaxNodeDepth)
        return Fail("nodes are nested deeper than " + std::to_string(kMaxNodeDepth) + " levels");
    }
    return true;
  }

  // The scene's root nodes (the default scene's, else the first's, else every parentless node).
  std::vector<int> Roots() const {
    if (!model_.scenes.empty()) {
      // A default scene that is unset or out of range falls back to the first.
      const int which = model_.defaultScene >= 0 && model_.defaultScene < static_cast<int>(model_.scenes.size())
                            ? model_.defaultScene : 0;
      std::vector<int> roots;
      // A listed node that has a parent is skipped; it is placed when the walk reaches it through
      // that parent, and not twice.
      for (int n : model_.scenes[static_cast<std::size_t>(which)].nodes)
        if (n >= 0 && n < static_cast<int>(model_.nodes.size()) && parent_[static_cast<std::size_t>(n)] == -1)
          roots.push_back(n);
      return roots;
    }
    std::vector<int> roots;
    for (int n = 0; n < static_cast<int>(model_.nodes.size()); ++n)
      if (parent_[static_cast<std::size_t>(n)] == -1) roots.push_back(n);
    return roots;
  }

  // Keeps the file's order, so that a glTF material index is also the index in our scene.
  bool MakeMaterials() {
    for (std::size_t m = 0; m < model_.materials.size(); ++m) {
      std::string problem;
      std::optional<Material> material = FromGltf(model_.materials[m], problem);
      if (!material) return Fail("material " + std::to_string(m) + ": " + problem);
      scene_.materials.push_back(*material);
    }
    return true;
  }

  // Places the node's tree (depth first, children in order), its meshes and the first camera.
  bool Place(int root) {
    // A stack of its own instead of recursion; each entry carries the world matrix of the node's
    // parent.
    std::vector<std::pair<int, Matrix>> stack{{root, kIdentity}};
    while (!stack.empty()) {
      // Copied, not referenced, because pop_back destroys the entry.
      const auto [n, parentMatrix] = stack.back();
      stack.pop_back();
      const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(n)];
      const Matrix world = Multiply(parentMatrix, LocalMatrix(node));
      // Finite factors can still overflow when multiplied down a chain of nodes.
      if (!std::all_of(world.begin(), world.end(), [](double v) { return std::isfinite(v); }))
        return Fail("node " + std::to_string(n) + ": its transform is not finite");
      if (node.mesh >= 0 && !AddMesh(node.mesh, world)) return false;
      // The first camera met in the walk wins; later ones are not even examined.
      if (node.camera >= 0 && !camera_ && !TakeCamera(node.camera, world)) return false;
      // Pushed in reverse because the last one in is the first one out: children 4, 7 go in as 7,
      // 4, and 4 is placed next.
      for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back({*it, world});
    }
    return true;
  }

  bool TakeCamera(int index, const Matrix& world) {
    const tinygltf::Camera& c = model_.cameras[static_cast<std::size_t>(index)];
    const std::string at = "camera " + std::to_string(index) + ": ";
    Camera camera;
    if (c.type == "orthographic") {
      camera.projection = Camera::Projection::Orthographic;
      // ymag is half the height of the view, and a negative one counts by its size.
      camera.orthoHeight = static_cast<float>(2 * std::fabs(c.orthographic.ymag));
    } else {
      // glTF gives the angle in radians: 1 becomes about 57.3 degrees.
      camera.fovYDegrees = static_cast<float>(c.perspective.yfov * 180 / 3.14159265358979323846);
    }
    // A glTF camera looks along its own -Z with +Y up. The eye is a point, hence w = 1; the other
    // two are directions.
    const auto eye = Apply(world, 0, 0, 0, 1), forward = Apply(world, 0, 0, -1, 0), up = Apply(world, 0, 1, 0, 0);
    const double length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    // A node scaled to zero along the view axis leaves nothing to look along, and the division
    // below needs a length above zero.
    if (!(length > 0) || !std::isfinite(length)) return Fail(at + "its node's transform has no view direction");
    camera.eye = {static_cast<float>(eye[0]), static_cast<float>(eye[1]), static_cast<float>(eye[2])};
    camera.up = {static_cast<float>(up[0]), static_cast<float>(up[1]), static_cast<float>(up[2])};
    camera_ = Pose{camera, {static_cast<float>(forward[0] / length), static_cast<float>(forward[1] / length),
                            static_cast<float>(forward[2] / length)}};
    return true;
  }

  // The target is the point of the view axis nearest the box's centre (half a box diagonal
  // ahead when the centre is not in front).
  static Camera Aimed(const Pose& pose, const SceneBox& box) {
    Camera camera = pose.camera;
    const Vec3 centre = (box.lo + box.hi) * 0.5f;
    const float diagonal = std::max(Length(box.hi - box.lo), 1e-6f);
    // The direction has unit length, so this is the distance along the axis: a centre 3 ahead and
    // 4 to the side puts the target 3 ahead.
    float ahead = Dot(centre - camera.eye, pose.direction);
    // Also taken when the distance is not a number. It keeps the target clearly apart from the
    // eye, as a view direction is later made from the two.
    if (!(ahead > 1e-3f * diagonal)) ahead = 0.5f * diagonal;
    camera.target = camera.eye + pose.direction * ahead;
    return camera;
  }

  // The accessor's elements as `components` values of type T each, checked against its buffer.
  template <typename T>
  bool Read(int accessorIndex, int components, std::vector<T>& out, const std::string& at) {
    // T and `components` must match the accessor's own type; the callers compare them before they
    // call. Every index is checked before use, so a bad file ends in a message.
    if (accessorIndex < 0 || accessorIndex >= static_cast<int>(model_.accessors.size()))
      return Fail(at + "an accessor that does not exist");
    const tinygltf::Accessor& a = model_.accessors[static_cast<std::size_t>(accessorIndex)];
    if (a.sparse.isSparse) return Fail(at + "sparse accessors are not supported");
    // An accessor without a buffer view has no data to bound its count, so this cap is what limits
    // the memory taken below.
    if (a.count > kMaxAccessorElements)
      return Fail(at + "an accessor of more than " + std::to_string(kMaxAccessorElements) + " elements");
    if (a.bufferView < 0) {  // all zeros
      out.assign(a.count * static_cast<std::size_t>(components), T{});
      return true;
    }
    if (a.bufferView >= static_cast<int>(model_.bufferViews.size())) return Fail(at + "a buffer view that does not exist");
    const tinygltf::BufferView& view = model_.bufferViews[static_cast<std::size_t>(a.bufferView)];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(model_.buffers.size()))
      return Fail(at + "a buffer that does not exist");
    const std::vector<unsigned char>& data = model_.buffers[static_cast<std::size_t>(view.buffer)].data;
    // The distance between element starts: 12 bytes for packed positions, 24 when normals are
    // interleaved with them.
    const int stride = a.ByteStride(view);
    const std::size_t element = sizeof(T) * static_cast<std::size_t>(components);
    // A stride that tinygltf reports as invalid is negative and fails here too.
    if (stride < static_cast<int>(element)) return Fail(at + "elements overlap or have no size");
    // Compares the length with what is left after the offset, since the sum of the two could wrap.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
      return Fail(at + "a buffer view past the end of its buffer");
    const std::size_t room = view.byteLength;
    // The last element needs its own bytes but not a full stride: 36 bytes of room with stride 24
    // and element 12 allow (36 - 12) / 24 = 1 step, so 2 elements. Dividing avoids an overflowing
    // product, and the test for a count above 0 keeps count - 1 from wrapping.
    if (a.count > 0 && (a.byteOffset > room || room - a.byteOffset < element ||
                        a.count - 1 > (room - a.byteOffset - element) / static_cast<std::size_t>(stride)))
      return Fail(at + "an accessor past the end of its buffer view");
    out.assign(a.count * static_cast<std::size_t>(components), T{});
    const unsigned char* base = data.data() + view.byteOffset + a.byteOffset;
    for (std::size_t i = 0; i < a.count; ++i)
      std::memcpy(&out[i * static_cast<std::size_t>(components)], base + i * static_cast<std::size_t>(stride), element);
    return true;
  }

  // Runs once for each node that uses the mesh and copies its vertices in world space, so the
  // scene needs no instances. Primitives are checked in full before they add anything to the
  // scene.
  bool AddMesh(int meshIndex, const Matrix& world) {
    const tinygltf::Mesh& mesh = model_.meshes[static_cast<std::size_t>(meshIndex)];
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
      const tinygltf::Primitive& prim = mesh.primitives[p];
      const std::string at = "mesh " + std::to_string(meshIndex) + " primitive " + std::to_string(p) + ": ";
      if (prim.mode != TINYGLTF_MODE_TRIANGLES)
        return Fail(at + "mode " + std::to_string(prim.mode) + " is not triangles (only mode 4 is supported)");
      const auto position = prim.attributes.find("POSITION");
      if (position == prim.attributes.end()) return Fail(at + "no POSITION attribute");
      const int pa = position->second;
      // Checked here as well as in Read, because the accessor's type is looked at first.
      if (pa < 0 || pa >= static_cast<int>(model_.accessors.size())) return Fail(at + "an accessor that does not exist");
      const tinygltf::Accessor& pacc = model_.accessors[static_cast<std::size_t>(pa)];
      if (pacc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || pacc.type != TINYGLTF_TYPE_VEC3)
        return Fail(at + "POSITION is not three floats per vertex");
      std::vector<float> xyz;
      if (!Read(pa, 3, xyz, at)) return false;
      const std::size_t vertices = pacc.count;
      std::vector<std::uint32_t> indices;
      if (prim.indices >= 0) {
        if (!ReadIndices(prim.indices, indices, at)) return false;
      } else {
        if (vertices > std::numeric_limits<std::uint32_t>::max()) return Fail(at + "too many vertices");
        // Without indices the vertices are taken in order, three to a triangle.
        for (std::size_t i = 0; i < vertices; ++i) indices.push_back(static_cast<std::uint32_t>(i));
      }
      if (indices.size() % 3 != 0) return Fail(at + "the index count is not a multiple of three");
      // The scene's indices must stay within its vertices, and once they are shifted by `first`
      // below, a bad one could point into another primitive's vertices unnoticed.
      for (std::size_t i = 0; i < indices.size(); ++i)
        if (indices[i] >= vertices)
          return Fail(at + "index " + std::to_string(i) + " is " + std::to_string(indices[i]) + ", beyond its " +
                      std::to_string(vertices) + " vertices");
      if (prim.material >= static_cast<int>(model_.materials.size())) return Fail(at + "a material that does not exist");
      // Counted for each placement: a mesh of 1000 vertices used by two nodes adds 2000. The limit
      // of 2^27 also keeps the shifted indices within 32 bits.
      instanced_ += vertices;
      if (instanced_ > kMaxInstancedVertices)
        return Fail("more than " + std::to_string(kMaxInstancedVertices) + " vertices over all node instances");
      // The reference points into scene_.meshes and holds until MeshFor adds another mesh, so it
      // is fetched anew for each primitive.
      Mesh& out = MeshFor(prim.material);
      // Primitives that share a material share a mesh, so indices move past the vertices already
      // there: after 8 vertices, index 2 becomes 10.
      const auto first = static_cast<std::uint32_t>(out.positions.size());
      for (std::size_t v = 0; v < vertices; ++v) {
        const auto p = Apply(world, xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2], 1);
        out.positions.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
      }
      for (std::uint32_t i : indices) out.indices.push_back(first + i);
    }
    return true;
  }

  // Reads any of the three unsigned index widths into 32 bits. The caller has already made sure
  // that `accessor` is not negative.
  bool ReadIndices(int accessor, std::vector<std::uint32_t>& out, const std::string& at) {
    if (accessor >= static_cast<int>(model_.accessors.size())) return Fail(at + "an accessor that does not exist");
    const tinygltf::Accessor& a = model_.accessors[static_cast<std::size_t>(accessor)];
    if (a.type != TINYGLTF_TYPE_SCALAR) return Fail(at + "indices are not scalars");
    // The empty vector passed in serves to choose the width that Read copies; the values are then
    // widened into `out`.
    auto widen = [&](auto narrow) {
      if (!Read(accessor, 1, narrow, at)) return false;
      out.assign(narrow.begin(), narrow.end());
      return true;
    };
    switch (a.componentType) {
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return widen(std::vector<std::uint8_t>{});
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return widen(std::vector<std::uint16_t>{});
      // Already the width of `out`, so no second vector is needed.
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return Read(accessor, 1, out, at);
      default: return Fail(at + "indices are not unsigned integers");
    }
  }

  // One mesh per material, as OBJ scenes have; primitives without one get the default.
  Mesh& MeshFor(int material) {
    std::uint32_t ours;
    if (material >= 0) {
      ours = static_cast<std::uint32_t>(material);
    } else {
      // Made when first needed and shared from then on. It goes behind the file's materials, so
      // their indices do not shift.
      if (!defaultMaterial_) {
        defaultMaterial_ = static_cast<std::uint32_t>(scene_.materials.size());
        scene_.materials.push_back(Material{});
      }
      ours = *defaultMaterial_;
    }
    // Inserts the next mesh's index only if the material has none yet; `fresh` tells that the mesh
    // itself must still be added.
    auto [it, fresh] = meshOf_.try_emplace(ours, scene_.meshes.size());
    if (fresh) scene_.meshes.emplace_back().material = ours;
    return scene_.meshes[it->second];
  }

  // Referenced, not copied: the model must outlive the builder.
  const tinygltf::Model& model_;
  Scene scene_;
  std::string error_;
  std::vector<int> parent_;
  std::optional<Pose> camera_;
  std::optional<std::uint32_t> defaultMaterial_;
  // From material index to mesh index; an index stays right when scene_.meshes grows and moves.
  std::map<std::uint32_t, std::size_t> meshOf_;
  std::size_t instanced_ = 0;
};

// Goes through unsigned char because std::tolower is undefined for negative values other than EOF.
std::string Lowercase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// For callers that do not want the warnings; they are dropped.
std::optional<Scene> LoadGltfScene(const std::string& path, std::string& error) {
  std::vector<std::string> warnings;
  return LoadGltfScene(path, error, warnings);
}

// Reads the file once, scans its JSON for oversized embedded data, and only then lets tinygltf
// parse the same bytes, with file access limited by FolderAccess. The model is then built into a
// scene and validated. On failure `error` names the path and `warnings` is left untouched.
std::optional<Scene> LoadGltfScene(const std::string& path, std::string& error, std::vector<std::string>& warnings) {
  // `what` may be `error` itself, as in the call after Build: the new text is complete before it
  // is assigned. Trailing newlines from tinygltf's messages are cut off.
  auto fail = [&](const std::string& what) {
    error = path + ": " + what;
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return std::nullopt;
  };
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "cannot read " + path + ": not a file";
    return std::nullopt;
  }
  std::vector<unsigned char> bytes;
  if (!ReadBytes(path, bytes)) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  // tinygltf takes the length as an unsigned int, so a longer file would be cut short by the cast
  // below.
  if (bytes.size() >= std::numeric_limits<unsigned int>::max()) return fail("larger than 4 GiB");
  // The extension alone decides, in any case of letters: "A.GLB" is read as binary.
  const bool binary = Lowercase(std::filesystem::path(path).extension().string()) == ".glb";
  const std::string_view json =
      binary ? GlbJson(bytes) : std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  DataUriScan scan;
  // The result is ignored on purpose: broken JSON is left for tinygltf to report, and tooLarge is
  // all that is wanted here.
  nlohmann::json::sax_parse(json.begin(), json.end(), &scan, nlohmann::json::input_format_t::json, false);
  if (scan.tooLarge) return fail("a data: URI holds more than 64 MiB");

  // Made absolute and normalised so that Check can compare plain text. tinygltf gets the same
  // string as its base folder, and the two have to agree.
  FolderAccess access{std::filesystem::absolute(std::filesystem::path(path), ec).parent_path().lexically_normal().string(), {}};
  if (ec || access.folder.empty()) return fail("its folder cannot be found");
  tinygltf::TinyGLTF loader;
  // Must be set before loading, and `access` must stay alive until it is done: the callbacks write
  // their refusals into it.
  loader.SetFsCallbacks({&FileExists, &ExpandFilePath, &ReadWholeFile, &WriteWholeFile, &access});
  loader.SetImageLoader(&IgnoreImage, nullptr);
  tinygltf::Model model;
  std::string parseError, warn;
  const auto length = static_cast<unsigned int>(bytes.size());
  const bool loaded =
      binary ? loader.LoadBinaryFromMemory(&model, &parseError, &warn, bytes.data(), length, access.folder)
             : loader.LoadASCIIFromString(&model, &parseError, &warn, reinterpret_cast<const char*>(bytes.data()), length,
                                          access.folder);
  // Looked at before `loaded`, because the reason for a refusal says more than the read error that
  // follows from it. A refusal fails the load even if the parser went on without the file.
  if (!access.refused.empty()) return fail(access.refused);
  if (!loaded) return fail(parseError.empty() ? "not a readable glTF file" : parseError);
  // Frees the file before the scene is built, as the model has its own buffers. `json` points into
  // these bytes and must not be used from here on.
  bytes = {};
  std::optional<Scene> scene = Builder(model).Build(error);
  if (!scene) return fail(error);
  // Build checks the file's structure; the finished scene must also pass the rules that
  // Engine::Create applies.
  if (std::string problem = ValidateScene(*scene); !problem.empty()) return fail(problem);
  // tinygltf returns its warnings as one text. Each line that is not empty becomes an entry with
  // the path in front: "a\n\nb" gives two.
  for (std::size_t at = 0, end; at < warn.size(); at = end + 1) {
    end = warn.find('\n', at);
    // The last line may lack a newline; `at` then moves past the end and the loop stops.
    if (end == std::string::npos) end = warn.size();
    if (end > at) warnings.push_back(path + ": " + warn.substr(at, end - at));
  }
  return scene;
}

}  // namespace render
