// Conversion between the renderer's types and the wire, and the shared security helpers.
#include "Wire.h"

#include <openssl/sha.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>

namespace korrender {
namespace {

void ToWire(const render::Vec3& v, wire::Vec3& out) {
  out.set_x(v.x);
  out.set_y(v.y);
  out.set_z(v.z);
}

render::Vec3 FromWire(const wire::Vec3& v) { return {v.x(), v.y(), v.z()}; }

// A projection this build does not know becomes a value CameraError refuses, never a known one.
render::Camera::Projection ProjectionFromWire(int projection) {
  switch (projection) {
    case wire::Camera::PERSPECTIVE:
      return render::Camera::Projection::Perspective;
    case wire::Camera::ORTHOGRAPHIC:
      return render::Camera::Projection::Orthographic;
    default:
      return static_cast<render::Camera::Projection>(0xff);
  }
}

// The sums are copied byte for byte in both directions with no swapping, so a build for a
// big-endian machine has to fail here.
static_assert(std::endian::native == std::endian::little, "image sums travel as little-endian floats");

}  // namespace

void ToWire(const render::Scene& scene, wire::Scene& out) {
  // Meshes and materials are appended below; without this a reused message would keep its old
  // ones. The scene's camera is not written.
  out.Clear();
  for (const render::Mesh& mesh : scene.meshes) {
    wire::Mesh* m = out.add_meshes();
    m->mutable_positions()->Reserve(static_cast<int>(mesh.positions.size() * 3));
    for (const render::Vec3& p : mesh.positions) {
      m->add_positions(p.x);
      m->add_positions(p.y);
      m->add_positions(p.z);
    }
    m->mutable_indices()->Add(mesh.indices.begin(), mesh.indices.end());
    m->set_material(mesh.material);
  }
  for (const render::Material& material : scene.materials) {
    wire::Material* m = out.add_materials();
    // A plain cast, here and in FromWire: the two Kind enums must keep the same numbers.
    m->set_kind(static_cast<wire::Material::Kind>(material.kind));
    ToWire(material.albedo, *m->mutable_albedo());
    ToWire(material.emission, *m->mutable_emission());
    m->set_roughness(material.roughness);
  }
}

void ToWire(const render::Camera& camera, wire::Camera& out) {
  ToWire(camera.eye, *out.mutable_eye());
  ToWire(camera.target, *out.mutable_target());
  ToWire(camera.up, *out.mutable_up());
  out.set_fov_y_degrees(camera.fovYDegrees);
  // Any projection other than Orthographic is sent as perspective.
  out.set_projection(camera.projection == render::Camera::Projection::Orthographic ? wire::Camera::ORTHOGRAPHIC
                                                                                    : wire::Camera::PERSPECTIVE);
  out.set_ortho_height(camera.orthoHeight);
  out.set_near_distance(camera.nearDistance);
}

// Copies indices, material numbers and kinds as they stand, without checks, so a scene from the
// network goes through ValidateWireScene first.
void FromWire(const wire::Scene& in, render::Scene& scene) {
  scene.meshes.clear();
  scene.materials.clear();
  scene.meshes.reserve(static_cast<std::size_t>(in.meshes_size()));
  for (const wire::Mesh& m : in.meshes()) {
    render::Mesh mesh;
    mesh.positions.reserve(static_cast<std::size_t>(m.positions_size() / 3));
    // Takes whole triples only: with 7 floats it reads from 0 and 3, then stops at 6 because 8 is
    // not below 7.
    for (int i = 0; i + 2 < m.positions_size(); i += 3) {
      mesh.positions.push_back({m.positions(i), m.positions(i + 1), m.positions(i + 2)});
    }
    mesh.indices.assign(m.indices().begin(), m.indices().end());
    mesh.material = m.material();
    scene.meshes.push_back(std::move(mesh));
  }
  for (const wire::Material& m : in.materials()) {
    render::Material material;
    material.kind = static_cast<render::Material::Kind>(m.kind());
    material.albedo = FromWire(m.albedo());
    material.emission = FromWire(m.emission());
    material.roughness = m.roughness();
    scene.materials.push_back(material);
  }
}

render::Camera FromWire(const wire::Camera& in) {
  render::Camera camera;
  camera.eye = FromWire(in.eye());
  camera.target = FromWire(in.target());
  camera.up = FromWire(in.up());
  camera.fovYDegrees = in.fov_y_degrees();
  camera.projection = ProjectionFromWire(in.projection());
  camera.orthoHeight = in.ortho_height();
  camera.nearDistance = in.near_distance();
  return camera;
}

void ToWire(const render::Image& image, wire::ImageEncoding encoding, wire::ImageUpdate& out) {
  out.set_width(static_cast<std::uint32_t>(image.width));
  out.set_height(static_cast<std::uint32_t>(image.height));
  out.set_passes(static_cast<std::uint32_t>(image.passes));
  // A message carries one form of the image, and the other is cleared in case the message is
  // reused. At 640 x 480 the 8-bit mean is 921,600 bytes and the float sum 3,686,400. Any encoding
  // but MEAN_SRGB8 sends the sum.
  if (encoding == wire::MEAN_SRGB8) {
    const std::vector<std::uint8_t> rgb = render::ToRgb8(image);
    out.clear_sum();
    out.mutable_mean_srgb8()->assign(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    return;
  }
  out.clear_mean_srgb8();
  out.mutable_sum()->assign(reinterpret_cast<const char*>(image.sum.data()),
                            image.sum.size() * sizeof(float));
}

namespace {

// Values (three a pixel) of an update of a sound size, else 0.
std::uint64_t ValuesOf(const wire::ImageUpdate& in) {
  // Sides up to 65536 keep the later casts to int in range and the product far below the 64-bit
  // limit. The 0 returned otherwise makes both callers refuse the update.
  if (in.width() == 0 || in.height() == 0 || in.width() > 1u << 16 || in.height() > 1u << 16) return 0;
  return std::uint64_t{in.width()} * in.height() * 3;
}

}  // namespace

bool FromWire(const wire::ImageUpdate& in, int& width, int& height, int& passes, std::vector<std::uint8_t>& rgb) {
  const std::uint64_t values = ValuesOf(in);
  // The outputs are written only after this test, so a refused update leaves them as they were.
  if (values == 0 || in.mean_srgb8().size() != values) return false;
  width = static_cast<int>(in.width());
  height = static_cast<int>(in.height());
  passes = static_cast<int>(in.passes());
  rgb.assign(in.mean_srgb8().begin(), in.mean_srgb8().end());
  return true;
}

bool FromWire(const wire::ImageUpdate& in, render::Image& image) {
  const std::uint64_t values = ValuesOf(in);
  // The sum is counted in bytes here: 100 x 50 pixels are 15,000 values and must come as 60,000
  // bytes.
  if (values == 0 || in.sum().size() != values * sizeof(float)) return false;
  image.width = static_cast<int>(in.width());
  image.height = static_cast<int>(in.height());
  image.passes = static_cast<int>(in.passes());
  image.sum.resize(values);
  // Copied rather than read through a float pointer, because the string's bytes need not be
  // aligned for floats.
  std::memcpy(image.sum.data(), in.sum().data(), in.sum().size());
  return true;
}

// `coarse` is already the reduced image; `scale` is only passed along and shrinks nothing here.
void ToWire(const render::Image& coarse, int scale, wire::CoarsePreview& out) {
  out.set_width(static_cast<std::uint32_t>(coarse.width));
  out.set_height(static_cast<std::uint32_t>(coarse.height));
  out.set_scale(static_cast<std::uint32_t>(scale));
  const std::vector<std::uint8_t> rgb = render::ToRgb8(coarse);
  out.mutable_mean_srgb8()->assign(reinterpret_cast<const char*>(rgb.data()), rgb.size());
}

bool FromWire(const wire::CoarsePreview& in, int width, int height, int& previewWidth, int& previewHeight,
              std::vector<std::uint8_t>& rgb) {
  // The view's sides are tested for being positive before the casts, where -1 would become
  // 4294967295 and admit any size. The preview's own `scale` is not consulted.
  if (in.width() == 0 || in.height() == 0 || width <= 0 || height <= 0 ||
      in.width() > static_cast<std::uint32_t>(width) || in.height() > static_cast<std::uint32_t>(height) ||
      in.mean_srgb8().size() != std::uint64_t{in.width()} * in.height() * 3) {
    return false;
  }
  previewWidth = static_cast<int>(in.width());
  previewHeight = static_cast<int>(in.height());
  rgb.assign(in.mean_srgb8().begin(), in.mean_srgb8().end());
  return true;
}

void ToWire(const renderlog::Record& record, wire::LogRecord& out) {
  out.set_level(static_cast<std::int32_t>(record.level));
  out.set_text(record.text);
  out.set_detail1(record.detail1);
  out.set_detail2(record.detail2);
  out.set_progress(record.progress);
}

renderlog::Record FromWire(const wire::LogRecord& in) {
  renderlog::Record record;
  // The number comes from the other side, so it is mapped by LevelFromNumber rather than cast.
  record.level = renderlog::LevelFromNumber(in.level());
  record.text = in.text();
  record.detail1 = in.detail1();
  record.detail2 = in.detail2();
  record.progress = in.progress();
  return record;
}

std::string SceneBytes(const wire::Scene& scene) {
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    // Equal scenes must give equal bytes, because the digest is taken of them.
    coded.SetSerializationDeterministic(true);
    scene.SerializeToCodedStream(&coded);
  }
  return bytes;
}

// Returns the raw 32 bytes, zeros included, not hex text, so compare it by length and content and
// not as a C string.
std::string Sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string SceneDigest(const wire::Scene& scene) { return Sha256(SceneBytes(scene)); }

// `bytes` must be SceneBytes of this same scene. That is not checked here, and a mismatch would
// give counts and a digest of different scenes.
wire::SceneDeclaration DeclareScene(const wire::Scene& scene, const std::string& bytes) {
  wire::SceneDeclaration declaration = CountScene(scene, bytes.size());
  declaration.set_digest(Sha256(bytes));
  return declaration;
}

wire::SceneDeclaration CountScene(const wire::Scene& scene, std::uint64_t bytes) {
  wire::SceneDeclaration declaration;
  // Summed in 64 bits, as the total over many meshes can outgrow a single mesh's int count.
  std::uint64_t positions = 0, indices = 0;
  for (const wire::Mesh& mesh : scene.meshes()) {
    positions += static_cast<std::uint64_t>(mesh.positions_size());
    indices += static_cast<std::uint64_t>(mesh.indices_size());
  }
  declaration.set_meshes(static_cast<std::uint32_t>(scene.meshes_size()));
  // Divided once, after summing; this equals the per-mesh count that ValidateWireScene adds up as
  // long as every mesh has whole triples.
  declaration.set_vertices(positions / 3);
  declaration.set_indices(indices);
  declaration.set_materials(static_cast<std::uint32_t>(scene.materials_size()));
  declaration.set_bytes(bytes);
  return declaration;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // Every byte of the longer one is looked at, whatever matches.
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  // Unequal lengths must count as a difference from the start: the shorter side is padded with
  // zeros below, so "ab" would otherwise equal "ab" followed by a zero byte.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    // Differences are gathered without leaving the loop early, so the time taken does not tell
    // where the first one lies.
    diff = static_cast<unsigned char>(diff | (x ^ y));
  }
  return diff == 0;
}

