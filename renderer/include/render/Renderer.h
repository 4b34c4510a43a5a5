// The rendering engine's public face: scenes, progressive path tracing into an accumulating
// image, a quick preview, and PNG output. It knows nothing of any host framework.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace render {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

struct Material {
  enum class Kind : std::uint8_t { Diffuse, Glossy, Emissive };
  Kind kind = Kind::Diffuse;
  Vec3 albedo{0.8f, 0.8f, 0.8f};  // reflectance, each channel in [0, 1]
  Vec3 emission{};                // radiance of an emissive surface, each channel >= 0
  float roughness = 0.2f;         // glossy lobe width in (0, 1]
};

struct Mesh {
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> indices;  // three per triangle, each < positions.size()
  std::uint32_t material = 0;          // index into Scene::materials
};

struct Camera {
  enum class Projection : std::uint8_t { Perspective, Orthographic };
  Vec3 eye{0, 1, 3.5f};
  Vec3 target{0, 1, 0};
  Vec3 up{0, 1, 0};
  float fovYDegrees = 45.0f;  // perspective: the vertical field of view
  Projection projection = Projection::Perspective;
  float orthoHeight = 2.0f;   // orthographic: the view's height in scene units
  // Primary rays start at this depth along the view direction (a clipping plane facing the
  // camera); light and shadow rays still see the whole scene.
  float nearDistance = 0.0f;
};

// Empty when the camera can be rendered, else what is wrong ("camera: ..."): a position beyond
// 1e15 or not finite, the eye on its target, an up vector zero or within 1e-6 rad of the view
// direction, a field of view outside (0, 180) degrees, an orthographic height or a near
// distance out of range, an unknown projection. The one check of every camera, wherever it
// comes from.
std::string CameraError(const Camera& camera);

// Surfaces are two-sided. A scene without any emissive triangle is lit by a soft sky (dim below
// the horizon, bright overhead) so that it never renders black; a scene with one has a black
// environment.
struct Scene {
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  Camera camera;
};

// A closed box with an area light and a few objects: the default scene.
Scene BuiltInScene();

// Reads an OBJ file (with its MTL materials when present): Ke > 0 makes an emitter, a Ks at
// least as strong as Kd (and >= 0.25) a glossy surface, anything else is diffuse with Kd. The
// camera looks at the centre of the bounding box from the front (+z), a little above. Material
// libraries are read only from regular files in the OBJ's folder or below it (no absolute
// path, no ".."); one refused or missing leaves its materials at the default. Empty
// with `error` set when the file cannot be read, names missing vertices, holds no triangles or
// fails ValidateScene.
// A vertex coordinate that is not a finite number refuses the scene (the parser would read it
// as 0). The second form also says what was refused or changed on the way, one warning per kind
// and file, "FILE:LINE: WHAT (N times)" with the first line of that kind: material libraries
// refused, colours clamped into [0, 1].
std::optional<Scene> LoadObjScene(const std::string& path, std::string& error);
std::optional<Scene> LoadObjScene(const std::string& path, std::string& error, std::vector<std::string>& warnings);

// Empty when the scene is sound, else what is wrong (an index out of range, a value not finite,
// a coordinate beyond 1e15, an emission beyond 1e6, a material value outside its range, no
// triangles, an unusable camera).
std::string ValidateScene(const Scene& scene);

// The sum of every pass so far, per pixel and channel, in linear radiance.
struct Image {
  int width = 0;
  int height = 0;
  int passes = 0;            // passes summed into `sum`
  std::vector<float> sum;    // width * height * 3, row 0 at the top
};

// 8-bit sRGB of the mean of the passes (clamped to [0, 1]: no other tone mapping), row 0 at
// the top, RGB; black before the first pass.
std::vector<std::uint8_t> ToRgb8(const Image& image);

// Writes the image as PNG; the same image always gives the same bytes. False with `error` set
// when the file cannot be written.
bool WritePng(const std::string& path, const Image& image, std::string& error);
bool WritePngRgb8(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
                  std::string& error);
