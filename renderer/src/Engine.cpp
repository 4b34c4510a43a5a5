// The CPU path tracer: Embree ray queries, next-event estimation with multiple importance
// sampling, Lambert and GGX surfaces, and tile-parallel passes.
#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Bsdf.h"
#include "Internal.h"
#include "Math.h"
#include "Parallel.h"
#include "render/Renderer.h"

namespace render {
namespace {

// Side of a square tile in pixels, the unit of work handed to the runner; tiles at the right and
// bottom edges may be smaller.
constexpr int kTile = 16;
// Keeps pixel numbers within 32 bits: 16384 * 16384 is 2^28 pixels.
constexpr int kMaxSide = 16384;
constexpr int kMaxBounceLimit = 1024;

// Embree's kernels differ between instruction sets in their last bits; one fixed set keeps the
// images equal on every x86-64 machine that has it. Left to itself, Embree takes the widest.
constexpr const char* kPortableDevice = "isa=sse4.2,verbose=0";
constexpr const char* kFastestDevice = "verbose=0";

// Shading data kept beside Embree's own buffers. A triangle's place in tris_ is its Embree
// primitive id, so a hit leads straight to its normal and material.
struct Triangle {
  Vec3 v0, e1, e2;  // corner and the two edges from it
  Vec3 normal;      // unit geometric normal (winding order)
  float area;
  std::uint32_t material;
};

// The nearest intersection; t and prim mean something only when found is true. As rays have unit
// directions, t is a distance.
struct Hit {
  bool found = false;
  float t = 0;
  std::uint32_t prim = 0;
};

// Keeps the first error, since later ones are often its consequences. `user` is the engine's
// deviceError_, which must live as long as the device.
void ReportEmbreeError(void* user, RTCError code, const char* message) {
  auto* sink = static_cast<std::string*>(user);
  if (sink->empty()) sink->assign("Embree error " + std::to_string(static_cast<int>(code)) + ": " + (message ? message : ""));
}

// The environment of a scene without light sources: a soft sky, brighter overhead.
Vec3 Sky(Vec3 d) {
  // Maps the height of the direction from -1..1 to 0..1: straight down gives the first colour,
  // straight up the second, and the horizon (d.y = 0) their even mix.
  float t = 0.5f * (std::clamp(d.y, -1.0f, 1.0f) + 1.0f);
  return Vec3{0.30f, 0.28f, 0.26f} * (1.0f - t) + Vec3{0.85f, 0.92f, 1.0f} * t;
}

// Declared ahead because SetView checks its new size with it.
std::string ValidateSettings(const RenderSettings& s);

// Build runs once, before the engine is handed out, and fixes the geometry, materials and lights.
// SetView then changes only the size and the primary rays' frame. Passes trace into scratch_ and
// add the result to the caller's image, so the engine itself keeps no accumulated picture.
class CpuEngine final : public Engine {
 public:
  explicit CpuEngine(const RenderSettings& settings) : settings_(settings), runner_(settings.threads) {}
  // The scene goes before the device it was made on. Both may still be null when Build stopped
  // early.
  ~CpuEngine() override {
    if (scene_) rtcReleaseScene(scene_);
    if (device_) rtcReleaseDevice(device_);
  }

