// One viewer's render: its render thread, the grants of the virtual clock, and the sink that
// stamps and sends the backend's records.
#include "ViewerRenderThread.h"

#include "RenderInternal.h"

#include "koremu/LogManager.h"
#include "koremu/Loop.h"
#include "loop/ChangeNotices.h"

#include <chrono>
#include <exception>
#include <limits>
#include <utility>

namespace koremu::rendering {

namespace {

using Steady = std::chrono::steady_clock;

// A change of view is settled when no other follows within this time of the host's clock.
constexpr std::int64_t kSettleMs = 300;
// A render at its target waits for no pass (virtual clock).
constexpr std::int64_t kNoPassDue = std::numeric_limits<std::int64_t>::max();

std::int64_t NsSince(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start).count();
}

// A coarse preview (`rgb`, `smallWidth` x `smallHeight`) at the window's size, each of its
// pixels a block.
Picture ScaledUp(const std::vector<std::uint8_t>& rgb, int smallWidth, int smallHeight, int width, int height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    const auto sy = static_cast<std::size_t>(std::min(smallHeight - 1, static_cast<int>(static_cast<long long>(y) * smallHeight / height)));
    for (int x = 0; x < width; ++x) {
      const auto sx = static_cast<std::size_t>(std::min(smallWidth - 1, static_cast<int>(static_cast<long long>(x) * smallWidth / width)));
      const std::size_t from = 3 * (sy * static_cast<std::size_t>(smallWidth) + sx);
      const std::size_t to = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
      for (std::size_t c = 0; c < 3; ++c) picture.rgb[to + c] = rgb[from + c];
    }
  }
  return picture;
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
    Show(image, std::move(snapshot));
  }

  void ImageRgb8(int width, int height, int passes, std::vector<std::uint8_t> rgb) override {
    auto snapshot = std::make_shared<Picture>();
    snapshot->width = width;
    snapshot->height = height;
    snapshot->rgb = std::move(rgb);
    // No sum: what is saved is the picture itself.
    Show(render::Image{width, height, passes, {}}, std::move(snapshot));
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
        if (s._viewSeq != s._takenViewSeq) return true;  // for TakeView; no pass counted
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

  bool TakeView(Viewpoint& view) override {
    ViewerRenderThread& s = _owner;
    std::lock_guard lock(s._mutex);
    if (s._viewSeq == s._takenViewSeq) return false;
    s._takenViewSeq = s._viewSeq;
    if (s._interruptible) s._interruptible->Resume();
    if (s._stoppedAt) CountSuperseded(NsSince(*s._stoppedAt));
    s._stoppedAt.reset();
    view = s._view.point;
    // The render starts again at the change: its passes fall due from then, its time counts
    // from then, and the window shows what a new render would until its first image.
    _startMs = s._changeMs;
    _stepMs = std::max(_stepMs, _startMs);
    _passes = 0;
    _realStart = Steady::now();
    s._atTarget = false;
    if (_virtual) {
      s._showsImage = false;
      s._showsPreview = false;
      s._image = render::Image{};
      s._snapshot.reset();
    }
    return true;
  }

  bool ViewSettled() const override {
    std::lock_guard lock(_owner._mutex);
    return SettledLocked();
  }

  bool AwaitChange(bool untilSettled) override {
    ViewerRenderThread& s = _owner;
    std::unique_lock lock(s._mutex);
    if (!s._atTarget) {
      s._atTarget = true;
      lock.unlock();
      notices::Notify(ChangeKind::Render, &_owner);
      lock.lock();
    }
    for (;;) {
      if (s._shutdown || s._halted || !s._wanted || s._generation != _generation) {
        if (_virtual && s.Granted()) _stepMs = s._grantedMs;
        s._waitingDue = -1;
        return false;
      }
      const bool granted = !_virtual || s.Granted();
      if (granted && s._viewSeq != s._takenViewSeq) {
        s._waitingDue = -1;
        return true;
      }
      const std::int64_t settleAt = s._changeMs + kSettleMs;
      if (_virtual) {
        if (granted && untilSettled && settleAt <= s._grantedMs) {
          _stepMs = std::max(_stepMs, settleAt);
          s._waitingDue = -1;
          return true;
        }
        s._waitingDue = untilSettled ? settleAt : kNoPassDue;
        s.Acknowledge();
        s._wake.wait(lock);
      } else {
        if (untilSettled && SettledLocked()) return true;
        if (untilSettled)
          s._wake.wait_for(lock, std::chrono::milliseconds(settleAt - koremu::NowMs()));
        else
          s._wake.wait(lock);
      }
    }
  }

  void InterruptWith(render::Engine* engine) override {
    std::lock_guard lock(_owner._mutex);
    _owner._interruptible = engine;
  }

  bool OnRealTime() const override { return !_virtual; }

  void Preview(const render::Image& image) override { PreviewRgb8(image.width, image.height, render::ToRgb8(image)); }

  void PreviewRgb8(int smallWidth, int smallHeight, std::vector<std::uint8_t> rgb) override {
    if (smallWidth <= 0 || smallHeight <= 0 ||
        rgb.size() != static_cast<std::size_t>(smallWidth) * static_cast<std::size_t>(smallHeight) * 3)
      return;
    int width = 0, height = 0;
    {
      std::lock_guard lock(_owner._mutex);
      width = _owner._view.point.width;
      height = _owner._view.point.height;
    }
    auto snapshot = std::make_shared<const Picture>(ScaledUp(rgb, smallWidth, smallHeight, width, height));
    {
      std::lock_guard lock(_owner._mutex);
      _owner._snapshot = std::move(snapshot);
      _owner._showsImage = true;
      _owner._showsPreview = true;
      _owner._shownViewSeq = _owner._takenViewSeq;
    }
    notices::Notify(ChangeKind::Render, &_owner);
  }

 private:
  // The image and its picture as what the window shows.
  void Show(const render::Image& image, std::shared_ptr<const Picture> snapshot) {
    {
      std::lock_guard lock(_owner._mutex);
      _owner._image = image;
      _owner._snapshot = std::move(snapshot);
      _owner._showsImage = true;
      _owner._showsPreview = false;
      _owner._shownViewSeq = _owner._takenViewSeq;
      _owner._lastError.clear();
    }
    notices::Notify(ChangeKind::Render, &_owner);
  }

  bool SettledLocked() const {
    const std::int64_t now = _virtual ? _stepMs : koremu::NowMs();
    return now >= _owner._changeMs + kSettleMs;
  }

  ViewerRenderThread& _owner;
  const std::uint64_t _generation;
  const bool _virtual;
  std::int64_t _startMs;  // of the render, or of its last restart
  std::int64_t _stepMs;   // virtual clock: the moment of the step under way
  const int _periodMs;
  int _passes = 0;        // passes granted since the start
  Steady::time_point _realStart;
};

