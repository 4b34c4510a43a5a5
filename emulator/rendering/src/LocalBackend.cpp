// The local backend: the engine on this machine's CPU, pass by pass.
#include "RenderInternal.h"
#include "render/CoarsePreview.h"
#include "renderlog/RenderRecords.h"

#include <chrono>
#include <string>

namespace koremu::rendering {

namespace {

using Notification = KORVisRayTracingLogNotification;
using Steady = std::chrono::steady_clock;

double MsSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Keeps the engine stoppable by changes of view while it lives.
class Interruptible {
 public:
  // The sink keeps a raw pointer to the engine, so this object must be destroyed before the engine
  // is. In Render it is declared after `engine`, so every return clears the pointer first.
  Interruptible(RenderSink& sink, render::Engine* engine) : _sink(sink) { _sink.InterruptWith(engine); }
  ~Interruptible() { _sink.InterruptWith(nullptr); }
  Interruptible(const Interruptible&) = delete;
  Interruptible& operator=(const Interruptible&) = delete;

 private:
  RenderSink& _sink;
};

// One Render call serves many views: the loop asks the sink whether to go on, takes a changed
// view, then makes either one preview or one pass. It ends when the sink answers false or an
// engine cannot take a view.
class LocalBackend final : public RenderBackend {
 public:
  // Debug records per second of wall time; zero or less sends none.
  explicit LocalBackend(int stressRecordsPerSecond) : _stressRate(stressRecordsPerSecond) {}

  void Render(const RenderRequest& request, RenderSink& sink) override {
    // The engine traces on the CPU only; a GPU setting is honoured as far as it can be.
    if (request.settings.hardware != 0)
      sink.Log(ToLogRecord(renderlog::GpuFallbackRecord(renderlog::GpuMissingOn::ThisHost)));
    sink.Log(InitializationRecord(sink.ElapsedMs(), 0.0f));
    std::string error;
    Viewpoint view{request.scene, request.camera, request.render.width, request.render.height};
    std::unique_ptr<render::Engine> engine = MakeEngine(view, request.render, error);
    if (!engine) {
      sink.Log(MessageRecord(Notification::LevelError, "Renderer initialization failed", error));
      return;
    }
    const render::RenderSettings& settings = engine->Settings();
    sink.Log(ToLogRecord(renderlog::RendererConfigRecord(engine->Describe())));
    sink.Log(ToLogRecord(renderlog::ResolutionConfigRecord(settings.width, settings.height)));
    sink.Log(ToLogRecord(renderlog::QualityConfigRecord(settings.targetSamples)));
    sink.Log(MessageRecord(Notification::LevelInfo, "Rendering window " + request.window));

    auto interruptible = std::make_unique<Interruptible>(sink, engine.get());
    // A copy, so the loop needs nothing from `settings` once a change of scene has replaced the
    // engine.
    const int target = settings.targetSamples;
    // The size last put in a resolution record. Dragging from 640x360 through 700x400 to 800x450
    // without settling gives one record, for 800x450; returning to 640x360 before settling gives
    // none.
    int reportedWidth = view.width, reportedHeight = view.height;
    render::Image image = engine->NewImage();
    std::int64_t passesStartMs = sink.ElapsedMs();
    int coarseLevel = 0;  // the next preview's, 0: none
    bool reached = false;
    const Steady::time_point stressStart = Steady::now();
    std::int64_t stressSent = 0;
    for (;;) {
      const bool resized = view.width != reportedWidth || view.height != reportedHeight;
      if (resized && sink.ViewSettled()) {
        sink.Log(ToLogRecord(renderlog::ResolutionConfigRecord(view.width, view.height)));
        reportedWidth = view.width;
        reportedHeight = view.height;
      }
      // `reached` limits the target record to one per view, since this branch runs again after
      // each wake-up. The wait also ends on settling only while a new size is still unreported.
      // Ending here posts no "stopped" record, unlike an end between passes.
      if (image.passes >= target) {
        if (!reached) sink.Log(ToLogRecord(renderlog::TargetReachedRecord(image.passes, sink.ElapsedMs())));
        reached = true;
        if (!sink.AwaitChange(resized && !sink.ViewSettled())) return;
      } else if (!sink.NextPass()) {
        sink.Log(StoppedRecord(sink.ElapsedMs()));
        return;
      }
      Viewpoint next;
      if (sink.TakeView(next)) {
        if (next.scene != view.scene) {
          // Clears the sink's pointer first, because the assignment below destroys the old engine.
          interruptible.reset();
          engine = MakeEngine(next, request.render, error);
          if (!engine) {
            sink.Log(MessageRecord(Notification::LevelError, "Renderer initialization failed", error));
            return;
          }
          interruptible = std::make_unique<Interruptible>(sink, engine.get());
        } else if (!engine->SetView(next.camera, next.width, next.height, error)) {
          sink.Log(MessageRecord(Notification::LevelError, "Render failed", error));
          return;
        }
        view = next;
        // Samples of the old view cannot be mixed with the new one, so the image starts again at 0
        // passes and in the new size. Pass time restarts too: a view taken at 2000 ms whose first
        // pass ends at 2500 ms reports 500 ms of passes and 2500 ms elapsed.
        image = engine->NewImage();
        passesStartMs = sink.ElapsedMs();
        coarseLevel = sink.OnRealTime() ? render::kCoarsestPreviewLevel : 0;
        reached = false;
        continue;
      }
      // Going back to the top posts the pending resolution record; falling through would add a
      // pass beyond the target.
      if (image.passes >= target) continue;  // woken to say the change settled
      // One preview per turn, so a stop or a newer view is noticed before the next level or the
      // first full pass.
      if (coarseLevel > 0) {
        coarseLevel = Preview(*engine, view, coarseLevel, sink);
        continue;
      }
      const Steady::time_point start = Steady::now();
      engine->RenderPass(image);
      // Counted before the check below, so the time of a stopped pass is recorded as well.
      CountRender(std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start).count(),
                  engine->Stopped());
      if (engine->Stopped()) continue;  // a change of view came: take it
      sink.Image(image);
      const std::int64_t elapsed = sink.ElapsedMs();
      sink.Log(PassRecord(image.passes, target, elapsed - passesStartMs, elapsed));
      if (_stressRate > 0) {
        // Catch up with the asked rate: records the renderer really sent, numbered.
        const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - stressStart)
                             .count() * _stressRate / 1000;
        // At 50 per second, 1500 ms makes 75 due; with 60 already sent, this sends numbers 61 to
        // 75. The count runs across changes of view and waits at the target.
        for (; stressSent < due; ++stressSent)
          sink.Log(MessageRecord(Notification::LevelDebug, "Stress record " + std::to_string(stressSent + 1)));
      }
    }
  }

