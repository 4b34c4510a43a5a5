// A window's normal display (the engine's one-sample picture of its view), kept with the view
// it shows.
//
// On the virtual clock (and for a `save` or `show window`) the picture of the view now is drawn
// on the calling thread, so that what a script sees is exact. On real time the interactive
// thread must not wait for it at every camera change: it gets the newest picture kept, of an
// earlier view if need be, and asks the window's worker for the view now; the worker draws only
// the newest view asked for (views overtaken while it draws are never drawn) and posts a Render
// notice with each picture it keeps.
#pragma once

#include "koremu/RenderBackend.h"
#include "koremu/Rendering.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace koremu::rendering {

class NormalDisplay {
 public:
  // `noticeSubject`: the subject of the worker's Render notices.
  explicit NormalDisplay(const void* noticeSubject);
  ~NormalDisplay();  // Stop()
  NormalDisplay(const NormalDisplay&) = delete;
  NormalDisplay& operator=(const NormalDisplay&) = delete;

  // The picture of `view`, the window's `changes`-th view: the one kept, or drawn now on this
  // thread. Null with `error` when it cannot be drawn.
  std::shared_ptr<const Picture> Of(const Viewpoint& view, std::uint64_t changes, std::string& error);
  // The newest picture kept, of `view` or an earlier one; the worker is asked for `view` when
  // it is not that one. With none kept yet, as Of.
  std::shared_ptr<const Picture> Newest(const Viewpoint& view, std::uint64_t changes, std::string& error);
  // The view the picture kept is of; none while none is kept.
  std::optional<std::uint64_t> KeptChanges();
  // Drops what was asked and ends the worker (joined, after the picture it draws); the next
  // request starts it again.
  void Stop();

 private:
  void Work();
  void Keep(std::shared_ptr<const Picture> picture, std::uint64_t changes);  // mutex held

  const void* const _noticeSubject;
  std::mutex _mutex;
  std::condition_variable _wake;  // asked, or to stop
  std::shared_ptr<const Picture> _kept;
  std::uint64_t _keptOf = 0;
  std::optional<Viewpoint> _asked;
  std::uint64_t _askedOf = 0;
  std::optional<std::uint64_t> _drawingOf;  // the view the worker draws now
  std::optional<std::uint64_t> _failedOf;   // a view the worker could not draw: not asked again
  bool _stop = false;
  std::thread _worker;
};

// RenderHost.cpp: draws the normal display of `view` with the session's preview engine; any
// thread (one drawing at a time). Null with `error` when rendering is off or the engine refuses.
std::shared_ptr<const Picture> DrawNormalDisplay(const Viewpoint& view, std::string& error);

}  // namespace koremu::rendering
