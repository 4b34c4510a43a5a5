// The one door between Qt and the emulated host: user actions in, change notices out, loop driven.
#include "HostBridge.h"

#include "KORCommandHeader.h"
#include "ScriptGrammar.h"
#include "ViewLines.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Loop.h"
#include "koremu/Renderer.h"
#include "koremu/Viewport.h"
#include "koremu/Widgets.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <exception>
#include <utility>

namespace korgui {

namespace {

// Carries user actions from Qt into the emulated host and the host's change notices back out as
// signals. An action runs its host call under Guarded, then AfterCall gives the host a turn, emits
// the pending signals and re-arms the timer. Notices may arrive on another thread, so OnChange
// mostly just sets bits in `_dirty` and queues one Sync on this object's thread, which turns the
// bits into signals. A single-shot timer drives the host's time-outs: ScheduleLoop sets it for the
// next one due, and RunLoop runs what is due and sets it again.
enum Dirty : unsigned {
  kHeaderList = 1u << 0,
  kHeaders = 1u << 1,
  kWindows = 1u << 2,
  kRenderer = 1u << 3,
  kWidgetTree = 1u << 4,
  kWidgets = 1u << 5,
  kRender = 1u << 6,
  // The seven bits above together (127); a new flag must be added here too, or a Reset would not
  // raise its signal.
  kAll = 0x7fu,
};

unsigned DirtyOf(koremu::ChangeKind kind) {
  switch (kind) {
    case koremu::ChangeKind::Header: return kHeaders;
    case koremu::ChangeKind::HeaderList: return kHeaderList | kHeaders;
    case koremu::ChangeKind::Windows:
    case koremu::ChangeKind::Viewer: return kWindows;
    case koremu::ChangeKind::Renderer: return kRenderer | kWindows;
    case koremu::ChangeKind::Widget: return kWidgets;
    case koremu::ChangeKind::WidgetTree: return kWidgetTree | kWidgets;
    // OnChange handles time-outs before it gets here, since they concern the timer and not a view.
    case koremu::ChangeKind::TimeOuts: return 0;
    case koremu::ChangeKind::Render: return kRender;
    case koremu::ChangeKind::Reset: return kAll;
  }
  return 0;
}

}  // namespace

// Keeps host exceptions from unwinding into Qt's event loop. A caught one becomes a hostError
// signal and a false result; the caller's `error` text is not filled in from it.
template <typename Call>
bool HostBridge::Guarded(const char* what, Call&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    // Both texts go into one arg call, so a percent marker inside the first is not replaced by the
    // second.
    emit hostError(QStringLiteral("%1: an exception escaped into the host: %2").arg(what, e.what()));
  } catch (...) {
    emit hostError(QStringLiteral("%1: an unknown exception escaped into the host").arg(what));
  }
  return false;
}

HostBridge::HostBridge(QObject* parent) : QObject(parent) {
  // The clock follows the wall clock: the dialogs' drain runs every 100 ms, as in a real host.
  koremu::SetRealTime(true);
  _loopTimer.setSingleShot(true);
  _loopTimer.setTimerType(Qt::PreciseTimer);
  connect(&_loopTimer, &QTimer::timeout, this, &HostBridge::RunLoop);
  _listener = koremu::AddChangeListener([this](const koremu::Change& change) { OnChange(change); });
  // Covers time-outs added before the listener was registered, for which no notice came.
  ScheduleLoop();
}

// The listener holds `this`, so it must be removed before the object goes away.
HostBridge::~HostBridge() {
  koremu::RemoveChangeListener(_listener);
  koremu::SetRealTime(false);
}

void HostBridge::OnChange(const koremu::Change& change) {
  const bool onGuiThread = QThread::currentThread() == thread();
  if (change.kind == koremu::ChangeKind::TimeOuts) {
    // Added from the renderer's thread too: the timer is re-armed on ours.
    if (onGuiThread) {
      ScheduleLoop();
    } else {
      // A QTimer may be started only from its own thread, hence the queued call.
      QMetaObject::invokeMethod(this, [this] { ScheduleLoop(); }, Qt::QueuedConnection);
    }
    return;
  }
  // A widget's pointer must be forgotten before it dangles; widgets die on the interactive thread.
  if (change.kind == koremu::ChangeKind::WidgetTree && change.destroyed && onGuiThread)
    emit widgetDestroyed(change.subject);
  // The bits are set before the Sync is queued, so that Sync is sure to find them. The atomic OR
  // keeps bits set by another thread at the same time.
  _dirty.fetch_or(DirtyOf(change.kind));
  ScheduleSync();
}

