// Each window's view as the host application drives it: the camera arithmetic on the window's
// camera and scene box, its size, and a new scene for every window.
#include "RenderInternal.h"
#include "ViewerRenderThread.h"

#include "koremu/Viewport.h"
#include "render/ImageLimits.h"

#include <functional>

namespace koremu {

namespace {

using CameraStep = std::function<std::optional<render::Camera>(const rendering::WindowView&, std::string&)>;

// Gives the functions that report a reason one shared wording for a failed lookup. A null result
// means error is already filled in, so callers just return false.
rendering::ViewerRenderThread* Thread(const std::string& window, std::string& error) {
  rendering::ViewerRenderThread* thread = rendering::ThreadOf(window);
  if (!thread) error = "window '" + window + "' has no render (unknown, without a viewer, or rendering is off)";
  return thread;
}

// The window's camera after `step`, named `view`; nothing changes when the step refuses.
bool MoveCamera(const std::string& window, render::View view, const CameraStep& step, std::string& error) {
  // Works on a copy of the view and hands it back whole through ChangeView, so a step that returns
  // no camera leaves the window and its render untouched. Reading and setting are two separate
  // calls: a view set by another thread in between would be overwritten, which is why views are
  // changed from the interactive thread only.
  rendering::ViewerRenderThread* thread = Thread(window, error);
  if (!thread) return false;
  rendering::WindowView next = thread->View();
  std::optional<render::Camera> camera = step(next, error);
  if (!camera) return false;
  next.point.camera = *camera;
  // The name travels with the camera: ViewWindow passes the view it went to, while the other
  // callers pass Custom, even if the step happens to give the same camera again.
  next.view = view;
  thread->ChangeView(next);
  return true;
}

}  // namespace

bool DescribeCamera(const std::string& window, WindowCamera& camera) {
  rendering::ViewerRenderThread* thread = rendering::ThreadOf(window);
  if (!thread) return false;
  // One copy supplies the name, camera and size, so they belong to the same moment. For a window
  // without a render the result is false and the caller's struct keeps its old values.
  const rendering::WindowView view = thread->View();
  camera.view = view.view;
  camera.camera = view.point.camera;
  camera.width = view.point.width;
  camera.height = view.point.height;
  return true;
}

bool ViewWindow(const std::string& window, render::View view, std::string& error) {
  return MoveCamera(window, view, [&](const rendering::WindowView& now, std::string& why) {
    // Starts from the scene's own camera, not the window's present one, so earlier orbits, pans or
    // zooms do not affect where a named view ends up.
    std::optional<render::Camera> camera = render::ViewCamera(view, now.point.scene->camera, now.box);
    if (!camera) why = std::string("'") + render::ViewName(view) + "' is no view to go to";
    return camera;
  }, error);
}

bool SetWindowProjection(const std::string& window, render::Camera::Projection projection, std::string& error) {
  return MoveCamera(window, render::View::Custom, [&](const rendering::WindowView& now, std::string& why) {
    return render::WithProjection(now.point.camera, projection, why);
  }, error);
}

bool OrbitWindow(const std::string& window, double degreesAround, double degreesUp, std::string& error) {
  return MoveCamera(window, render::View::Custom, [&](const rendering::WindowView& now, std::string& why) {
    return render::Orbit(now.point.camera, degreesAround, degreesUp, why);
  }, error);
}

bool PanWindow(const std::string& window, double dx, double dy, std::string& error) {
  return MoveCamera(window, render::View::Custom, [&](const rendering::WindowView& now, std::string& why) {
    return render::Pan(now.point.camera, dx, dy, why);
  }, error);
}

bool ZoomWindow(const std::string& window, double factor, std::string& error) {
  // The scene box goes along with the camera, as it does for Fit; Orbit and Pan work from the
  // camera alone.
  return MoveCamera(window, render::View::Custom, [&](const rendering::WindowView& now, std::string& why) {
    return render::Zoom(now.point.camera, factor, now.box, why);
  }, error);
}

bool FitWindow(const std::string& window, std::string& error) {
  return MoveCamera(window, render::View::Custom, [&](const rendering::WindowView& now, std::string& why) {
    return render::Fit(now.point.camera, now.box, why);
  }, error);
}

bool SetWindowCamera(const std::string& window, render::Vec3 eye, render::Vec3 target,
                     std::optional<float> fovYDegrees, std::string& error) {
  return MoveCamera(window, render::View::Custom, [&](const rendering::WindowView& now, std::string& why) {
    return render::SetCamera(now.point.camera, eye, target, fovYDegrees, why);
  }, error);
}

bool ResizeWindow(const std::string& window, int width, int height, std::string& error) {
  // The size is checked before the window is looked up, so a bad size is what gets reported even
  // when the window is unknown too.
  if (std::string problem = render::ImageSizeError(width, height); !problem.empty()) {
    error = "size " + problem;
    return false;
  }
  rendering::ViewerRenderThread* thread = Thread(window, error);
  if (!thread) return false;
  rendering::WindowView next = thread->View();
  // Only the size changes; the camera and the view's name stay. A window in a named view therefore
  // keeps that name after a resize, unlike after a camera step.
  next.point.width = width;
  next.point.height = height;
  thread->ChangeView(next);
  return true;
}

bool OpenScene(const std::string& path, std::string& error) {
  const std::shared_ptr<const rendering::Session> now = rendering::CurrentSession();
  if (!now) {
    error = "the renderer is off";
    return false;
  }
  // The new session takes over every option of the present one except the scene path.
  RenderOptions options = now->options;
  options.scenePath = path;
  // Loading comes before anything is replaced: if it fails, the old session and all windows' views
  // stay as they were.
  std::shared_ptr<const rendering::Session> session = rendering::LoadSession(options, error);
  if (!session) return false;
  rendering::ReplaceSession(session);
  for (rendering::ViewerRenderThread* thread : rendering::RenderThreads()) {
    // Each window starts from the new scene's initial view, so its former camera and view name are
    // dropped.
    rendering::WindowView next = rendering::InitialView(*session);
    const rendering::WindowView was = thread->View();
    next.point.width = was.point.width;  // the window keeps its size
    next.point.height = was.point.height;
    thread->ChangeView(next);
  }
  return true;
}

}  // namespace koremu
