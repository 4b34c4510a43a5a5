// The local backend: the engine on this machine's CPU, pass by pass.
#include "RenderInternal.h"
#include "renderlog/RenderRecords.h"

#include <chrono>
#include <string>

namespace koremu::rendering {

namespace {

using Notification = KORVisRayTracingLogNotification;
using Steady = std::chrono::steady_clock;

class LocalBackend final : public RenderBackend {
 public:
  explicit LocalBackend(int stressRecordsPerSecond) : _stressRate(stressRecordsPerSecond) {}

  void Render(const RenderRequest& request, RenderSink& sink) override {
    // The engine traces on the CPU only; a GPU setting is honoured as far as it can be.
    if (request.settings.hardware != 0)
      sink.Log(ToLogRecord(renderlog::GpuFallbackRecord(renderlog::GpuMissingOn::ThisHost)));
    sink.Log(InitializationRecord(sink.ElapsedMs(), 0.0f));
    std::string error;
    std::unique_ptr<render::Engine> engine =
        request.scene ? render::Engine::Create(*request.scene, request.render, error) : nullptr;
    if (!engine) {
      sink.Log(MessageRecord(Notification::LevelError, "Renderer initialization failed", error));
      return;
    }
    const render::RenderSettings& settings = engine->Settings();
    sink.Log(ToLogRecord(renderlog::RendererConfigRecord(engine->Describe())));
    sink.Log(ToLogRecord(renderlog::ResolutionConfigRecord(settings.width, settings.height)));
    sink.Log(ToLogRecord(renderlog::QualityConfigRecord(settings.targetSamples)));
    sink.Log(MessageRecord(Notification::LevelInfo, "Rendering window " + request.window));

    render::Image image = engine->NewImage();
    const std::int64_t passesStartMs = sink.ElapsedMs();
    const Steady::time_point stressStart = Steady::now();
    std::int64_t stressSent = 0;
    while (image.passes < settings.targetSamples) {
      if (!sink.NextPass()) {
        sink.Log(StoppedRecord(sink.ElapsedMs()));
        return;
      }
      const Steady::time_point start = Steady::now();
      engine->RenderPass(image);
      CountRender(std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start).count());
      sink.Image(image);
      const std::int64_t elapsed = sink.ElapsedMs();
      sink.Log(PassRecord(image.passes, settings.targetSamples, elapsed - passesStartMs, elapsed));
      if (_stressRate > 0) {
        // Catch up with the asked rate: records the renderer really sent, numbered.
        const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - stressStart)
                             .count() * _stressRate / 1000;
        for (; stressSent < due; ++stressSent)
          sink.Log(MessageRecord(Notification::LevelDebug, "Stress record " + std::to_string(stressSent + 1)));
      }
    }
    sink.Log(ToLogRecord(renderlog::TargetReachedRecord(image.passes, sink.ElapsedMs())));
  }

 private:
  const int _stressRate;
};

}  // namespace

std::unique_ptr<RenderBackend> MakeLocalBackend(int stressRecordsPerSecond) {
  return std::make_unique<LocalBackend>(stressRecordsPerSecond);
}

}  // namespace koremu::rendering
