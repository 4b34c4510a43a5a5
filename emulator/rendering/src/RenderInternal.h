// Seams between the files of the emulated viewer's rendering: the session, backends, counters.
#pragma once

#include "koremu/RenderBackend.h"
#include "koremu/Rendering.h"
#include "world/ViewerRender.h"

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
  std::vector<std::string> sceneWarnings;  // what its loader refused or changed
};
std::shared_ptr<const Session> CurrentSession();
// The render of a new viewer of `window`, or null while rendering is not enabled.
std::unique_ptr<world::ViewerRender> MakeViewerRender(const std::string& window);
void Register(ViewerRenderThread* thread);
void Unregister(ViewerRenderThread* thread);
void CountRender(std::int64_t ns);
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
