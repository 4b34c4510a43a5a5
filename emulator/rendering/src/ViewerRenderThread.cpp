// One viewer's render: its render thread, the grants of the virtual clock, and the sink that
// stamps and sends the backend's records.
#include "ViewerRenderThread.h"

#include "RenderInternal.h"

#include "koremu/LogManager.h"
#include "koremu/Loop.h"
#include "loop/ChangeNotices.h"

#include <chrono>
#include <exception>
#include <utility>

namespace koremu::rendering {

namespace {

using Steady = std::chrono::steady_clock;

std::int64_t NsSince(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start).count();
}

}  // namespace

// One render as its backend sees it. Its clock is the virtual one (the moment of the step
// under way) or the wall clock.
class ViewerRenderThread::RenderRun final : public RenderSink {
 public:
  RenderRun(ViewerRenderThread& owner, std::uint64_t generation, bool onVirtualClock, std::int64_t startMs,
      int periodMs)
      : _owner(owner),
        _generation(generation),
        _virtual(onVirtualClock),
        _startMs(startMs),
        _stepMs(startMs),
        _periodMs(periodMs > 0 ? periodMs : 1),
        _realStart(Steady::now()) {}

  void Log(LogRecord record) override {
    {
      std::lock_guard lock(_owner._mutex);
      if (_owner._halted || _owner._shutdown) return;  // a halted render says nothing more
    }
    record.timeStamp = (_virtual ? _stepMs : koremu::NowMs()) / 1000;
    record.sourceId = static_cast<std::uint32_t>(_generation);
    // An error may reach no log dialog (none open, or one of another window): the window keeps
    // it until its next image, so that the host can still say it.
    if (record.level == KORVisRayTracingLogNotification::LevelError) {
      std::string error = record.text.ConvertToChar();
      for (const KORUnicodeString* detail : {&record.detail1, &record.detail2})
        if (*detail->ConvertToChar()) error += std::string(" ") + detail->ConvertToChar();
      std::lock_guard lock(_owner._mutex);
      _owner._lastError = std::move(error);
    }
    const Steady::time_point start = Steady::now();
    EmitLogFromThisThread(record);
    CountPosting(NsSince(start));
  }

  void Image(const render::Image& image) override {
    // Converted here, once a pass, so that whoever shows the picture converts nothing.
    auto snapshot = std::make_shared<Picture>();
    snapshot->width = image.width;
    snapshot->height = image.height;
    snapshot->rgb = render::ToRgb8(image);
    {
      std::lock_guard lock(_owner._mutex);
      _owner._image = image;
      _owner._snapshot = std::move(snapshot);
      _owner._showsImage = true;
      _owner._lastError.clear();
    }
    notices::Notify(ChangeKind::Render, &_owner);
  }

  bool NextPass() override {
    ViewerRenderThread& s = _owner;
    std::unique_lock lock(s._mutex);
    for (;;) {
      if (s._shutdown || s._halted) return false;
      const bool stop = !s._wanted || s._generation != _generation;
      if (!_virtual) return !stop;
      if (s.Granted()) {
        if (stop) {
          _stepMs = s._grantedMs;
          return false;
        }
        const std::int64_t due = _startMs + static_cast<std::int64_t>(_passes + 1) * _periodMs;
        if (due <= s._grantedMs) {
          _stepMs = due;
          ++_passes;
          s._waitingDue = -1;
          return true;
        }
        s._waitingDue = due;
      }
      s.Acknowledge();
      s._wake.wait(lock);
    }
  }

  std::int64_t ElapsedMs() const override {
    if (_virtual) return _stepMs - _startMs;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - _realStart).count();
  }

  bool StopRequested() const override {
    std::lock_guard lock(_owner._mutex);
    if (_owner._shutdown || _owner._halted) return true;
    return !_virtual && (!_owner._wanted || _owner._generation != _generation);
  }

 private:
  ViewerRenderThread& _owner;
  const std::uint64_t _generation;
  const bool _virtual;
  const std::int64_t _startMs;
  std::int64_t _stepMs;  // virtual clock: the moment of the step under way
  const int _periodMs;
  int _passes = 0;       // passes granted so far
  const Steady::time_point _realStart;
};

ViewerRenderThread::ViewerRenderThread(std::string window) : _window(std::move(window)) { Register(this); }

ViewerRenderThread::~ViewerRenderThread() {
  Unregister(this);
  {
    std::lock_guard lock(_mutex);
    _shutdown = true;
  }
  _wake.notify_all();
  if (_thread.joinable()) _thread.join();
}

void ViewerRenderThread::SetWanted(bool wanted) {
  std::lock_guard lock(_mutex);
  if (wanted && !_wanted) {
    ++_generation;
    _halted = false;
  }
  _wanted = wanted;
  if (wanted) EnsureThread();
  _wake.notify_all();
}

