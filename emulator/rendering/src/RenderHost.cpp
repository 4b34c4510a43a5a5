// The session's rendering: on or off, its scene, every viewer's render thread, the virtual clock's
// syncs, the normal display and what the host application reads of a window's render.
#include "RenderInternal.h"
#include "ViewerRenderThread.h"

#include "koremu/Loop.h"
#include "loop/Clock.h"
#include "world/World.h"

#include "koremu/Rendering.h"
#include "render/SceneFile.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace koremu::rendering {

namespace {

struct Host {
  std::mutex mutex;
  std::shared_ptr<const Session> session;
  std::vector<ViewerRenderThread*> threads;
  // The normal displays' engine, made once per scene; one picture at a time, on any thread.
  std::mutex previewMutex;
  std::unique_ptr<render::Engine> previewEngine;
  std::shared_ptr<const render::Scene> previewScene;
  std::atomic<std::int64_t> renderNs{0};
  std::atomic<std::int64_t> discardedNs{0};
  std::atomic<std::int64_t> supersededNs{0};
  std::atomic<std::int64_t> postingNs{0};
  std::atomic<std::int64_t> records{0};
  std::atomic<std::int64_t> passes{0};
};

Host& TheHost() {
  static auto* host = new Host;  // never destroyed: render threads are joined by the exit hook
  return *host;
}

// Called on the interactive thread whenever the clock moves or a turn begins.
void OnClock(std::int64_t nowMs) {
  Host& host = TheHost();
  std::vector<ViewerRenderThread*> threads;
  {
    std::lock_guard lock(host.mutex);
    threads = host.threads;
  }
  // Render threads go only on the interactive thread, which is this one.
  for (ViewerRenderThread* thread : threads) thread->Sync(nowMs);
}

// The render threads are stopped when the library goes away at process exit.
struct ExitHalt {
  ~ExitHalt() { HaltAll(); }
} exitHalt;

}  // namespace

ViewerRenderThread* ThreadOf(const std::string& window) {
  world::EmuWindow* found = world::FindLiveWindow(window);
  // Every viewer's render is a thread of this room: no other room installs the maker.
  return found && found->Viewer() ? static_cast<ViewerRenderThread*>(found->Viewer()->Render()) : nullptr;
}

std::shared_ptr<const Session> CurrentSession() {
  Host& host = TheHost();
  std::lock_guard lock(host.mutex);
  return host.session;
}

std::unique_ptr<world::ViewerRender> MakeViewerRender(const std::string& window) {
  if (!CurrentSession()) return nullptr;
  return std::make_unique<ViewerRenderThread>(window);
}

void Register(ViewerRenderThread* thread) {
  Host& host = TheHost();
  std::lock_guard lock(host.mutex);
  host.threads.push_back(thread);
}

void Unregister(ViewerRenderThread* thread) {
  Host& host = TheHost();
  std::lock_guard lock(host.mutex);
  std::erase(host.threads, thread);
}

void CountRender(std::int64_t ns, bool discarded) {
  TheHost().renderNs += ns;
  if (discarded) TheHost().discardedNs += ns;
  ++TheHost().passes;
}

void CountSuperseded(std::int64_t ns) { TheHost().supersededNs += ns; }

WindowView InitialView(const Session& session) {
  WindowView view;
  view.point.scene = session.scene;
  view.point.camera = session.scene->camera;
  view.point.width = session.options.width;
  view.point.height = session.options.height;
  view.box = session.box;
  // A scene's own orthographic camera is none of the named views.
  view.view = view.point.camera.projection == render::Camera::Projection::Orthographic ? render::View::Custom
                                                                                      : render::View::Perspective;
  return view;
}

std::vector<ViewerRenderThread*> RenderThreads() {
  Host& host = TheHost();
  std::lock_guard lock(host.mutex);
  return host.threads;
}

std::shared_ptr<const Session> LoadSession(const RenderOptions& options, std::string& error) {
  auto session = std::make_shared<Session>();
  session->options = options;
  if (options.scenePath.empty()) {
    session->scene = std::make_shared<const render::Scene>(render::BuiltInScene());
  } else {
    std::optional<render::Scene> scene = render::LoadSceneFile(options.scenePath, error, session->sceneWarnings);
    if (!scene) return nullptr;
    session->scene = std::make_shared<const render::Scene>(std::move(*scene));
  }
  std::optional<render::SceneBox> box = render::BoxOf(*session->scene);
  if (!box) {
    error = options.scenePath + ": no triangles";
    return nullptr;
  }
  session->box = *box;
  return session;
}

void ReplaceSession(std::shared_ptr<const Session> session) {
  Host& host = TheHost();
  {
    std::lock_guard lock(host.mutex);
    host.session = std::move(session);
  }
  std::lock_guard lock(host.previewMutex);  // after a picture being drawn, if any
  host.previewEngine.reset();
  host.previewScene.reset();
}