 private:
  static std::unique_ptr<render::Engine> MakeEngine(const Viewpoint& view, render::RenderSettings settings,
                                                    std::string& error) {
    if (!view.scene) {
      error = "no scene";
      return nullptr;
    }
    // The view's size replaces the one in the request, which may be out of date after a resize.
    settings.width = view.width;
    settings.height = view.height;
    std::unique_ptr<render::Engine> engine = render::Engine::Create(*view.scene, settings, error);
    if (engine && !engine->SetView(view.camera, view.width, view.height, error)) return nullptr;
    return engine;
  }

  // One preview at `level`, shown scaled up; the level of the next (0: none).
  static int Preview(render::Engine& engine, const Viewpoint& view, int level, RenderSink& sink) {
    const Steady::time_point start = Steady::now();
    const render::Image coarse = render::RenderCoarsePreview(engine, view.camera, view.width, view.height, level);
    const double ms = MsSince(start);
    CountRender(std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start).count(),
                engine.Stopped());
    // The level stays the same, but taking the new view sets it back to the coarsest.
    if (coarse.passes == 0) return level;  // a change of view came: take it
    sink.Preview(coarse);
    return render::NextPreviewLevel(level, ms);
  }

  const int _stressRate;
};

}  // namespace

std::unique_ptr<RenderBackend> MakeLocalBackend(int stressRecordsPerSecond) {
  return std::make_unique<LocalBackend>(stressRecordsPerSecond);
}

}  // namespace koremu::rendering
