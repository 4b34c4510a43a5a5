// The emulated application frame, its dispatcher and the access-changed notification.
#include "objects/HostAllocation.h"
#include "objects/Subscriptions.h"
#include "objects/ObjectNames.h"
#include "world/World.h"

#include "KORApplicationFrame.h"
#include "koremu/Frame.h"

namespace {

// Publisher of frame-wide notifications.
class EmuDispatcher final : public KORBaseUnknown {
 public:
  EmuDispatcher() { koremu::detail::SetObjectName(this, "dispatcher"); }
};

class EmuFrame final : public KORApplicationFrame {
 public:
  explicit EmuFrame(EmuDispatcher* dispatcher) : _dispatcher(dispatcher) { _dispatcher->AddRef(); }
  ~EmuFrame() override { _dispatcher->Release(); }
  KORBaseUnknown* GetDispatcher() override { return _dispatcher; }

 private:
  EmuDispatcher* _dispatcher;
};

struct FrameState {
  bool exists = true;
  EmuFrame* frame = nullptr;  // counted; made on first use, kept while the frame is hidden
};

FrameState& State() {
  static FrameState* state = new FrameState;  // never destroyed: no teardown order at exit
  return *state;
}

// The frame object, made on first use; null when memory is exhausted.
EmuFrame* FrameObject() {
  FrameState& state = State();
  if (!state.frame) {
    koremu::core::InternalAllocation internal;
    EmuDispatcher* dispatcher = new EmuDispatcher;
    if (!dispatcher) return nullptr;
    dispatcher->AddRef();
    EmuFrame* frame = new EmuFrame(dispatcher);
    dispatcher->Release();  // the frame holds it now, or nobody does
    if (!frame) return nullptr;
    frame->AddRef();
    state.frame = frame;
  }
  return state.frame;
}

}  // namespace

KORApplicationFrame::KORApplicationFrame() = default;
KORApplicationFrame::~KORApplicationFrame() = default;

KORApplicationFrame* KORApplicationFrame::GetFrame() {
  if (!State().exists) return nullptr;
  return FrameObject();
}

KORAfrAccessChangedNotification::KORAfrAccessChangedNotification() = default;
KORAfrAccessChangedNotification::~KORAfrAccessChangedNotification() = default;

const char* KORAfrAccessChangedNotification::ClassName() { return "KORAfrAccessChangedNotification"; }

namespace koremu {

void SetFrameExists(bool exists) { State().exists = exists; }

bool FrameExists() { return State().exists; }

void SendAccessChanged() {
  KORApplicationFrame* frame = KORApplicationFrame::GetFrame();
  if (!frame) return;  // without a frame there is nobody to send it
  KORAfrAccessChangedNotification* notification;
  {
    core::InternalAllocation internal;
    notification = new KORAfrAccessChangedNotification;  // null only when memory is exhausted
  }
  if (notification) notification->AddRef();
  detail::Publish(frame->GetDispatcher(), KORAfrAccessChangedNotification::ClassName(), frame,
                  notification);
  if (notification) notification->Release();
}

}  // namespace koremu

namespace koremu::world {

KORBaseUnknown* ExistingDispatcher() {
  EmuFrame* frame = State().frame;
  return frame ? frame->GetDispatcher() : nullptr;
}

void MakeFrame() { FrameObject(); }

void ResetFrame() {
  FrameState& state = State();
  state.exists = true;
  EmuFrame* frame = state.frame;
  state.frame = nullptr;
  if (frame) frame->Release();
}

}  // namespace koremu::world
