// Camera arithmetic for a viewer: the named views, orbit, pan, zoom, fit and explicit cameras,
// as pure functions of a camera and the scene's box. Every result passes CameraError; an
// operation that would not is refused with the reason and the camera given stays as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "render/Renderer.h"

namespace render {

// The axis-aligned box of a scene's triangles.
struct SceneBox {
  Vec3 lo, hi;
  // The geometry covers each of the box's six faces (a room, not an object in the open): seen
  // from outside, only its walls would show.
  bool closed = false;
};

// Empty for a scene without triangles.
std::optional<SceneBox> BoxOf(const Scene& scene);

// `Perspective` is the scene's own camera; the six axis views are orthographic and look at
// the box's centre: Front along -z, Back +z, Right -x, Left +x, Top -y (up -z), Bottom +y
// (up +z). `Custom` names any other camera and is no view to go to.
enum class View : std::uint8_t { Perspective, Front, Back, Right, Left, Top, Bottom, Custom };

// "perspective", "front", ..., "custom".
const char* ViewName(View view);
// The view of that name; empty for "custom" or an unknown name.
std::optional<View> ViewNamed(std::string_view name);

// The view's camera: `initial` for Perspective (the scene's camera); an axis view frames the
// box for any view wider than tall and, in a closed scene, starts primary rays just inside
// the box face nearest the eye. Empty for Custom.
std::optional<Camera> ViewCamera(View view, const Camera& initial, const SceneBox& box);

// Turns the eye around the target: `degreesAround` about the world's up axis (+y), then
// `degreesUp` about the view's right axis (positive raises the eye). The distance is kept;
// the eye stops just short of a pole instead of passing over it, so the view never flips.
std::optional<Camera> Orbit(const Camera& camera, double degreesAround, double degreesUp, std::string& error);

// Moves eye and target together along the view's right and up axes by `dx` and `dy` times the
// view's height at the target.
std::optional<Camera> Pan(const Camera& camera, double dx, double dy, std::string& error);

// Divides the distance to the target (perspective) or the view height (orthographic) by
// `factor` > 0, within 1e-4 to 1e6 times the box's diagonal. A near plane stays where it was
// in the scene while the eye moves.
std::optional<Camera> Zoom(const Camera& camera, double factor, const SceneBox& box, std::string& error);

// The box framed as by the views, the view direction and up kept; the near plane set as for
// the axis views.
std::optional<Camera> Fit(const Camera& camera, const SceneBox& box, std::string& error);

// `camera` looking from `eye` at `target` instead (up +y, or -z looking straight down and +z
// straight up), with `fovYDegrees` when given, its projection kept, no near plane. The eye on
// its target is refused.
std::optional<Camera> SetCamera(const Camera& camera, Vec3 eye, Vec3 target, std::optional<float> fovYDegrees,
                                std::string& error);

// The camera OBJ scenes (and glTF scenes without a camera of their own) start with: it looks at
// the box's centre from the front (+z), a little above, far enough for the bounding sphere to
// fit in the view.
Camera FramedFromFront(Vec3 lo, Vec3 hi, float fovYDegrees);

// The same view in the other projection: the view's height at the target is kept (the eye
// moves along the view axis when going to perspective, the near plane staying in place).
std::optional<Camera> WithProjection(const Camera& camera, Camera::Projection projection, std::string& error);

}  // namespace render
