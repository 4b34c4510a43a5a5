// The one soundness check of a camera, shared by scenes, the engine and the render server.
#include <cmath>
#include <string>

#include "Internal.h"
#include "Math.h"
#include "render/Renderer.h"

namespace render {
namespace {

constexpr float kMaxDepth = 4 * kMaxCoordinate;  // an orthographic height or a near distance
// Below this angle (in radians) between up and the view direction the view's right axis is
// lost to rounding.
constexpr double kMinUpAngle = 1e-6;

bool Within(Vec3 p) {
  return IsFinite(p) && std::fabs(p.x) <= kMaxCoordinate && std::fabs(p.y) <= kMaxCoordinate &&
         std::fabs(p.z) <= kMaxCoordinate;
}

bool IsZero(Vec3 a) { return a.x == 0 && a.y == 0 && a.z == 0; }

// The sine of the angle between a and b, in double: nothing underflows for any nonzero float
// vectors, however short.
double SineBetween(Vec3 a, Vec3 b) {
  const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
  const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
  const double la = std::sqrt(ax * ax + ay * ay + az * az), lb = std::sqrt(bx * bx + by * by + bz * bz);
  return std::sqrt(cx * cx + cy * cy + cz * cz) / (la * lb);
}

}  // namespace

std::string CameraError(const Camera& cam) {
  if (cam.projection != Camera::Projection::Perspective && cam.projection != Camera::Projection::Orthographic)
    return "camera: unknown projection";
  if (!Within(cam.eye) || !Within(cam.target) || !IsFinite(cam.up))
    return "camera: position not finite or beyond 1e15";
  // The direction as the engine computes it, in float.
  const Vec3 forward = cam.target - cam.eye;
  if (IsZero(forward)) return "camera: eye and target coincide";
  if (IsZero(cam.up)) return "camera: up vector is zero";
  if (SineBetween(forward, cam.up) < kMinUpAngle)
    return "camera: up vector is along the view direction";
  if (cam.projection == Camera::Projection::Perspective &&
      (!std::isfinite(cam.fovYDegrees) || cam.fovYDegrees <= 0.0f || cam.fovYDegrees >= 180.0f))
    return "camera: field of view outside (0, 180) degrees";
  if (cam.projection == Camera::Projection::Orthographic &&
      (!std::isfinite(cam.orthoHeight) || cam.orthoHeight <= 0.0f || cam.orthoHeight > kMaxDepth))
    return "camera: orthographic height outside (0, 4e15]";
  if (!std::isfinite(cam.nearDistance) || cam.nearDistance < 0.0f || cam.nearDistance > kMaxDepth)
    return "camera: near distance outside [0, 4e15]";
  return {};
}

}  // namespace render
