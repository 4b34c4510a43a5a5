// The scene's box, and whether its geometry closes it (a room seen from outside shows only its
// walls).
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "Math.h"
#include "render/CameraControl.h"

namespace render {
namespace {

// Measures the box around the vertices that the scene's triangles use, then tests whether
// triangles lying in its six faces cover them. BoxOf must finish growing the box first, because
// FaceCovered takes each face's plane and extents from it. FaceCovered flattens the triangles of
// one face to two axes and asks Inside about a grid of sample points. The first face with a gap
// ends the search and leaves the box open.
float Axis(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Points of a face sampled on a grid: the face counts as covered when every one lies in a
// triangle of the face's plane.
constexpr int kFaceSamples = 8;

struct Flat {
  double ax, ay, bx, by, cx, cy;  // a triangle in the face's two axes
};

bool Inside(const Flat& t, double px, double py, double tolerance) {
  auto side = [](double x0, double y0, double x1, double y1, double x, double y) {
    return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
  };
  const double area = side(t.ax, t.ay, t.bx, t.by, t.cx, t.cy);
  if (area == 0) return false;
  // The sign lets triangles of either winding count. The slack scales with the triangle's own
  // size, so a sample on an edge shared by two triangles is not lost to rounding.
  const double s = area > 0 ? 1 : -1, slack = tolerance * std::fabs(area);
  return s * side(t.ax, t.ay, t.bx, t.by, px, py) >= -slack && s * side(t.bx, t.by, t.cx, t.cy, px, py) >= -slack &&
         s * side(t.cx, t.cy, t.ax, t.ay, px, py) >= -slack;
}

bool FaceCovered(const Scene& scene, const SceneBox& box, int axis, bool high) {
  // The other two axes in cyclic order: for axis 1, u is 2 and v is 0.
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  const float plane = Axis(high ? box.hi : box.lo, axis);
  const double extentU = Axis(box.hi, u) - Axis(box.lo, u), extentV = Axis(box.hi, v) - Axis(box.lo, v);
  // A box flat along u or v has no face area to sample, so it never counts as closed; the negated
  // test also catches NaN.
  if (!(extentU > 0) || !(extentV > 0)) return false;
  // Relative to the largest extent: a box of 10 x 4 x 3 accepts vertices up to 0.0001 off the
  // plane.
  const double onPlane = 1e-5 * std::max({extentU, extentV, static_cast<double>(Axis(box.hi, axis) - Axis(box.lo, axis))});
  std::vector<Flat> flats;
  for (const Mesh& mesh : scene.meshes)
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
      std::array<Vec3, 3> p{};
      bool usable = true;
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t index = mesh.indices[i + static_cast<std::size_t>(k)];
        usable = usable && index < mesh.positions.size();
        if (usable) p[static_cast<std::size_t>(k)] = mesh.positions[index];
        // One bad index or one vertex off the plane drops the whole triangle.
        usable = usable && std::fabs(static_cast<double>(Axis(p[static_cast<std::size_t>(k)], axis)) - plane) <= onPlane;
      }
      if (usable)
        flats.push_back({Axis(p[0], u), Axis(p[0], v), Axis(p[1], u), Axis(p[1], v), Axis(p[2], u), Axis(p[2], v)});
    }
  for (int i = 0; i < kFaceSamples; ++i)
    for (int j = 0; j < kFaceSamples; ++j) {
      // Samples sit at cell centres, off the face's border: an extent of 8 from 0 gives 0.5, 1.5
      // up to 7.5.
      const double pu = Axis(box.lo, u) + extentU * (i + 0.5) / kFaceSamples;
      const double pv = Axis(box.lo, v) + extentV * (j + 0.5) / kFaceSamples;
      if (std::none_of(flats.begin(), flats.end(), [&](const Flat& t) { return Inside(t, pu, pv, 1e-9); })) return false;
    }
  return true;
}

}  // namespace

std::optional<SceneBox> BoxOf(const Scene& scene) {
  constexpr float kBig = std::numeric_limits<float>::max();
  // Starts inverted, so the first vertex replaces both corners.
  SceneBox box{{kBig, kBig, kBig}, {-kBig, -kBig, -kBig}, false};
  bool any = false;
  for (const Mesh& mesh : scene.meshes)
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
      for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t index = mesh.indices[i + k];
        // Skips only this vertex; the triangle's other vertices still grow the box.
        if (index >= mesh.positions.size()) continue;
        const Vec3 p = mesh.positions[index];
        box.lo = {std::min(box.lo.x, p.x), std::min(box.lo.y, p.y), std::min(box.lo.z, p.z)};
        box.hi = {std::max(box.hi.x, p.x), std::max(box.hi.y, p.y), std::max(box.hi.z, p.z)};
        any = true;
      }
  if (!any) return std::nullopt;
  box.closed = true;
  for (int axis = 0; axis < 3 && box.closed; ++axis)
    box.closed = FaceCovered(scene, box, axis, false) && FaceCovered(scene, box, axis, true);
  return box;
}

}  // namespace render