void ViewerRenderThread::TakeSettings(const RendererView& settings) {
  std::lock_guard lock(_mutex);
  _settings = settings;
  if (_wanted) {
    ++_generation;
    _halted = false;
    EnsureThread();
  }
  _wake.notify_all();
}

void ViewerRenderThread::EnsureThread() {
  if (!_thread.joinable()) _thread = std::thread([this] { Main(); });
}

void ViewerRenderThread::Halt(bool wait) {
  std::thread retired;
  {
    std::lock_guard lock(_mutex);
    _halted = true;
    _showsImage = false;
    if (wait) {
      _retire = true;
      retired.swap(_thread);
    }
  }
  _wake.notify_all();
  if (!retired.joinable()) return;
  retired.join();  // the render ends at its next step; a new thread starts when one is wanted
  std::lock_guard lock(_mutex);
  _retire = false;
}

void ViewerRenderThread::Sync(std::int64_t nowMs) {
  std::unique_lock lock(_mutex);
  if (!_thread.joinable() || koremu::IsRealTime()) return;
  const bool stopDue = _running && (_halted || !_wanted || _generation != _startedGeneration);
  const bool passDue = _running && (_waitingDue < 0 || _waitingDue <= nowMs);
  if (!StartPending() && !stopDue && !passDue) return;
  _grantedMs = nowMs;
  ++_grantSeq;
  _wake.notify_all();
  _idle.wait(lock, [this] { return _ackSeq == _grantSeq || _shutdown; });
}

RenderView ViewerRenderThread::Describe() {
  std::lock_guard lock(_mutex);
  RenderView view;
  view.rendering = _running;
  view.showsRender = ShowsImage();
  view.passes = view.showsRender ? _image.passes : 0;
  view.target = _target;
  view.lastError = _lastError;
  return view;
}

bool ViewerRenderThread::RenderedImage(render::Image& image) {
  std::lock_guard lock(_mutex);
  if (!ShowsImage()) return false;
  image = _image;
  return true;
}

std::shared_ptr<const Picture> ViewerRenderThread::RenderedSnapshot() {
  std::lock_guard lock(_mutex);
  return ShowsImage() ? _snapshot : nullptr;
}

bool ViewerRenderThread::ShowsImage() const {
  // An image of a render still wanted: not one that is stopping or being replaced.
  return _showsImage && _wanted && !_halted && _generation == _startedGeneration;
}

bool ViewerRenderThread::StartPending() const {
  return _wanted && !_halted && _generation != _startedGeneration;
}

bool ViewerRenderThread::StartDue() const { return StartPending() && (koremu::IsRealTime() || Granted()); }

void ViewerRenderThread::Acknowledge() {
  _ackSeq = _grantSeq;
  _idle.notify_all();
}

void ViewerRenderThread::Main() {
  std::unique_lock lock(_mutex);
  for (;;) {
    if (_shutdown || _retire) {
      Acknowledge();
      return;
    }
    if (!StartDue()) {
      Acknowledge();
      _wake.wait(lock);
      continue;
    }
    const std::shared_ptr<const Session> session = CurrentSession();
    _startedGeneration = _generation;
    if (!session) continue;  // rendering was switched off meanwhile
    _running = true;
    _virtual = !koremu::IsRealTime();
    _waitingDue = -1;
    _showsImage = false;
    _image = render::Image{};
    _snapshot.reset();
    _target = session->options.targetSamples;
    RenderRequest request;
    request.window = _window;
    request.settings = _settings;
    request.scene = session->scene;
    request.render.width = session->options.width;
    request.render.height = session->options.height;
    request.render.targetSamples = session->options.targetSamples;
    request.render.threads = session->options.threads;
    RenderRun run(*this, _generation, _virtual, _virtual ? _grantedMs : koremu::NowMs(),
            session->options.passPeriodMs);
    lock.unlock();
    notices::Notify(ChangeKind::Render, this);
    try {
      std::unique_ptr<RenderBackend> backend =
          request.settings.distributed ? MakeRemoteBackend()
                                       : MakeLocalBackend(session->options.stressRecordsPerSecond);
      // What the scene's loader refused or changed stays in every render's log.
      for (const std::string& warning : session->sceneWarnings)
        run.Log(MessageRecord(KORVisRayTracingLogNotification::LevelWarning, warning));
      backend->Render(request, run);
    } catch (const std::exception& e) {
      run.Log(MessageRecord(KORVisRayTracingLogNotification::LevelError, "Render failed", e.what()));
    } catch (...) {
      run.Log(MessageRecord(KORVisRayTracingLogNotification::LevelError, "Render failed"));
    }
    lock.lock();
    _running = false;
    _waitingDue = -1;
    _idle.notify_all();
    lock.unlock();
    notices::Notify(ChangeKind::Render, this);
    lock.lock();
  }
}

}  // namespace koremu::rendering