ViewerRenderThread::ViewerRenderThread(std::string window) : _window(std::move(window)) {
  if (const std::shared_ptr<const Session> session = CurrentSession()) _view = InitialView(*session);
  Register(this);
}

ViewerRenderThread::~ViewerRenderThread() {
  Unregister(this);
  _normalDisplay.Stop();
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
  if (wait) _normalDisplay.Stop();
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
  const bool restartDue = _running && _viewSeq != _takenViewSeq;
  if (!StartPending() && !stopDue && !passDue && !restartDue) return;
  _grantedMs = nowMs;
  ++_grantSeq;
  _wake.notify_all();
  _idle.wait(lock, [this] { return _ackSeq == _grantSeq || _shutdown; });
}

RenderView ViewerRenderThread::Describe() {
  std::lock_guard lock(_mutex);
  RenderView view;
  view.rendering = _running && !_atTarget;
  view.showsRender = ShowsImage();
  view.passes = view.showsRender && !_showsPreview ? _image.passes : 0;
  view.target = _target;
  view.viewChanges = _viewSeq;
  if (view.showsRender) {
    view.shownViewChanges = _shownViewSeq;
  } else {
    // On real time the normal display may still be of an earlier view; else it is drawn when asked.
    const std::optional<std::uint64_t> kept = _normalDisplay.KeptChanges();
    view.shownViewChanges = koremu::IsRealTime() && kept ? *kept : _viewSeq;
  }
  view.lastError = _lastError;
  return view;
}

bool ViewerRenderThread::RenderedImage(render::Image& image) {
  std::lock_guard lock(_mutex);
  if (!ShowsImage() || _showsPreview || _image.sum.empty()) return false;
  image = _image;
  return true;
}

std::shared_ptr<const Picture> ViewerRenderThread::RenderedSnapshot() {
  std::lock_guard lock(_mutex);
  return ShowsImage() ? _snapshot : nullptr;
}

WindowView ViewerRenderThread::View() {
  std::lock_guard lock(_mutex);
  return _view;
}

void ViewerRenderThread::ChangeView(const WindowView& view) {
  std::lock_guard lock(_mutex);
  _view = view;
  ++_viewSeq;
  _changeMs = koremu::NowMs();
  if (_interruptible) {
    _interruptible->Stop();
    if (!_stoppedAt) _stoppedAt = Steady::now();
  }
  // A remote render that ended (it failed) renders the new view afresh; a running one takes it.
  if (_wanted && _settings.distributed && !_running) {
    ++_generation;
    _halted = false;
  }
  _wake.notify_all();
}

std::shared_ptr<const Picture> ViewerRenderThread::NormalDisplayOfView(std::string& error) {
  std::unique_lock lock(_mutex);
  const Viewpoint view = _view.point;
  const std::uint64_t changes = _viewSeq;
  lock.unlock();
  return _normalDisplay.Of(view, changes, error);
}

std::shared_ptr<const Picture> ViewerRenderThread::NewestNormalDisplay(std::string& error) {
  std::unique_lock lock(_mutex);
  const Viewpoint view = _view.point;
  const std::uint64_t changes = _viewSeq;
  lock.unlock();
  return _normalDisplay.Newest(view, changes, error);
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
    _atTarget = false;
    _virtual = !koremu::IsRealTime();
    _waitingDue = -1;
    _showsImage = false;
    _showsPreview = false;
    _image = render::Image{};
    _snapshot.reset();
    _target = session->options.targetSamples;
    _takenViewSeq = _viewSeq;
    _shownViewSeq = _viewSeq;
    RenderRequest request;
    request.window = _window;
    request.settings = _settings;
    request.scene = _view.point.scene;
    request.camera = _view.point.camera;
    request.render.width = _view.point.width;
    request.render.height = _view.point.height;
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
    // A change that came while a remote render was ending, not taken: rendered afresh.
    if (request.settings.distributed && _wanted && !_halted && _generation == _startedGeneration &&
        _viewSeq != _takenViewSeq)
      ++_generation;
    _running = false;
    _atTarget = false;
    _interruptible = nullptr;
    _stoppedAt.reset();
    _waitingDue = -1;
    _idle.notify_all();
    lock.unlock();
    notices::Notify(ChangeKind::Render, this);
    lock.lock();
  }
}

}  // namespace koremu::rendering
