// Camera arithmetic for viewers, in double; each result is checked as every camera is.
#include "render/CameraControl.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Math.h"

namespace render {
namespace {

struct D3 {
  double x = 0, y = 0, z = 0;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(D3 a) { return std::sqrt(Dot(a, a)); }
D3 Unit(D3 a) { return a * (1.0 / Length(a)); }
D3 ToD3(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 ToVec3(D3 v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr D3 kWorldUp{0, 1, 0};
// Framing leaves this much room around the box.
constexpr double kFrameMargin = 1.05;
// How far past the box face nearest the eye primary rays start, in box diagonals: past the
// walls and what lies flat on them, like a ceiling's lamp.
constexpr double kInsideFace = 1e-3;
// The eye stops this far (radians) from a pole.
constexpr double kPoleMargin = 1e-3;
constexpr double kZoomMin = 1e-4, kZoomMax = 1e6;  // distances or heights, in box diagonals

// The camera's unit view direction, right and up axes.
struct Axes {
  D3 forward, right, up;
};
Axes AxesOf(const Camera& camera) {
  Axes a;
  a.forward = Unit(ToD3(camera.target) - ToD3(camera.eye));
  a.right = Unit(Cross(a.forward, Unit(ToD3(camera.up))));
  a.up = Cross(a.right, a.forward);
  return a;
}

D3 Rotate(D3 v, D3 axis, double angle) {  // about a unit axis, right-handed
  const double c = std::cos(angle), s = std::sin(angle);
  return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1 - c));
}

double Diagonal(const SceneBox& box) {
  const double d = Length(ToD3(box.hi) - ToD3(box.lo));
  return d > 0 ? d : 1.0;  // a box of one point: sizes relative to one unit
}
D3 Centre(const SceneBox& box) { return (ToD3(box.lo) + ToD3(box.hi)) * 0.5; }

double ViewHeightAtTarget(const Camera& camera) {
  if (camera.projection == Camera::Projection::Orthographic) return camera.orthoHeight;
  return 2 * Length(ToD3(camera.target) - ToD3(camera.eye)) * std::tan(camera.fovYDegrees * kDegree / 2);
}

// The box's extent across the view (the larger of its width and height on the screen).
double ExtentAcross(const SceneBox& box, const Axes& axes) {
  const D3 half = (ToD3(box.hi) - ToD3(box.lo)) * 0.5;
  auto spread = [&](D3 axis) { return 2 * (half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z)); };
  return std::max(spread(axes.right), spread(axes.up));
}

// Where primary rays start: just inside the box face the view axis enters by, when the scene
// is closed and the eye outside it; else at the eye.
double NearInside(const SceneBox& box, D3 eye, D3 forward) {
  const D3 lo = ToD3(box.lo), hi = ToD3(box.hi);
  const std::array<double, 3> o{eye.x, eye.y, eye.z}, d{forward.x, forward.y, forward.z}, l{lo.x, lo.y, lo.z},
      h{hi.x, hi.y, hi.z};
  bool outside = false;
  double enter = 0, leave = INFINITY;
  for (std::size_t i = 0; i < 3; ++i) {
    outside = outside || o[i] < l[i] || o[i] > h[i];
    if (d[i] == 0) {
      if (o[i] < l[i] || o[i] > h[i]) return 0;
      continue;
    }
    double t0 = (l[i] - o[i]) / d[i], t1 = (h[i] - o[i]) / d[i];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  if (!box.closed || !outside || enter > leave) return 0;
  return enter + kInsideFace * Diagonal(box);
}

std::optional<Camera> Checked(const Camera& camera, std::string& error) {
  error = CameraError(camera);
  if (!error.empty()) return std::nullopt;
  return camera;
}

// The box framed along `axes`, looking at its centre.
Camera Framed(Camera camera, const Axes& axes, const SceneBox& box) {
  const D3 centre = Centre(box);
  const double radius = Diagonal(box) / 2;
  double distance = 2 * radius;  // orthographic: outside the box, which is all that matters
  if (camera.projection == Camera::Projection::Orthographic)
    camera.orthoHeight = static_cast<float>(std::max(ExtentAcross(box, axes), 1e-6 * radius) * kFrameMargin);
  else
    distance = radius / std::sin(camera.fovYDegrees * kDegree / 2) * kFrameMargin;
  const D3 eye = centre - axes.forward * distance;
  camera.eye = ToVec3(eye);
  camera.target = ToVec3(centre);
  camera.up = ToVec3(axes.up);
  camera.nearDistance = static_cast<float>(NearInside(box, eye, axes.forward));
  return camera;
}

// Moves the eye to `distance` from the target along the view axis; a near plane keeps its
// place in the scene, and goes when the eye passes it.
Camera AtDistance(Camera camera, double distance) {
  const D3 target = ToD3(camera.target), eye = ToD3(camera.eye);
  const double before = Length(target - eye);
  camera.eye = ToVec3(target - Unit(target - eye) * distance);
  if (camera.nearDistance > 0) camera.nearDistance = static_cast<float>(std::max(0.0, camera.nearDistance + distance - before));
  return camera;
}

bool Finite(double v) { return std::isfinite(v); }

struct NamedView {
  View view;
  const char* name;
  D3 forward, up;
};
constexpr NamedView kViews[] = {
    {View::Perspective, "perspective", {}, {}},
    {View::Front, "front", {0, 0, -1}, {0, 1, 0}},
    {View::Back, "back", {0, 0, 1}, {0, 1, 0}},
    {View::Right, "right", {-1, 0, 0}, {0, 1, 0}},
    {View::Left, "left", {1, 0, 0}, {0, 1, 0}},
    {View::Top, "top", {0, -1, 0}, {0, 0, -1}},
    {View::Bottom, "bottom", {0, 1, 0}, {0, 0, 1}},
    {View::Custom, "custom", {}, {}},
};

}  // namespace

const char* ViewName(View view) {
  for (const NamedView& v : kViews)
    if (v.view == view) return v.name;
  return "custom";
}

std::optional<View> ViewNamed(std::string_view name) {
  for (const NamedView& v : kViews)
    if (v.view != View::Custom && name == v.name) return v.view;
  return std::nullopt;
}

std::optional<Camera> ViewCamera(View view, const Camera& initial, const SceneBox& box) {
  if (view == View::Perspective) return initial;
  for (const NamedView& v : kViews) {
    if (v.view != view || view == View::Custom) continue;
    Camera camera = initial;
    camera.projection = Camera::Projection::Orthographic;
    return Framed(camera, {v.forward, Cross(v.forward, v.up), v.up}, box);
  }
  return std::nullopt;
}

std::optional<Camera> Orbit(const Camera& camera, double degreesAround, double degreesUp, std::string& error) {
  if (!Finite(degreesAround) || !Finite(degreesUp)) {
    error = "orbit angles must be finite numbers";
    return std::nullopt;
  }
  if (!(error = CameraError(camera)).empty()) return std::nullopt;
  const D3 target = ToD3(camera.target);
  const Axes axes = AxesOf(camera);
  const double distance = Length(ToD3(camera.eye) - target);
  const double around = degreesAround * kDegree;
  D3 offset = Rotate(axes.forward * -1.0, kWorldUp, around), up = Rotate(axes.up, kWorldUp, around);
  D3 right = Rotate(axes.right, kWorldUp, around);
  // About the horizontal axis across the view, so that the angle to the pole changes by just
  // the angle asked; straight above or below, the view's own right axis.
  const D3 level = Cross(offset * -1.0, kWorldUp);
  if (Length(level) > 1e-9) right = Unit(level) * (Dot(level, right) < 0 ? -1.0 : 1.0);
  const double polar = std::atan2(Length(Cross(offset, kWorldUp)), Dot(offset, kWorldUp));
  const double lowest = std::min(kPoleMargin, polar), highest = std::max(3.14159265358979323846 - kPoleMargin, polar);
  const double raised = polar - std::clamp(polar - degreesUp * kDegree, lowest, highest);
  offset = Rotate(offset, right, -raised);
  up = Rotate(up, right, -raised);
  Camera out = camera;
  out.eye = ToVec3(target + Unit(offset) * distance);
  out.up = ToVec3(Unit(up));
  return Checked(out, error);
}

std::optional<Camera> Pan(const Camera& camera, double dx, double dy, std::string& error) {
  if (!Finite(dx) || !Finite(dy)) {
    error = "pan offsets must be finite numbers";
    return std::nullopt;
  }
  if (!(error = CameraError(camera)).empty()) return std::nullopt;
  const Axes axes = AxesOf(camera);
  const double height = ViewHeightAtTarget(camera);
  const D3 move = axes.right * (dx * height) + axes.up * (dy * height);
  Camera out = camera;
  out.eye = ToVec3(ToD3(camera.eye) + move);
  out.target = ToVec3(ToD3(camera.target) + move);
  return Checked(out, error);
}

std::optional<Camera> Zoom(const Camera& camera, double factor, const SceneBox& box, std::string& error) {
  if (!Finite(factor) || factor <= 0) {
    error = "the zoom factor must be a number above 0";
    return std::nullopt;
  }
  if (!(error = CameraError(camera)).empty()) return std::nullopt;
  const double size = Diagonal(box);
  auto clamped = [&](double v) { return std::clamp(v / factor, kZoomMin * size, kZoomMax * size); };
  Camera out = camera;
  if (camera.projection == Camera::Projection::Orthographic)
    out.orthoHeight = static_cast<float>(clamped(camera.orthoHeight));
  else
    out = AtDistance(camera, clamped(Length(ToD3(camera.target) - ToD3(camera.eye))));
  return Checked(out, error);
}

std::optional<Camera> Fit(const Camera& camera, const SceneBox& box, std::string& error) {
  if (!(error = CameraError(camera)).empty()) return std::nullopt;
  return Checked(Framed(camera, AxesOf(camera), box), error);
}

std::optional<Camera> SetCamera(const Camera& camera, Vec3 eye, Vec3 target, std::optional<float> fovYDegrees,
                                std::string& error) {
  Camera out = camera;
  out.eye = eye;
  out.target = target;
  if (fovYDegrees) out.fovYDegrees = *fovYDegrees;
  out.nearDistance = 0;
  out.up = {0, 1, 0};
  const D3 forward = ToD3(target) - ToD3(eye);
  if (Length(forward) > 0 && Length(Cross(Unit(forward), kWorldUp)) < 1e-3)
    out.up = {0, 0, forward.y < 0 ? -1.0f : 1.0f};  // straight down or up: as the top and bottom views
  return Checked(out, error);
}

std::optional<Camera> WithProjection(const Camera& camera, Camera::Projection projection, std::string& error) {
  if (!(error = CameraError(camera)).empty()) return std::nullopt;
  if (camera.projection == projection) return camera;
  Camera out = camera;
  out.projection = projection;
  if (projection == Camera::Projection::Orthographic) {
    out.orthoHeight = static_cast<float>(ViewHeightAtTarget(camera));
  } else {
    out = AtDistance(out, camera.orthoHeight / (2 * std::tan(camera.fovYDegrees * kDegree / 2)));
  }
  return Checked(out, error);
}

Camera FramedFromFront(Vec3 lo, Vec3 hi, float fovYDegrees) {
  Camera cam;
  cam.fovYDegrees = fovYDegrees;
  Vec3 centre = (lo + hi) * 0.5f;
  float radius = std::max(render::Length(hi - lo) * 0.5f, 1e-3f);
  float distance = radius / std::sin(fovYDegrees * 0.5f * kPi / 180.0f) * 1.05f;
  cam.target = centre;
  cam.eye = centre + Normalize(Vec3{0.0f, 0.35f, 1.0f}) * distance;
  cam.up = {0, 1, 0};
  return cam;
}

}  // namespace render
