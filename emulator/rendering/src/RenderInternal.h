// Seams between the files of the emulated viewer's rendering: the session, backends, counters.
#pragma once

#include "koremu/RenderBackend.h"
#include "koremu/Rendering.h"
#include "world/ViewerRender.h"

#include "render/CameraControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace koremu::rendering {

class ViewerRenderThread;

// RenderHost.cpp: the session's options and scene; null while rendering is not enabled.
struct Session {
  RenderOptions options;
  std::shared_ptr<const render::Scene> scene;
  render::SceneBox box;                    // of the scene
  std::vector<std::string> sceneWarnings;  // what its loader refused or changed
};
std::shared_ptr<const Session> CurrentSession();
// A session of `options` with its scene read; null with `error` when the scene cannot be.
std::shared_ptr<const Session> LoadSession(const RenderOptions& options, std::string& error);
// The session from now on (every render already running keeps the scene it has).
void ReplaceSession(std::shared_ptr<const Session> session);
// The render of `window`'s viewer; null for an unknown window, one without a viewer, or while
// rendering is not enabled.
ViewerRenderThread* ThreadOf(const std::string& window);

// A window's view: its camera and the view's name, its size, its scene and the scene's box.
struct WindowView {
  Viewpoint point;
  render::SceneBox box;
  render::View view = render::View::Perspective;
};
// A new window's view of the session's scene: the scene's camera at the session's size.
WindowView InitialView(const Session& session);
// Every window's render, for a new scene.
std::vector<ViewerRenderThread*> RenderThreads();
// The render of a new viewer of `window`, or null while rendering is not enabled.
std::unique_ptr<world::ViewerRender> MakeViewerRender(const std::string& window);
void Register(ViewerRenderThread* thread);
void Unregister(ViewerRenderThread* thread);
void CountRender(std::int64_t ns, bool discarded);
void CountSuperseded(std::int64_t ns);
void CountPosting(std::int64_t ns);
// Halts every render and joins its thread; at unload, reset and exit.
void HaltAll();

// LocalBackend.cpp: the engine on this machine.
std::unique_ptr<RenderBackend> MakeLocalBackend(int stressRecordsPerSecond);

// RemoteBackend.cpp: the installed factory's backend, or the TCP probe.
std::unique_ptr<RenderBackend> MakeRemoteBackend();

// LogManager.cpp
int LogRegistrationCount();
// Drops every registration and stops the renderer thread (joined).
void ResetLogManager();
// Drops every registration of `subscriber` and returns once none of their calls is still running
// on another thread (called by the event subscriber's destructor).
void DropLogSubscriber(KOREventSubscriber* subscriber);

}  // namespace koremu::rendering