  // On failure the engine is left half built and must be dropped, as Create does. Positions and
  // materials are indexed without checks, so the scene has to be validated first.
  bool Build(const Scene& scene, std::string& error) {
    device_ = rtcNewDevice(settings_.sameBitsEverywhere ? kPortableDevice : kFastestDevice);
    if (!device_) {
      // With no device there is no callback to report through; the error of a failed creation is
      // read with a null device.
      error = "cannot create the ray-query device (Embree error " + std::to_string(static_cast<int>(rtcGetDeviceError(nullptr))) + ")";
      return false;
    }
    // Installed before any other call on the device, so that errors from the buffers and commits
    // below land in deviceError_.
    rtcSetDeviceErrorFunction(device_, ReportEmbreeError, &deviceError_);
    materials_ = scene.materials;
    scratch_.assign(static_cast<std::size_t>(settings_.width) * static_cast<std::size_t>(settings_.height) * 3, 0.0f);

    Vec3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    // An inverted box: the first vertex replaces both corners.
    Vec3 hi = -lo;
    std::size_t count = 0;
    for (const Mesh& m : scene.meshes) count += m.indices.size() / 3;
    tris_.reserve(count);
    RTCGeometry geom = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                           3 * sizeof(float), count * 3));
    auto* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                              3 * sizeof(unsigned), count));
    if (!vb || !ib) {
      rtcReleaseGeometry(geom);
      error = deviceError_.empty() ? "cannot allocate the geometry" : deviceError_;
      return false;
    }
    // Every triangle gets its own three vertices: one geometry, primitive ids are triangle ids.
    for (const Mesh& m : scene.meshes) {
      for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        Vec3 p[3] = {m.positions[m.indices[i]], m.positions[m.indices[i + 1]], m.positions[m.indices[i + 2]]};
        const auto id = tris_.size();
        for (int k = 0; k < 3; ++k) {
          // Triangle 2, corner 1 is vertex 3 * 2 + 1 = 7, whose floats start at 9 * 2 + 3 * 1 = 21
          // = 3 * 7.
          vb[9 * id + 3 * k] = p[k].x;
          vb[9 * id + 3 * k + 1] = p[k].y;
          vb[9 * id + 3 * k + 2] = p[k].z;
          ib[3 * id + k] = static_cast<unsigned>(3 * id + k);
          lo = {std::min(lo.x, p[k].x), std::min(lo.y, p[k].y), std::min(lo.z, p[k].z)};
          hi = {std::max(hi.x, p[k].x), std::max(hi.y, p[k].y), std::max(hi.z, p[k].z)};
        }
        Triangle t;
        t.v0 = p[0];
        t.e1 = p[1] - p[0];
        t.e2 = p[2] - p[0];
        // The cross product's length is twice the area: edges (2,0,0) and (0,2,0) give (0,0,4), so
        // area 2 and normal (0,0,1). A degenerate triangle has area 0 and so cannot become a light
        // below.
        Vec3 c = Cross(t.e1, t.e2);
        t.area = 0.5f * Length(c);
        t.normal = Normalize(c);
        t.material = m.material;
        tris_.push_back(t);
      }
    }
    rtcCommitGeometry(geom);
    scene_ = rtcNewScene(device_);
    // Robust traversal avoids the shortcuts that can let a ray slip through the edge shared by two
    // triangles.
    rtcSetSceneFlags(scene_, RTC_SCENE_FLAG_ROBUST);
    rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_HIGH);
    rtcAttachGeometry(scene_, geom);
    // The scene holds its own reference once the geometry is attached.
    rtcReleaseGeometry(geom);
    rtcCommitScene(scene_);
    // The commits return nothing; their failures show up only through the error callback.
    if (!deviceError_.empty()) {
      error = deviceError_;
      return false;
    }

    float extent = std::max(Length(hi - lo), 1e-6f);
    // The offset that keeps new rays off the surface they leave. It grows with the scene's
    // diagonal (10 units give 2e-4) and with the distance from the origin, where floats are
    // coarser: a coordinate of 1000 asks for at least 1e-3.
    epsilon_ = 2e-5f * extent;
    for (Vec3 v : {lo, hi}) epsilon_ = std::max(epsilon_, 1e-6f * MaxComponent({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}));

    // Lights: emissive triangles, picked in proportion to their power.
    lightPdfArea_.assign(tris_.size(), 0.0f);
    // Summed in double so that many small lights after a large one still count.
    double total = 0;
    for (std::uint32_t i = 0; i < tris_.size(); ++i) {
      const Material& m = materials_[tris_[i].material];
      float power = tris_[i].area * Luminance(m.emission);
      // Written as a negation so that a power that is not a number is skipped as well.
      if (m.kind != Material::Kind::Emissive || !(power > 0)) continue;
      total += power;
      lights_.push_back(i);
      // A running sum for now; the next loop divides it by the total.
      lightCdf_.push_back(static_cast<float>(total));
    }
    for (std::size_t k = 0; k < lights_.size(); ++k) {
      lightCdf_[k] = static_cast<float>(lightCdf_[k] / total);
      const Triangle& t = tris_[lights_[k]];
      // Powers 1 and 3 give the table 0.25, 1. The second light is picked with probability 0.75,
      // and with an area of 2 its density is 0.375 per unit of area.
      float pick = Luminance(materials_[t.material].emission) * t.area / static_cast<float>(total);
      lightPdfArea_[lights_[k]] = pick / t.area;
    }
    // Rounding could leave the last entry just under 1, and a pick above it would match no light.
    if (!lightCdf_.empty()) lightCdf_.back() = 1.0f;
    sky_ = lights_.empty();

    Aim(scene.camera);
    return true;
  }

  // Checks a copy of the settings and the camera before touching any member, so a refused view
  // leaves the engine as it was. No pass may be running: passes write scratch_ and read the frame
  // that Aim sets. Samples, threads and bounces stay as they were.
  bool SetView(const Camera& camera, int width, int height, std::string& error) override {
    RenderSettings settings = settings_;
    settings.width = width;
    settings.height = height;
    if (std::string problem = ValidateSettings(settings); !problem.empty()) {
      error = "settings: " + problem;
      return false;
    }
    if (std::string problem = CameraError(camera); !problem.empty()) {
      error = problem;
      return false;
    }
    settings_ = settings;
    scratch_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0.0f);
    Aim(camera);
    return true;
  }

  const RenderSettings& Settings() const override { return settings_; }

  std::string Describe() const override {
    int n = runner_.Threads();
    return "CPU, " + std::to_string(n) + (n == 1 ? " thread" : " threads");
  }

  // The image's pass count keys the random numbers, so successive passes draw different samples. A
  // stopped pass is not counted, and the next call renders the same pass number again.
  void RenderPass(Image& image) override {
    if (Render(image, image.passes, 0, settings_.height)) ++image.passes;
  }

  // Leaves image.passes alone; the caller keeps the count. Samples are keyed by the pixel's place
  // in the whole image, so bands rendered apart hold the samples of one full pass.
  void RenderRows(Image& image, int pass, int rowBegin, int rowEnd) override {
    Render(image, pass, rowBegin, rowEnd);
  }


  // One ray through each pixel's centre and no random numbers. It fills its own buffer rather than
  // scratch_, which a pass may be using.
  std::vector<std::uint8_t> Preview() override {
    const int w = settings_.width, h = settings_.height;
    std::vector<float> linear(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    // Rounded up: a width of 100 gives 7 tiles, the last one 4 pixels wide.
    const int tilesX = (w + kTile - 1) / kTile, tilesY = (h + kTile - 1) / kTile;
    // Never waits for a pass in progress: the normal display must come at once.
    runner_.RunOrInline(tilesX * tilesY, [&](int tile) {
      const int x0 = (tile % tilesX) * kTile, y0 = (tile / tilesX) * kTile;
      for (int y = y0; y < std::min(y0 + kTile, h); ++y) {
        for (int x = x0; x < std::min(x0 + kTile, w); ++x) {
          const Ray primary = PrimaryRay(x + 0.5f, y + 0.5f);
          const Vec3 d = primary.direction;
          Hit hit = Intersect(primary.origin, d, primary.tnear, std::numeric_limits<float>::infinity());
          Vec3 c;
          if (!hit.found) {
            c = Sky(d) * 0.25f;
          } else {
            const Triangle& t = tris_[hit.prim];
            const Material& m = materials_[t.material];
            // Absolute, because a triangle may face either way. A surface seen head-on shows its
            // full albedo, one seen edge-on 15 percent of it.
            float headlight = std::fabs(Dot(t.normal, d));
            // Lights show at full strength in their own hue; other surfaces by a headlight.
            c = m.kind == Material::Kind::Emissive
                    ? m.emission * (1.0f / std::max(MaxComponent(m.emission), 1e-6f))
                    : m.albedo * (0.15f + 0.85f * headlight);
          }
          std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x));
          linear[i] = c.x;
          linear[i + 1] = c.y;
          linear[i + 2] = c.z;
        }
      }
    });
    return EncodeRgb8(linear);
  }

 private:
  // The primary rays' frame: from the camera and the image's aspect, the same whatever came
  // before, so that a view set later renders the bits of a fresh engine.
  void Aim(const Camera& cam) {
    eye_ = cam.eye;
    forward_ = Normalize(Rescaled(cam.target - cam.eye));
    right_ = Normalize(Cross(forward_, Rescaled(cam.up)));
    // Rebuilt from the other two axes, so the camera's up need not be perpendicular to the view,
    // just not parallel to it.
    up_ = Cross(right_, forward_);
    // Half the view's height: at unit depth (perspective) or in scene units (orthographic).
    float halfHeight = 0.5f * cam.orthoHeight;
    orthographic_ = cam.projection == Camera::Projection::Orthographic;
    // Dividing by 360 rather than 180 halves the angle too: 90 degrees gives tan(45 degrees) = 1.
    if (!orthographic_)
      halfHeight = static_cast<float>(std::tan(static_cast<double>(cam.fovYDegrees) * 3.14159265358979323846 / 360.0));
    up_ = up_ * halfHeight;
    // The aspect ratio widens the horizontal axis: at 800 by 600 and a half height of 1 it becomes
    // 1.333. settings_ must therefore hold the new size before Aim is called.
    right_ = right_ * (halfHeight * static_cast<float>(settings_.width) / static_cast<float>(settings_.height));
    near_ = cam.nearDistance;
  }

  // Checked before any tile runs, since the final addition writes image.sum by the engine's own
  // size.
  void CheckImage(const Image& image) const {
    if (image.width != settings_.width || image.height != settings_.height ||
        image.sum.size() != static_cast<std::size_t>(settings_.width) * static_cast<std::size_t>(settings_.height) * 3)
      throw std::invalid_argument("image size differs from the engine's settings");
  }

  // The pass's samples go to a scratch image first and into `image` only once every tile is
  // done, so that a stop leaves `image` as it was. False when stopped.
  bool Render(Image& image, int pass, int rowBegin, int rowEnd) {
    CheckImage(image);
    rowBegin = std::clamp(rowBegin, 0, settings_.height);
    // Clamped against rowBegin, so a reversed range becomes an empty one and not a negative number
    // of tiles.
    rowEnd = std::clamp(rowEnd, rowBegin, settings_.height);
    const int tilesX = (settings_.width + kTile - 1) / kTile;
    const int tilesY = (rowEnd - rowBegin + kTile - 1) / kTile;
    const auto passKey = static_cast<std::uint32_t>(pass);
    const auto w = static_cast<std::uint32_t>(settings_.width);
    if (stopped_.load()) return false;
    runner_.Run(tilesX * tilesY, [&](int tile) {
      if (stopped_.load(std::memory_order_relaxed)) return;
      // Tile rows are counted from rowBegin: with rowBegin 10 the second starts at row 26.
      const int x0 = (tile % tilesX) * kTile, y0 = rowBegin + (tile / tilesX) * kTile;
      const int x1 = std::min(x0 + kTile, settings_.width), y1 = std::min(y0 + kTile, rowEnd);
      for (int y = y0; y < y1; ++y) {
        // A stop ends the tile too: a viewer waits for it before it renders a newer camera.
        if (stopped_.load(std::memory_order_relaxed)) return;
        for (int x = x0; x < x1; ++x) {
          // Numbered within the whole image, not the tile or the band, so the samples do not
          // depend on how the work is split or on the number of threads.
          const std::uint32_t pixel = static_cast<std::uint32_t>(y) * w + static_cast<std::uint32_t>(x);
          Sampler rng(pixel, passKey);
          const Sampler::Pair jitter = rng.Next2D();
          Vec3 l = Radiance(PrimaryRay(x + jitter.u, y + jitter.v), rng);
          if (!IsFinite(l)) l = {};  // a rare numerical accident must not spoil the pixel for good
          // Tiles do not overlap, so threads write to separate pixels without a lock.
          float* out = &scratch_[3 * static_cast<std::size_t>(pixel)];
          out[0] = l.x;
          out[1] = l.y;
          out[2] = l.z;
        }
      }
    });
    // Stopped tiles leave older values in scratch_, which must not be added. Past this point the
    // addition runs to its end even if a stop comes.
    if (stopped_.load()) return false;
    const std::size_t rowFloats = 3 * static_cast<std::size_t>(settings_.width);
    runner_.Run(rowEnd - rowBegin, [&](int row) {
      const std::size_t begin = static_cast<std::size_t>(rowBegin + row) * rowFloats;
      for (std::size_t i = begin; i < begin + rowFloats; ++i) image.sum[i] += scratch_[i];
    });
    return true;
  }

  struct Ray {
    Vec3 origin, direction;
    float tnear;  // where the ray starts along its (unit) direction
  };

  // Through the point (px, py) of the image plane: from the eye (perspective) or from the
  // eye's plane along the view direction (orthographic), starting at the near plane.
  Ray PrimaryRay(float px, float py) const {
    // Pixel coordinates become -1..1 across the view. Rows count downward, so py = 0 is the top
    // edge, sy = 1.
    float sx = 2.0f * px / static_cast<float>(settings_.width) - 1.0f;
    float sy = 1.0f - 2.0f * py / static_cast<float>(settings_.height);
    if (orthographic_) return {eye_ + right_ * sx + up_ * sy, forward_, near_};
    Vec3 d = Normalize(forward_ + right_ * sx + up_ * sy);
    // The near distance is measured along the view axis, so a slanted ray starts further out: at
    // 60 degrees off the axis the cosine is 0.5, and a near distance of 1 becomes 2.
    return {eye_, d, near_ > 0.0f ? near_ / Dot(d, forward_) : 0.0f};
  }

  // The closest triangle between tnear and tfar, hit from either side. Embree shortens the ray's
  // tfar to the hit and fills in geomID; a miss leaves it invalid.
  Hit Intersect(Vec3 o, Vec3 d, float tnear, float tfar) const {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh;
    rh.ray.org_x = o.x;
    rh.ray.org_y = o.y;
    rh.ray.org_z = o.z;
    rh.ray.tnear = tnear;
    rh.ray.dir_x = d.x;
    rh.ray.dir_y = d.y;
    rh.ray.dir_z = d.z;
    rh.ray.time = 0.0f;
    rh.ray.tfar = tfar;
    rh.ray.mask = ~0u;
    rh.ray.id = 0;
    rh.ray.flags = 0;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene_, &context, &rh);
    Hit hit;
    if (rh.hit.geomID != RTC_INVALID_GEOMETRY_ID) {
      hit.found = true;
      hit.t = rh.ray.tfar;
      hit.prim = rh.hit.primID;
    }
    return hit;
  }

  // Asks whether anything lies in between, which is cheaper than finding the nearest hit. Embree
  // reports a blocked ray by setting its tfar to minus infinity.
  bool Occluded(Vec3 o, Vec3 d, float tfar) const {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRay ray;
    ray.org_x = o.x;
    ray.org_y = o.y;
    ray.org_z = o.z;
    ray.tnear = 0.0f;
    ray.dir_x = d.x;
    ray.dir_y = d.y;
    ray.dir_z = d.z;
    ray.time = 0.0f;
    ray.tfar = tfar;
    ray.mask = ~0u;
    ray.id = 0;
    ray.flags = 0;
    rtcOccluded1(scene_, &context, &ray);
    return ray.tfar < 0.0f;
  }

  // Light from the emissive triangles straight to x, weighted against finding it by the BSDF.
  Vec3 DirectLight(Vec3 x, const Frame& frame, Vec3 woLocal, const Bsdf& bsdf, Sampler& rng) const {
    // Drawn before any early return, so a call uses up the same random numbers whichever way it
    // ends.
    const Sampler::Pair point = rng.Next2D();
    const float pick = rng.Next(), u1 = point.u, u2 = point.v;
    if (lights_.empty()) return {};
    // The first entry above the pick: with the table 0.25, 1, a pick of 0.1 takes light 0 and one
    // of 0.6 takes light 1.
    auto k = static_cast<std::size_t>(std::upper_bound(lightCdf_.begin(), lightCdf_.end(), pick) - lightCdf_.begin());
    k = std::min(k, lights_.size() - 1);
    const std::uint32_t id = lights_[k];
    const Triangle& t = tris_[id];
    // The square root spreads points evenly over the area; without it they would crowd at v0. The
    // two edge weights add up to su, at most 1, so the point stays inside the triangle.
    float su = std::sqrt(u1);
    Vec3 p = t.v0 + t.e1 * (su * (1.0f - u2)) + t.e2 * (su * u2);
    Vec3 toLight = p - x;
    float dist2 = Dot(toLight, toLight);
    if (!(dist2 > 0)) return {};
    float dist = std::sqrt(dist2);
    Vec3 wi = toLight * (1.0f / dist);
    // Absolute because both sides of a light emit. Light seen almost edge-on is dropped before the
    // division by this cosine.
    float cosLight = std::fabs(Dot(t.normal, wi));
    if (cosLight <= 1e-7f) return {};
    Vec3 wiLocal = frame.ToLocal(wi);
    Vec3 f;
    float bsdfPdf;
    bsdf.Eval(woLocal, wiLocal, f, bsdfPdf);
    // Nothing would be reflected, so the shadow ray is saved.
    if (MaxComponent(f) <= 0) return {};
    // Turns the density per area into one per solid angle, the measure of the BSDF's density:
    // 0.375 at distance 2 and cosine 0.5 becomes 0.375 * 4 / 0.5 = 3.
    float lightPdf = lightPdfArea_[id] * dist2 / cosLight;
    // The ray stops short of the light, which would otherwise block itself.
    if (Occluded(x, wi, dist * (1.0f - 1e-4f) - epsilon_)) return {};
    // The density of the strategy that made the sample comes first; Radiance passes the two the
    // other way round.
    return f * materials_[t.material].emission * (PowerHeuristic(lightPdf, bsdfPdf) / lightPdf);
  }

  // Follows one path from the camera. At each surface it adds the light DirectLight finds, then
  // continues in a direction drawn from the BSDF. A light can thus be found in two ways, and the
  // two weights share it out so that it is not counted twice.
  Vec3 Radiance(const Ray& primary, Sampler& rng) const {
    Vec3 radiance{}, throughput{1, 1, 1}, o = primary.origin, d = primary.direction;
    // Density of the direction that led to the current hit, kept from one bounce to the next for
    // the weight there.
    float lastPdf = 0;
    for (int depth = 0;; ++depth) {
      // Near clipping belongs to the camera ray; later rays start at a point already moved off its
      // surface.
      Hit hit = Intersect(o, d, depth == 0 ? primary.tnear : 0.0f, std::numeric_limits<float>::infinity());
      if (!hit.found) {
        if (sky_) radiance += throughput * Sky(d);
        break;
      }
      const Triangle& t = tris_[hit.prim];
      const Material& m = materials_[t.material];
      float cosHit = Dot(t.normal, d);
      if (m.kind == Material::Kind::Emissive) {
        // A light seen directly by the camera counts in full, as no DirectLight call came before
        // it.
        float weight = 1.0f;
        if (depth > 0 && lightPdfArea_[hit.prim] > 0) {
          // The same conversion as in DirectLight; the two must agree for the weights to add up to
          // one.
          float lightPdf = lightPdfArea_[hit.prim] * hit.t * hit.t / std::max(std::fabs(cosHit), 1e-7f);
          weight = PowerHeuristic(lastPdf, lightPdf);
        }
        radiance += throughput * m.emission * weight;
        break;
      }
      // Comes after the emission test, so a bounce limit of 0 still shows lights and sky, and the
      // ray leaving the last allowed surface may still find a light.
      if (depth >= settings_.maxBounces) break;
      // Both sides of a surface reflect; shade the side the ray came from.
      Vec3 n = cosHit > 0 ? -t.normal : t.normal;
      // Moved to the side the ray came from; both the shadow ray and the next ray start here.
      Vec3 x = o + d * hit.t + n * epsilon_;
      Frame frame(n);
      Vec3 wo = frame.ToLocal(-d);
      Bsdf bsdf{m};
      radiance += throughput * DirectLight(x, frame, wo, bsdf, rng);

      const Sampler::Pair direction = rng.Next2D();
      const float u1 = direction.u, u2 = direction.v;
      Vec3 wi, weight;
      if (!bsdf.Sample(wo, u1, u2, wi, weight, lastPdf)) break;
      throughput *= weight;
      if (depth >= 2) {  // from the fourth surface on
        // Ends weak paths at random and strengthens the survivors to keep the average: at a
        // throughput of 0.5 half the paths stop and the others are doubled. The cap of 0.95 gives
        // bright paths a chance to end too.
        float survive = std::min(0.95f, MaxComponent(throughput));
        if (rng.Next() >= survive) break;
        throughput = throughput * (1.0f / survive);
      }
      o = x;
      d = Normalize(frame.ToWorld(wi));
    }
    return radiance;
  }

  RenderSettings settings_;
  TileRunner runner_;
  std::vector<float> scratch_;  // the pass in progress; one pass at a time (the runner's turn)
  RTCDevice device_ = nullptr;
  RTCScene scene_ = nullptr;
  // Written by ReportEmbreeError; empty as long as nothing has failed.
  std::string deviceError_;
  std::vector<Triangle> tris_;
  std::vector<Material> materials_;
  // Triangle ids; entry k belongs to entry k of lightCdf_.
  std::vector<std::uint32_t> lights_;
  std::vector<float> lightCdf_;
  std::vector<float> lightPdfArea_;  // per triangle: pick probability / area, 0 if not a light
  bool sky_ = false;
  float epsilon_ = 1e-4f;
  Vec3 eye_, forward_, right_, up_;  // right_ and up_ span half the view
  bool orthographic_ = false;
  float near_ = 0.0f;
};