std::shared_ptr<const Picture> DrawNormalDisplay(const Viewpoint& view, std::string& error) {
  const std::shared_ptr<const Session> session = CurrentSession();
  if (!session) {
    error = "rendering is off";
    return nullptr;
  }
  Host& host = TheHost();
  std::lock_guard lock(host.previewMutex);
  if (!host.previewEngine || view.scene != host.previewScene) {
    render::RenderSettings settings;
    settings.width = view.width;
    settings.height = view.height;
    settings.targetSamples = session->options.targetSamples;
    settings.threads = session->options.threads;
    host.previewEngine = render::Engine::Create(*view.scene, settings, error);
    host.previewScene = host.previewEngine ? view.scene : nullptr;
    if (!host.previewEngine) return nullptr;
  }
  if (!host.previewEngine->SetView(view.camera, view.width, view.height, error)) return nullptr;
  auto picture = std::make_shared<Picture>();
  picture->width = view.width;
  picture->height = view.height;
  picture->rgb = host.previewEngine->Preview();
  return picture;
}

void CountPosting(std::int64_t ns) {
  TheHost().postingNs += ns;
  ++TheHost().records;
}

void HaltAll() {
  Host& host = TheHost();
  std::vector<ViewerRenderThread*> threads;
  {
    std::lock_guard lock(host.mutex);
    threads = host.threads;
  }
  for (ViewerRenderThread* thread : threads) thread->Halt(false);  // all at once, then wait
  for (ViewerRenderThread* thread : threads) thread->Halt(true);
}

}  // namespace koremu::rendering

namespace koremu {

bool EnableRendering(const RenderOptions& options, std::string& error) {
  std::shared_ptr<const rendering::Session> session = rendering::LoadSession(options, error);
  if (!session) return false;
  rendering::ReplaceSession(std::move(session));
  core::SetClockObserver(&rendering::OnClock);
  return true;
}

bool RenderingEnabled() { return rendering::CurrentSession() != nullptr; }

std::vector<std::string> SceneWarnings() {
  const std::shared_ptr<const rendering::Session> session = rendering::CurrentSession();
  return session ? session->sceneWarnings : std::vector<std::string>();
}

void HaltRendering() { rendering::HaltAll(); }

bool DescribeRender(const std::string& window, RenderView& view) {
  rendering::ViewerRenderThread* thread = rendering::ThreadOf(window);
  if (!thread) return false;
  view = thread->Describe();
  return true;
}

namespace {

enum class Staleness { Allowed, None };

// What the window shows; with Staleness::Allowed on real time, the newest normal display drawn
// while that of the view now is drawn off this thread (a Render notice follows it), so that a
// camera change never waits for it.
std::shared_ptr<const Picture> ShownPicture(const std::string& window, Staleness staleness, std::string& error) {
  rendering::ViewerRenderThread* thread = rendering::ThreadOf(window);
  if (!thread) {
    error = "window '" + window + "' has no render (unknown, without a viewer, or rendering is off)";
    return nullptr;
  }
  if (std::shared_ptr<const Picture> snapshot = thread->RenderedSnapshot()) return snapshot;
  if (staleness == Staleness::Allowed && koremu::IsRealTime()) return thread->NewestNormalDisplay(error);
  return thread->NormalDisplayOfView(error);
}

}  // namespace

std::shared_ptr<const Picture> WindowSnapshot(const std::string& window, std::string& error) {
  return ShownPicture(window, Staleness::Allowed, error);
}

bool WindowPicture(const std::string& window, Picture& picture, std::string& error) {
  const std::shared_ptr<const Picture> snapshot = ShownPicture(window, Staleness::None, error);
  if (!snapshot) return false;
  picture = *snapshot;
  return true;
}

bool SaveWindowPicture(const std::string& window, const std::string& path, std::string& error) {
  rendering::ViewerRenderThread* thread = rendering::ThreadOf(window);
  render::Image image;
  if (thread && thread->RenderedImage(image)) return render::WritePng(path, image, error);
  Picture picture;
  if (!WindowPicture(window, picture, error)) return false;
  return render::WritePngRgb8(path, picture.width, picture.height, picture.rgb, error);
}

RenderStats CurrentRenderStats() {
  rendering::Host& host = rendering::TheHost();
  RenderStats stats;
  stats.renderNs = host.renderNs;
  stats.discardedNs = host.discardedNs;
  stats.supersededNs = host.supersededNs;
  stats.postingNs = host.postingNs;
  stats.records = host.records;
  stats.passes = host.passes;
  return stats;
}

}  // namespace koremu