// Reads a PNG as 8-bit RGB (gray and alpha converted), setting width and height. Empty with
// `error` set when the file cannot be read or is not a PNG.
std::optional<std::vector<std::uint8_t>> ReadPngRgb8(const std::string& path, int& width, int& height,
                                                     std::string& error);

// The cores this process may use: those of its CPU affinity, and no more than its cgroup's CPU
// quota rounded up (at least 1). What `threads = 0` means.
int CoreCount();

struct RenderSettings {
  int width = 640;
  int height = 360;
  int targetSamples = 256;  // passes asked for; the renderer stops there
  int threads = 0;          // 0: every core the process may use (CoreCount)
  int maxBounces = 8;       // scatterings per path at most (1: direct light only); Russian
                            // roulette after the third
  // true: the same image bits on every x86-64 machine (Embree on one fixed instruction set);
  // false: Embree's fastest kernels for this processor, equal bits only on the same kind of
  // processor (about a fifth faster where AVX2 is there).
  bool sameBitsEverywhere = true;
};

// A scene prepared for tracing (acceleration structure built once), rendered pass by pass.
// One sample per pixel per pass; each pixel's random sequence depends only on the pixel and
// the pass index, so the image after P passes is the same whatever the thread count or the
// split of the work.
class Engine {
 public:
  // Builds the acceleration structure; null with `error` set when the scene is unsound or the
  // ray-query device cannot be made.
  static std::unique_ptr<Engine> Create(const Scene& scene, const RenderSettings& settings,
                                        std::string& error);
  virtual ~Engine() = default;

  virtual const RenderSettings& Settings() const = 0;
  // Short description of where and how it renders, e.g. "CPU, 15 threads".
  virtual std::string Describe() const = 0;

  // An empty image of the settings' size.
  Image NewImage() const;

  // Renders from `camera` into images of `width` x `height` from now on, the acceleration
  // structure kept: the passes then give the bits of a fresh engine made with that camera and
  // size. False with `error` (and nothing changed) for a camera CameraError refuses or a size
  // the settings may not have. Not while a pass is in progress.
  virtual bool SetView(const Camera& camera, int width, int height, std::string& error) = 0;

  // Adds pass number `image.passes` to every pixel and counts it. Both this and RenderRows
  // throw std::invalid_argument for an image not of the settings' size (from NewImage).
  virtual void RenderPass(Image& image) = 0;

  // Adds pass number `pass` only to the rows [rowBegin, rowEnd) of `image` (a share of the work,
  // e.g. one rank's), without counting the pass. The range is clipped to the image.
  virtual void RenderRows(Image& image, int pass, int rowBegin, int rowEnd) = 0;

  // Makes the pass in progress (on any thread) and every later one end at once without
  // touching their image: RenderPass then counts nothing. For stopping a render or cancelling
  // a job; Resume() renders again. Preview is not affected.
  void Stop() { stopped_.store(true); }
  void Resume() { stopped_.store(false); }
  bool Stopped() const { return stopped_.load(); }

  // A fast one-sample shaded picture of the scene (the normal display), 8-bit RGB. While
  // another thread is in a pass it does not wait: it runs on the calling thread alone.
  virtual std::vector<std::uint8_t> Preview() = 0;

 protected:
  std::atomic<bool> stopped_{false};  // read by the passes, between tiles
};

// What a progress record states after `passes` of `target` passes (one sample per pixel each)
// that took `elapsedSeconds` in all.
struct Progress {
  double secondsPerSample = 0;  // mean time of one pass so far; 0 before the first
  double elapsedSeconds = 0;
  double remainingSeconds = 0;  // estimated time to the target at the mean rate; 0 when unknown
  double fraction = 0;          // passes / target, in [0, 1]
};
Progress MeasureProgress(int passes, int target, double elapsedSeconds);

// Root mean square difference of the mean images of `a` and `b` (same size), in linear units.
double RmsDifference(const Image& a, const Image& b);

}  // namespace render
