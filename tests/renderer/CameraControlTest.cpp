// Camera arithmetic: the views, orbit, pan, zoom, fit, explicit cameras and projection
// switches, and the near plane that lets the axis views look into a closed room.
#include "render/CameraControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using render::Camera;
using render::Vec3;

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
Vec3 Unit(Vec3 a) {
  const float l = Length(a);
  return {a.x / l, a.y / l, a.z / l};
}
Vec3 Forward(const Camera& c) { return Unit(Sub(c.target, c.eye)); }
float Distance(const Camera& c) { return Length(Sub(c.target, c.eye)); }

void ExpectNear(Vec3 a, Vec3 b, float tolerance, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Every corner of the box lies in the view (a square one, the narrowest framing promises).
void ExpectFramed(const Camera& c, const render::SceneBox& box, const std::string& what) {
  const Vec3 f = Forward(c), right = Unit(Cross(f, c.up)), up = Cross(right, f);
  const float tanHalf = std::tan(c.fovYDegrees * 3.14159265f / 360.0f);
  for (int i = 0; i < 8; ++i) {
    const Vec3 corner{i & 1 ? box.hi.x : box.lo.x, i & 2 ? box.hi.y : box.lo.y, i & 4 ? box.hi.z : box.lo.z};
    const Vec3 v = Sub(corner, c.eye);
    const float depth = Dot(v, f);
    const float half = c.projection == Camera::Projection::Orthographic ? c.orthoHeight / 2 : depth * tanHalf;
    EXPECT_GT(depth, 0.0f) << what << " corner " << i;
    EXPECT_LE(std::fabs(Dot(v, right)), half * 1.0001f) << what << " corner " << i;
    EXPECT_LE(std::fabs(Dot(v, up)), half * 1.0001f) << what << " corner " << i;
  }
}

struct Room {
  render::Scene scene = render::BuiltInScene();
  render::SceneBox box = *render::BoxOf(scene);
};

TEST(CameraControl, BoxOfTheBuiltInRoomIsClosedAndATriangleIsNot) {
  Room room;
  ExpectNear(room.box.lo, {-1.6f, 0, -1.5f}, 1e-6f, "lo");
  ExpectNear(room.box.hi, {1.6f, 2, 4}, 1e-6f, "hi");
  EXPECT_TRUE(room.box.closed);
  render::Scene open = room.scene;
  open.meshes[0].indices.resize(6);  // the floor alone of the white walls
  EXPECT_FALSE(render::BoxOf(open)->closed);
  EXPECT_FALSE(render::BoxOf(render::Scene{}).has_value());
}

TEST(CameraControl, EachViewLooksAlongItsAxisAtTheCentreAndFramesTheBox) {
  Room room;
  struct Case {
    const char* name;
    Vec3 forward, up;
  } cases[] = {{"front", {0, 0, -1}, {0, 1, 0}}, {"back", {0, 0, 1}, {0, 1, 0}},  {"right", {-1, 0, 0}, {0, 1, 0}},
               {"left", {1, 0, 0}, {0, 1, 0}},   {"top", {0, -1, 0}, {0, 0, -1}}, {"bottom", {0, 1, 0}, {0, 0, 1}}};
  for (const Case& c : cases) {
    const auto view = render::ViewNamed(c.name);
    ASSERT_TRUE(view.has_value()) << c.name;
    EXPECT_EQ(render::ViewName(*view), std::string(c.name));
    const auto camera = render::ViewCamera(*view, room.scene.camera, room.box);
    ASSERT_TRUE(camera.has_value()) << c.name;
    EXPECT_EQ(render::CameraError(*camera), "") << c.name;
    EXPECT_EQ(camera->projection, Camera::Projection::Orthographic) << c.name;
    ExpectNear(Forward(*camera), c.forward, 1e-6f, c.name);
    ExpectNear(camera->up, c.up, 1e-6f, c.name);
    ExpectNear(camera->target, {0, 1, 1.25f}, 1e-6f, c.name);
    ExpectFramed(*camera, room.box, c.name);
    // The room is closed: every axis view starts just inside the wall it looks through.
    EXPECT_GT(camera->nearDistance, 0.0f) << c.name;
  }
  EXPECT_EQ(render::ViewCamera(render::View::Perspective, room.scene.camera, room.box)->eye.z, room.scene.camera.eye.z);
  EXPECT_FALSE(render::ViewNamed("custom").has_value());
  EXPECT_FALSE(render::ViewNamed("sideways").has_value());
  EXPECT_FALSE(render::ViewCamera(render::View::Custom, room.scene.camera, room.box).has_value());
}

// Blue (the low block) over red at a pixel of a square preview.
bool BlueAt(const render::Scene& scene, int x, int y) {
  render::RenderSettings settings;
  settings.width = settings.height = 64;
  settings.threads = 1;
  std::string error;
  auto engine = render::Engine::Create(scene, settings, error);
  EXPECT_NE(engine, nullptr) << error;
  const auto rgb = engine->Preview();
  const std::size_t i = 3 * (static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x));
  return rgb[i + 2] > rgb[i];
}