void HostBridge::ScheduleSync() {
  // The first change of a burst queues a Sync; later ones see true and rely on that one.
  if (_syncQueued.exchange(true)) return;
  QMetaObject::invokeMethod(this, [this] { Sync(); }, Qt::QueuedConnection);
}

void HostBridge::Sync() {
  // The flag is cleared before the bits are taken. In the reverse order, a change arriving between
  // the two steps would set its bit, see a Sync still queued and post none, leaving the bit
  // waiting. A Sync called directly may leave a queued one behind, which then finds no bits and
  // emits nothing.
  _syncQueued.store(false);
  const unsigned dirty = _dirty.exchange(0);
  // The list signal precedes the headers signal: HeaderActions matches actions to headers by
  // position, so it must rebuild before it refreshes.
  if (dirty & kHeaderList) emit headerListChanged();
  if (dirty & kHeaders) emit headersChanged();
  if (dirty & kWindows) emit windowsChanged();
  if (dirty & kRenderer) emit rendererChanged();
  if (dirty & kWidgetTree) emit widgetTreeChanged();
  if (dirty & kWidgets) emit widgetsChanged();
  if (dirty & kRender) emit renderChanged();
}

void HostBridge::ScheduleLoop() {
  const std::int64_t due = koremu::NextTimeOutDueMs();
  // A negative value means that no time-out is pending.
  if (due < 0) {
    _loopTimer.stop();
    return;
  }
  // Due at 1100 with the clock at 1000 waits 100 ms; an overdue time-out waits 0.
  const std::int64_t wait = std::max<std::int64_t>(0, due - koremu::NowMs());
  // The one-hour cap keeps the cast within int. If the timer fires before anything is due, RunLoop
  // simply arms it again.
  _loopTimer.start(static_cast<int>(std::min<std::int64_t>(wait, 3600000)));
}

void HostBridge::RunLoop() {
  // What fell due, each followed by a turn; then what the module changed meanwhile shows.
  Guarded("loop", [] { koremu::RunFor(0); return true; });
  Sync();
  // Reached even after an exception, which Guarded has absorbed; without it the single-shot timer
  // would stay idle.
  ScheduleLoop();
}

// Runs after failed calls as well, since a call may have changed the host before failing. It
// touches the timer, so it belongs on this object's thread.
void HostBridge::AfterCall() {
  Guarded("turn", [] { koremu::RunTurn(); return true; });
  Sync();
  ScheduleLoop();
}

// The result is that of the select alone; an exception in the turn that follows is reported by
// hostError and does not alter it.
bool HostBridge::Select(const std::string& header, std::string& error) {
  const bool done = Guarded("select", [&] { return koremu::SelectHeader(header, error); });
  AfterCall();
  return done;
}

bool HostBridge::Activate(const std::string& window, std::string& error) {
  const bool done = Guarded("activate", [&] { return koremu::ActivateWindow(window, error); });
  AfterCall();
  return done;
}

bool HostBridge::Delete(const std::string& window, std::string& error) {
  const bool done = Guarded("delete", [&] { return koremu::DeleteWindow(window, error); });
  AfterCall();
  return done;
}

bool HostBridge::NewWindow(const std::string& window, std::string& error) {
  const bool done = Guarded("window", [&] { return koremu::CreateWindow(window, true, error); });
  AfterCall();
  return done;
}

bool HostBridge::SetLayout(const std::string& layout, std::string& error) {
  const bool done = Guarded("layout", [&] { return koremu::SetCurrentLayout(layout, error); });
  AfterCall();
  return done;
}