std::string ReadTokenFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the token file " + path;
    return {};
  }
  std::string token;
  std::getline(in, token);
  // getline removes only the newline, so a file with Windows line ends leaves a '\r': "abc \r"
  // becomes "abc". Leading blanks stay part of the token.
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) {
    token.pop_back();
  }
  // Only the first line counts: a file that begins with a blank line is refused even if text
  // follows. `error` is not cleared on success, so callers go by the empty token.
  if (token.empty()) {
    error = "the token file " + path + " holds no token";
  }
  return token;
}

bool IsLoopbackHost(std::string_view host) {
  // Compared as text, with no name lookup: any other name is refused even if it resolves to this
  // machine.
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  if (host.substr(0, 4) != "127.") return false;
  // 127.a.b.c with numeric parts only.
  int parts = 2;
  for (std::size_t i = 4; i < host.size(); ++i) {
    if (host[i] == '.') {
      ++parts;
    } else if (host[i] < '0' || host[i] > '9') {
      return false;
    }
  }
  return parts == 4;
}

bool SplitAddress(std::string_view address, std::string& host, int& port) {
  // The last colon is the one before the port, since an IPv6 host has colons of its own.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) return false;
  std::string_view h = address.substr(0, colon);
  const std::string_view p = address.substr(colon + 1);
  // Brackets are required around IPv6 and stay in the host: "[::1]:50051" gives "[::1]", a form
  // IsLoopbackHost knows. A bare "::1:50051" is refused, as its port cannot be told from the
  // address.
  if (h.front() == '[') {
    if (h.back() != ']') return false;
  } else if (h.find(':') != std::string_view::npos) {
    return false;
  }
  int value = -1;
  const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
  // The number must use up all the text, so "80x" fails, as does 99999. Port 0 is allowed. Host
  // and port are set only once everything has passed.
  if (ec != std::errc() || end != p.data() + p.size() || value < 0 || value > 65535) return false;
  host = std::string(h);
  port = value;
  return true;
}

}  // namespace korrender