// Returns the first problem, or an empty string when the settings can be used. A thread count of 0
// is accepted.
std::string ValidateSettings(const RenderSettings& s) {
  if (s.width < 1 || s.height < 1 || s.width > kMaxSide || s.height > kMaxSide)
    return "image size must be 1 to " + std::to_string(kMaxSide) + " pixels a side";
  if (s.targetSamples < 1) return "the target must be at least one sample";
  if (s.threads < 0) return "the thread count cannot be negative";
  if (s.maxBounces < 0 || s.maxBounces > kMaxBounceLimit)
    return "the bounce limit must be 0 to " + std::to_string(kMaxBounceLimit);
  return {};
}

}  // namespace

// Settings are checked before the image-sized buffer is allocated and the scene before Build
// indexes it. Returns null with `error` set on failure.
std::unique_ptr<Engine> Engine::Create(const Scene& scene, const RenderSettings& settings, std::string& error) {
  if (std::string problem = ValidateSettings(settings); !problem.empty()) {
    error = "settings: " + problem;
    return nullptr;
  }
  if (std::string problem = ValidateScene(scene); !problem.empty()) {
    error = "scene: " + problem;
    return nullptr;
  }
  auto engine = std::make_unique<CpuEngine>(settings);
  if (!engine->Build(scene, error)) return nullptr;
  return engine;
}

}  // namespace render
