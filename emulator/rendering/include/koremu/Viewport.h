// Each 3D window's view as the host application drives it: its camera (the named views, orbit,
// pan, zoom, fit, an explicit camera, the projection), its size in pixels, and the scene every
// window shows. One call per user action; each restarts the window's render from pass 0
// (a settled resize adds one "resolution" Config record). A call that returns false with
// `error` (what is wrong) changed nothing.
#pragma once

#include "render/CameraControl.h"
#include "render/Renderer.h"

#include <optional>
#include <string>

namespace koremu {

struct WindowCamera {
  render::View view = render::View::Perspective;  // Custom once anything but a view moved it
  render::Camera camera;
  int width = 0;   // the render's size in pixels
  int height = 0;
};
// False when the window is unknown, has no viewer, or rendering is not enabled.
bool DescribeCamera(const std::string& window, WindowCamera& camera);

// The named view (ViewNamed: "perspective", "front", "back", "right", "left", "top", "bottom").
bool ViewWindow(const std::string& window, render::View view, std::string& error);
bool SetWindowProjection(const std::string& window, render::Camera::Projection projection, std::string& error);
bool OrbitWindow(const std::string& window, double degreesAround, double degreesUp, std::string& error);
bool PanWindow(const std::string& window, double dx, double dy, std::string& error);
bool ZoomWindow(const std::string& window, double factor, std::string& error);
bool FitWindow(const std::string& window, std::string& error);
bool SetWindowCamera(const std::string& window, render::Vec3 eye, render::Vec3 target,
                     std::optional<float> fovYDegrees, std::string& error);
// Within render::kDefaultImageLimits.
bool ResizeWindow(const std::string& window, int width, int height, std::string& error);

// Another scene for every window (a file render::LoadSceneFile reads; the caller decides which
// files a user may name), each window going back to the new scene's own camera.
bool OpenScene(const std::string& path, std::string& error);

}  // namespace koremu
