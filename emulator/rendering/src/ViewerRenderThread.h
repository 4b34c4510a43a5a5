// One viewer's render: what it is asked to do, its render thread, and the image it shows.
//
// The interactive thread only records what is wanted (the view-mode bit with EnableRTVM, the
// settings taken at UpdateRayTracingProperties) and never waits for a render, except at a sync
// on the virtual clock and when the render must be idle (halt, destruction). The render thread
// compares what is wanted with what runs and starts or stops renders; it holds no host object.
//
// On the virtual clock the render thread acts only inside a grant: Sync(T) lets it do what is
// due by T (a start, a stop, passes due at start + k * period) and waits until it is idle
// again, so that the same script makes the same records at the same moments on every run.
//
// The window's view (camera, size, scene) is the interactive thread's too: a change restarts the
// render from pass 0 within the same run when its backend follows views (the local one), else
// as a new render. On the wall clock the render thread takes only the newest view and stops the
// pass in progress for it. The normal display, shown while no render's image is, follows the
// view too (NormalDisplay.h).
#pragma once

#include "koremu/RenderBackend.h"
#include "koremu/Renderer.h"
#include "koremu/Rendering.h"
#include "world/ViewerRender.h"

#include "NormalDisplay.h"
#include "RenderInternal.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace koremu::rendering {

class ViewerRenderThread final : public world::ViewerRender {
 public:
  explicit ViewerRenderThread(std::string window);
  ~ViewerRenderThread() override;  // stops the render and joins the render thread
  ViewerRenderThread(const ViewerRenderThread&) = delete;
  ViewerRenderThread& operator=(const ViewerRenderThread&) = delete;

  // Interactive thread.
  void SetWanted(bool wanted) override;
  void TakeSettings(const RendererView& settings) override;
  // Stops the render without records; `wait`: also ends the render thread and joins it.
  void Halt(bool wait) override;
  // On the virtual clock: lets the render thread do what is due by `nowMs`, and waits for it.
  void Sync(std::int64_t nowMs);
  RenderView Describe();
  // A copy of the render's image when the window shows one and its backend handed over the sum
  // (not only the 8-bit picture, RenderedSnapshot).
  bool RenderedImage(render::Image& image);
  // The 8-bit picture shown, made on the render thread with each pass or preview; null when
  // the window shows none.
  std::shared_ptr<const Picture> RenderedSnapshot();

  // The window's view, as the interactive thread sets it.
  WindowView View();
  // A new camera, size or scene: the render starts again from pass 0 at the host's time now.
  void ChangeView(const WindowView& view);

  // The normal display of the window's view now, drawn on this thread unless kept.
  std::shared_ptr<const Picture> NormalDisplayOfView(std::string& error);
  // On real time: the newest normal display drawn, while the view now is drawn off this thread.
  std::shared_ptr<const Picture> NewestNormalDisplay(std::string& error);

 private:
  class RenderRun;

  void Main();
  void EnsureThread();        // mutex held
  bool ShowsImage() const;    // mutex held: the window shows the render's image
  bool StartPending() const;  // mutex held: a render is wanted that has not started
  bool StartDue() const;      // mutex held: and may start now
  bool Granted() const { return _grantSeq != _ackSeq; }
  void Acknowledge();        // mutex held: idle until the next grant

  const std::string _window;
  std::mutex _mutex;
  std::condition_variable _wake;  // what is wanted changed, a grant, shutdown
  std::condition_variable _idle;  // acknowledged a grant, a render ended

  // What is wanted (interactive thread writes).
  bool _wanted = false;
  std::uint64_t _generation = 0;  // a new render is wanted when it moves
  RendererView _settings;
  bool _halted = false;
  bool _shutdown = false;
  bool _retire = false;  // the render thread is to end (Halt with wait)
  WindowView _view;
  std::uint64_t _viewSeq = 0;     // moves at every change of view
  std::int64_t _changeMs = 0;     // the host's time of the last change

  // The virtual clock's grants.
  std::int64_t _grantedMs = 0;
  std::uint64_t _grantSeq = 0;
  std::uint64_t _ackSeq = 0;

  // What runs (render thread writes).
  std::uint64_t _startedGeneration = 0;
  bool _running = false;
  bool _virtual = false;       // the running render follows the virtual clock
  std::int64_t _waitingDue = -1;  // a render waiting for a pass due then (virtual clock)
  int _target = 0;
  bool _showsImage = false;
  bool _showsPreview = false;  // what is shown is the coarse preview, not the image
  render::Image _image;  // no sum when the backend handed over only its 8-bit picture
  std::shared_ptr<const Picture> _snapshot;  // what is shown in 8 bits
  std::string _lastError;  // the last Error record's words, until the next image
  std::uint64_t _takenViewSeq = 0;  // the view the running render renders
  std::uint64_t _shownViewSeq = 0;  // the view of what is shown
  bool _atTarget = false;           // the running render reached its target and waits
  render::Engine* _interruptible = nullptr;  // stopped at a change of view
  std::optional<std::chrono::steady_clock::time_point> _stoppedAt;  // the first stop since the last take

  NormalDisplay _normalDisplay{this};

  std::thread _thread;
};

}  // namespace koremu::rendering