TEST(CameraControl, TopViewOfTheRoomSeesItsContentsBelowTheCeiling) {
  Room room;
  const Camera top = *render::ViewCamera(render::View::Top, room.scene.camera, room.box);
  // Primary rays start below the ceiling (y = 2) and its lamp (0.002 under it), above the
  // tall block (its top at y = 1.2).
  const float start = top.eye.y - top.nearDistance;
  EXPECT_LT(start, 1.998f);
  EXPECT_GT(start, 1.2f);
  // The low blue block, at x 0.05, z 0.75, shows from above; without the near plane the
  // ceiling hides it.
  render::Scene scene = room.scene;
  scene.camera = top;
  const float half = top.orthoHeight / 2;
  const int x = static_cast<int>((0.05f / half + 1) * 32), y = static_cast<int>((1 - (1.25f - 0.75f) / half) * 32);
  EXPECT_TRUE(BlueAt(scene, x, y));
  scene.camera.nearDistance = 0;
  EXPECT_FALSE(BlueAt(scene, x, y));
  // An open scene keeps its eye's view: no near plane.
  render::SceneBox open = room.box;
  open.closed = false;
  EXPECT_EQ(render::ViewCamera(render::View::Top, room.scene.camera, open)->nearDistance, 0.0f);
}

TEST(CameraControl, OrbitKeepsTheDistanceAndTheTarget) {
  Room room;
  const Camera start = room.scene.camera;
  struct Case {
    double around, up;
  } cases[] = {{90, 0}, {-30, 10}, {0, -45}, {725, 30}, {1e-4, 1e-4}};
  for (const Case& c : cases) {
    std::string error;
    const auto moved = render::Orbit(start, c.around, c.up, error);
    ASSERT_TRUE(moved.has_value()) << error;
    EXPECT_NEAR(Distance(*moved), Distance(start), 1e-5f) << c.around << " " << c.up;
    ExpectNear(moved->target, start.target, 0, "target");
    EXPECT_NEAR(Dot(Forward(*moved), moved->up), 0.0f, 1e-6f) << "up across the view";
  }
  // A quarter turn around the vertical axis: from +z to +x of the target, at the same height.
  std::string error;
  const Camera quarter = *render::Orbit(start, 90, 0, error);
  EXPECT_NEAR(quarter.eye.x - start.target.x, start.eye.z - start.target.z, 1e-5f);
  EXPECT_NEAR(quarter.eye.y, start.eye.y, 1e-5f);
  // Round the whole way back.
  ExpectNear(render::Orbit(start, 360, 0, error)->eye, start.eye, 1e-5f, "full turn");
}

TEST(CameraControl, OrbitStopsJustShortOfEitherPoleAndNeverFlips) {
  Room room;
  const Camera start = room.scene.camera;
  for (double up : {200.0, -200.0}) {
    std::string error;
    const Camera moved = *render::Orbit(start, 0, up, error);
    const Vec3 offset = Unit(Sub(moved.eye, moved.target));
    const float pole = std::acos(std::fabs(offset.y));
    EXPECT_GT(pole, 0.0f) << up;
    EXPECT_LT(pole, 0.01f) << up;
    EXPECT_EQ(offset.y > 0, up > 0);
    // Not over the pole: the eye stays on the side it started (+z), up keeps pointing up.
    EXPECT_GT(offset.z, 0.0f) << up;
    EXPECT_GT(moved.up.y, 0.0f) << up;
    // Further on, it stays there.
    ExpectNear(render::Orbit(moved, 0, up, error)->eye, moved.eye, 1e-6f, "at the pole");
  }
  // From the top view (at the pole already) down is the only way.
  std::string error;
  const Camera top = *render::ViewCamera(render::View::Top, start, room.box);
  ExpectNear(render::Orbit(top, 0, 30, error)->eye, top.eye, 1e-6f, "top, up");
  EXPECT_GT(render::Orbit(top, 0, -30, error)->eye.z, top.eye.z);  // towards the front, as its up says
}

TEST(CameraControl, PanMovesEyeAndTargetAcrossTheView) {
  Room room;
  for (const Camera& start : {room.scene.camera, *render::ViewCamera(render::View::Front, room.scene.camera, room.box)}) {
    std::string error;
    const Camera moved = *render::Pan(start, 0.5, -0.25, error);
    ExpectNear(Forward(moved), Forward(start), 1e-6f, "direction");
    const float height = start.projection == Camera::Projection::Orthographic
                             ? start.orthoHeight
                             : 2 * Distance(start) * std::tan(start.fovYDegrees * 3.14159265f / 360.0f);
    const Vec3 shift = Sub(moved.target, start.target);
    const Vec3 right = Unit(Cross(Forward(start), start.up));
    EXPECT_NEAR(Dot(shift, right), 0.5f * height, 1e-4f);
    EXPECT_NEAR(Length(shift), std::hypot(0.5f, 0.25f) * height, 1e-4f);
    ExpectNear(Sub(moved.eye, start.eye), shift, 1e-5f, "eye with the target");
  }
  std::string error;
  EXPECT_FALSE(render::Pan(room.scene.camera, NAN, 0, error).has_value());
  EXPECT_NE(error, "");
}