void HostBridge::AccessChanged() {
  // The host call returns nothing, so the lambda returns true to satisfy Guarded; the setters
  // below do the same.
  Guarded("access", [] { koremu::SendAccessChanged(); return true; });
  AfterCall();
}

void HostBridge::SetHardware(int mode) {
  Guarded("set", [mode] { koremu::UserSetHardwareMode(mode); return true; });
  AfterCall();
}

void HostBridge::SetDistributed(bool distributed) {
  Guarded("set", [distributed] { koremu::UserSetDistributed(distributed); return true; });
  AfterCall();
}

void HostBridge::SetHostname(const std::string& hostname) {
  Guarded("set", [&] { koremu::UserSetHostname(hostname); return true; });
  AfterCall();
}

void HostBridge::SetPort(unsigned int port) {
  Guarded("set", [port] { koremu::UserSetPort(port); return true; });
  AfterCall();
}

// viewChanged is emitted here because camera moves bring no change notice of their own. It follows
// AfterCall, so the host has had its turn before the panes are told.
template <typename Call>
bool HostBridge::ViewCall(const char* what, Call&& call) {
  const bool done = Guarded(what, std::forward<Call>(call));
  AfterCall();
  if (done) emit viewChanged();
  return done;
}

bool HostBridge::View(const std::string& window, render::View view, std::string& error) {
  return ViewCall("camera", [&] { return koremu::ViewWindow(window, view, error); });
}

bool HostBridge::ToggleProjection(const std::string& window, std::string& error) {
  return ViewCall("camera", [&] {
    koremu::WindowCamera camera;
    // Fails before anything is changed, with the reason in `error`.
    if (!koremu::DescribeCamera(window, camera)) {
      error = "window '" + window + "' has no render (unknown, without a viewer, or rendering is off)";
      return false;
    }
    using Projection = render::Camera::Projection;
    const Projection other = camera.camera.projection == Projection::Perspective ? Projection::Orthographic
                                                                                 : Projection::Perspective;
    return koremu::SetWindowProjection(window, other, error);
  });
}

bool HostBridge::Orbit(const std::string& window, double degreesAround, double degreesUp, std::string& error) {
  return ViewCall("camera", [&] { return koremu::OrbitWindow(window, degreesAround, degreesUp, error); });
}

bool HostBridge::Pan(const std::string& window, double dx, double dy, std::string& error) {
  return ViewCall("camera", [&] { return koremu::PanWindow(window, dx, dy, error); });
}

bool HostBridge::Zoom(const std::string& window, double factor, std::string& error) {
  return ViewCall("camera", [&] { return koremu::ZoomWindow(window, factor, error); });
}

bool HostBridge::Fit(const std::string& window, std::string& error) {
  return ViewCall("camera", [&] { return koremu::FitWindow(window, error); });
}

bool HostBridge::Resize(const std::string& window, int width, int height, std::string& error) {
  return ViewCall("resize", [&] { return koremu::ResizeWindow(window, width, height, error); });
}

bool HostBridge::Open(const std::string& file, const std::string& folder, std::string& error) {
  return ViewCall("open", [&] {
    // Caught inside the call so that a bad file becomes the caller's `error`; other exceptions go
    // on to Guarded and become hostError.
    try {
      korhost::RunOpenLine({file}, folder);
      return true;
    } catch (const korhost::ScriptError& e) {
      error = e.what();
      return false;
    }
  });
}

// A refusal is not reported to the caller; only an exception shows, through hostError.
void HostBridge::UserCheck(KORVidWidget* widget, bool checked) {
  Guarded("check", [&] { return koremu::UserSetCheck(widget, checked); });
  AfterCall();
}

void HostBridge::UserSelectLine(KORVidWidget* widget, int line) {
  Guarded("filter", [&] { return koremu::UserSelectLine(widget, line); });
  AfterCall();
}

// If the close brings a notice of a destroyed widget on this thread, widgetDestroyed is emitted
// during the call, ahead of the signals from AfterCall.
void HostBridge::UserClose(KORVidFraWindow* window) {
  Guarded("close", [&] { koremu::UserClose(window); return true; });
  AfterCall();
}

}  // namespace korgui
