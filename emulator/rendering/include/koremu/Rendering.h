// The emulated viewers' rendering, as the host application drives it: on or off for the
// session, the scene and sizes, each window's render state, its picture and PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace koremu {

struct RenderOptions {
  std::string scenePath;     // a scene file (.obj, .gltf, .glb); empty: the engine's built-in scene
  int width = 640;
  int height = 360;
  int targetSamples = 256;   // passes of one render
  int threads = 0;           // 0: the cores the process may use (render::CoreCount)
  int passPeriodMs = 100;    // on the virtual clock, one pass per period advanced
  int stressRecordsPerSecond = 0;  // extra Debug records while rendering (benchmarks)
};

// From now on every viewer made renders while its ray-tracing view mode is set (viewers made
// before stay without). False with `error` when the scene cannot be read. Without this call the
// host has no renderer: the view-mode bit is all there is.
bool EnableRendering(const RenderOptions& options, std::string& error);
bool RenderingEnabled();
// What the scene's loader refused or changed ("FILE:LINE: WHAT (N times)"), each also a Warning
// record at the start of every render.
std::vector<std::string> SceneWarnings();

// Stops every render and joins its thread (a render starts again at the next change of its
// viewer's state).
void HaltRendering();

struct RenderView {
  bool rendering = false;     // a render is under way
  bool showsRender = false;   // the window shows a render's image, not its normal display
  int passes = 0;             // passes in the image shown (0 for the normal display)
  int target = 0;             // passes a render aims at
  std::string lastError;      // the renderer's last Error record (text and details), kept until
                              // the window's next image; empty when there is none
  // Changes of the window's view (camera, size, scene) so far, and the change the picture
  // shown is of (a render's image, a preview or the normal display).
  std::uint64_t viewChanges = 0;
  std::uint64_t shownViewChanges = 0;
};
// False when the window is unknown, has no viewer, or rendering is not enabled.
bool DescribeRender(const std::string& window, RenderView& view);

// What the window shows: the render's image, a coarse preview of it scaled up to the window's
// size (on the wall clock, just after a change of view), or its normal display (a one-sample
// preview).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 8-bit RGB, row 0 at the top
};
// Always of the window's view now: a normal display not drawn yet is drawn on this thread.
bool WindowPicture(const std::string& window, Picture& picture, std::string& error);
// What a pane shows, shared rather than copied: the picture the render thread made with its
// last pass or preview (a reader converts nothing), or the normal display. On real time a normal
// display is never waited for: until that of the view now is drawn (on another thread, a Render
// notice following), the one of an earlier view is returned, as RenderView::shownViewChanges
// says. Null with `error` as WindowPicture.
std::shared_ptr<const Picture> WindowSnapshot(const std::string& window, std::string& error);
bool SaveWindowPicture(const std::string& window, const std::string& path, std::string& error);

// Time the render threads spent since rendering was enabled, for benchmarks.
struct RenderStats {
  std::int64_t renderNs = 0;   // in passes and previews
  std::int64_t discardedNs = 0;   // of which in those a change of view stopped (thrown away)
  std::int64_t supersededNs = 0;  // from a change of view until the render took it (spent on a
                                  // camera no longer the newest)
  std::int64_t postingNs = 0;  // sending records through the log manager
  std::int64_t records = 0;
  std::int64_t passes = 0;
};
RenderStats CurrentRenderStats();

}  // namespace koremu