TEST(CameraControl, ZoomDividesDistanceOrHeightWithinItsClamp) {
  Room room;
  const float diagonal = Length(Sub(room.box.hi, room.box.lo));
  const Camera perspective = room.scene.camera;
  const Camera front = *render::ViewCamera(render::View::Front, perspective, room.box);
  struct Case {
    double factor;
    float distance;  // perspective, or the front view's height; 0: the camera's divided by 2
  } cases[] = {{2, 0}, {1e12, 1e-4f * diagonal}, {1e-12, 1e6f * diagonal}};
  for (const Case& c : cases) {
    std::string error;
    const Camera near = *render::Zoom(perspective, c.factor, room.box, error);
    EXPECT_NEAR(Distance(near), c.distance ? c.distance : Distance(perspective) / 2, Distance(near) * 1e-5f);
    ExpectNear(Forward(near), Forward(perspective), 1e-3f, "direction");  // float eyes a ten-thousandth away
    const Camera small = *render::Zoom(front, c.factor, room.box, error);
    EXPECT_NEAR(small.orthoHeight, c.distance ? c.distance : front.orthoHeight / 2, small.orthoHeight * 1e-5f);
    ExpectNear(small.eye, front.eye, 0, "an orthographic zoom keeps the eye");
  }
  for (double bad : {0.0, -2.0, static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
    std::string error;
    EXPECT_FALSE(render::Zoom(perspective, bad, room.box, error).has_value()) << bad;
    EXPECT_NE(error.find("zoom factor"), std::string::npos) << error;
  }
  // Zooming into the front view in perspective keeps its near plane where it was in the room.
  std::string error;
  const Camera persp = *render::WithProjection(front, Camera::Projection::Perspective, error);
  const Camera closer = *render::Zoom(persp, 1.1, room.box, error);
  EXPECT_NEAR(closer.eye.z - closer.nearDistance, persp.eye.z - persp.nearDistance, 1e-5f);
  EXPECT_EQ(render::Zoom(persp, 3, room.box, error)->nearDistance, 0.0f);  // the eye is in the room
}

TEST(CameraControl, FitFramesTheBoxAndKeepsTheDirection) {
  Room room;
  std::string error;
  for (const Camera& start :
       {*render::Orbit(render::SetCamera(room.scene.camera, {7, 3, -2}, {0.5f, 0, 0}, 30.0f, error).value(), 0, 0, error),
        *render::WithProjection(*render::SetCamera(room.scene.camera, {-9, 8, 20}, {1, 1, 1}, {}, error),
                                Camera::Projection::Orthographic, error)}) {
    const auto fitted = render::Fit(start, room.box, error);
    ASSERT_TRUE(fitted.has_value()) << error;
    ExpectNear(Forward(*fitted), Forward(start), 1e-5f, "direction");
    ExpectNear(fitted->target, {0, 1, 1.25f}, 1e-6f, "target");
    ExpectFramed(*fitted, room.box, "fit");
    EXPECT_GT(fitted->nearDistance, 0.0f);  // outside the closed room
  }
}

TEST(CameraControl, ExplicitCamerasAndProjectionSwitches) {
  Room room;
  std::string error;
  EXPECT_FALSE(render::SetCamera(room.scene.camera, {1, 2, 3}, {1, 2, 3}, {}, error).has_value());
  EXPECT_NE(error.find("eye and target coincide"), std::string::npos) << error;
  const Camera down = *render::SetCamera(room.scene.camera, {0, 5, 0}, {0, 0, 0}, 70.0f, error);
  ExpectNear(down.up, {0, 0, -1}, 0, "straight down");
  EXPECT_EQ(down.fovYDegrees, 70.0f);
  EXPECT_FALSE(render::SetCamera(room.scene.camera, {0, 0, 0}, {0, 0, 1}, 180.0f, error).has_value());

  // The view's height at the target is kept both ways, and back again.
  const Camera start = room.scene.camera;
  const Camera flat = *render::WithProjection(start, Camera::Projection::Orthographic, error);
  EXPECT_NEAR(flat.orthoHeight, 2 * Distance(start) * std::tan(start.fovYDegrees * 3.14159265f / 360.0f), 1e-5f);
  const Camera front = *render::ViewCamera(render::View::Front, start, room.box);
  const Camera deep = *render::WithProjection(front, Camera::Projection::Perspective, error);
  EXPECT_NEAR(2 * Distance(deep) * std::tan(deep.fovYDegrees * 3.14159265f / 360.0f), front.orthoHeight, 1e-5f);
  const Camera back = *render::WithProjection(deep, Camera::Projection::Orthographic, error);
  EXPECT_NEAR(back.orthoHeight, front.orthoHeight, 1e-5f);
}

}  // namespace
