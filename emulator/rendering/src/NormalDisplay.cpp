// A window's normal display: the picture kept, drawn now or by the window's latest-wins worker.
#include "NormalDisplay.h"

#include "loop/ChangeNotices.h"

#include <utility>

namespace koremu::rendering {

NormalDisplay::NormalDisplay(const void* noticeSubject) : _noticeSubject(noticeSubject) {}

NormalDisplay::~NormalDisplay() { Stop(); }

std::shared_ptr<const Picture> NormalDisplay::Of(const Viewpoint& view, std::uint64_t changes, std::string& error) {
  {
    std::unique_lock lock(_mutex);
    // The worker drawing this very view will keep it soon: drawing it twice gains nothing.
    _wake.wait(lock, [&] { return _drawingOf != changes; });
    if (_kept && _keptOf == changes) return _kept;
    if (_asked && _askedOf <= changes) _asked.reset();  // overtaken by the one drawn here
  }
  std::shared_ptr<const Picture> picture = DrawNormalDisplay(view, error);
  if (!picture) return nullptr;
  std::lock_guard lock(_mutex);
  Keep(picture, changes);
  return _kept && _keptOf == changes ? _kept : picture;
}

std::shared_ptr<const Picture> NormalDisplay::Newest(const Viewpoint& view, std::uint64_t changes,
                                                     std::string& error) {
  {
    std::lock_guard lock(_mutex);
    if (_kept) {
      const bool underWay = _drawingOf == changes || (_asked && _askedOf == changes);
      if (_keptOf != changes && !underWay && _failedOf != changes) {
        _asked = view;  // whatever was asked before and not started is dropped
        _askedOf = changes;
        if (!_worker.joinable()) _worker = std::thread([this] { Work(); });
        _wake.notify_all();
      }
      return _kept;
    }
  }
  return Of(view, changes, error);
}

std::optional<std::uint64_t> NormalDisplay::KeptChanges() {
  std::lock_guard lock(_mutex);
  if (!_kept) return std::nullopt;
  return _keptOf;
}

void NormalDisplay::Stop() {
  std::thread worker;
  {
    std::lock_guard lock(_mutex);
    _stop = true;
    _asked.reset();
    worker.swap(_worker);
  }
  _wake.notify_all();
  if (worker.joinable()) worker.join();
  std::lock_guard lock(_mutex);
  _stop = false;
}

void NormalDisplay::Keep(std::shared_ptr<const Picture> picture, std::uint64_t changes) {
  // Views only move forward: a picture drawn late never replaces that of a later view.
  if (_kept && _keptOf >= changes) return;
  _kept = std::move(picture);
  _keptOf = changes;
}

void NormalDisplay::Work() {
  std::unique_lock lock(_mutex);
  for (;;) {
    _wake.wait(lock, [this] { return _stop || _asked; });
    if (_stop) return;
    const Viewpoint view = std::move(*_asked);
    const std::uint64_t changes = _askedOf;
    _asked.reset();
    _drawingOf = changes;
    lock.unlock();
    std::string error;
    std::shared_ptr<const Picture> picture = DrawNormalDisplay(view, error);
    lock.lock();
    _drawingOf.reset();
    if (picture) {
      Keep(std::move(picture), changes);
    } else {
      _failedOf = changes;  // the interactive thread keeps the picture it has
    }
    _wake.notify_all();
    lock.unlock();
    notices::Notify(ChangeKind::Render, _noticeSubject);
    lock.lock();
  }
}

}  // namespace koremu::rendering
