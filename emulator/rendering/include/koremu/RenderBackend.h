// Where a window's render is carried out: the seam between the emulated viewer and a renderer.
//
// A viewer whose ray-tracing view mode is set (and whose support was prepared with EnableRTVM)
// hands each render to a backend, on the viewer's own render thread. Without the distributed
// flag the host's local engine renders. With it, the remote backend does: by default a probe
// that tries a TCP connection to the configured server and reports, in an Error record, that it
// cannot render there (nothing answers, or no remote client is installed). A host application
// that can talk to a render server installs a factory of its own with SetRemoteBackendFactory;
// its backend then renders remotely and streams the images and records back through the sink.
//
// A backend's contract:
// - Render runs on the render thread, never on the interactive thread, and returns when the
//   render reached its target, failed, or NextPass answered false (then soon: the host waits
//   for it before a window goes, a module is unloaded or the host is reset).
// - One pass per true answer of NextPass. In scripts NextPass waits for the virtual clock (one
//   pass per period advanced) while the interactive thread waits for the render thread, so a
//   backend that follows it gives the same records and images on every run.
// - Records go out through Log only, each stating what the backend did; Log stamps their time
//   from the render's clock (virtual in scripts) and sends them through the host's log manager on
//   the calling thread. The builders below give the shapes the log dialog reads.
// - Image (or ImageRgb8) hands over the image so far; from the first call the window shows it
//   instead of its normal display. A backend that produced nothing leaves the normal display.
// - A backend holds no host object: the sink is all it may call.
// - A backend follows the window's view (camera, size, scene) within one render: after each
//   NextPass it takes a changed view with TakeView and starts again from pass 0, posting no
//   "stopped" record; at its target it waits in AwaitChange instead of returning. A remote
//   render that returned (it failed) is started afresh by the next change.
#pragma once

#include "KORVisRayTracingLog.h"
#include "koremu/MessageValue.h"
#include "koremu/Renderer.h"
#include "render/Renderer.h"
#include "renderlog/Record.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace koremu {

using LogRecord = KORVisRayTracingLogNotification::LogInfo;

// What a window looks at and how large it is.
struct Viewpoint {
  std::shared_ptr<const render::Scene> scene;
  render::Camera camera;
  int width = 0;
  int height = 0;
};

// One render asked of a backend.
struct RenderRequest {
  std::string window;                          // the window whose viewer renders
  RendererView settings;                       // as taken at UpdateRayTracingProperties
  std::shared_ptr<const render::Scene> scene;  // the window's; its own camera is the initial one
  render::Camera camera;                       // the window's camera
  render::RenderSettings render;               // the window's size, target samples, threads
};

// What a backend reports to; called from the render thread only.
class RenderSink {
 public:
  virtual void Log(LogRecord record) = 0;
  virtual void Image(const render::Image& image) = 0;
  // The same for a backend that holds only the image's 8-bit mean (`rgb`, render::ToRgb8 of
  // the image, width * height * 3) and its pass count: the window shows and saves those bytes.
  virtual void ImageRgb8(int width, int height, int passes, std::vector<std::uint8_t> rgb) = 0;
  virtual bool NextPass() = 0;
  // Milliseconds since the render started, on the render's clock.
  virtual std::int64_t ElapsedMs() const = 0;
  // True once the render is to end: for a backend that waits on something else (a connection).
  virtual bool StopRequested() const = 0;

  // For a backend that follows the view. True with the window's view when it changed since the
  // render started or last took it.
  virtual bool TakeView(Viewpoint& view) = 0;
  // No change of view came within the settling time (300 ms of the host's clock) of the last.
  virtual bool ViewSettled() const = 0;
  // At the target: waits until the view changes, or (with `untilSettled`) the last change
  // settles, then true; false once the render is to end.
  virtual bool AwaitChange(bool untilSettled) = 0;
  // A change of view stops `engine`'s pass in progress (Engine::Stop); TakeView resumes it.
  // Null before the engine goes.
  virtual void InterruptWith(render::Engine* engine) = 0;
  // The render's clock is the wall clock: coarse previews are worth making.
  virtual bool OnRealTime() const = 0;
  // A coarse image of the newest view, shown scaled up to the window's size until the next
  // image; it counts no pass and enters no image.
  virtual void Preview(const render::Image& image) = 0;
  // The same for a backend that holds only the preview's 8-bit sRGB (`rgb`, width * height * 3).
  virtual void PreviewRgb8(int width, int height, std::vector<std::uint8_t> rgb) = 0;

 protected:
  ~RenderSink() = default;
};

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  virtual void Render(const RenderRequest& request, RenderSink& sink) = 0;
};

// Makes the backend of each distributed render; an empty factory puts the TCP probe back.
using RemoteBackendFactory = std::function<std::unique_ptr<RenderBackend>()>;
void SetRemoteBackendFactory(RemoteBackendFactory factory);

// The renderer's records (renderlog/RenderRecords.h, where their texts and levels are defined)
// as the host's; time stamps are the sink's.
LogRecord ToLogRecord(const renderlog::Record& record);
LogRecord ConfigRecord(const std::string& key, const std::string& value);
LogRecord InitializationRecord(std::int64_t elapsedMs, float fraction);
LogRecord PassRecord(int passes, int target, std::int64_t passesMs, std::int64_t elapsedMs);
LogRecord StoppedRecord(std::int64_t elapsedMs);
LogRecord MessageRecord(KORVisRayTracingLogNotification::LogLevel level, const std::string& text,
                        const std::string& detail1 = std::string(),
                        const std::string& detail2 = std::string());

}  // namespace koremu
