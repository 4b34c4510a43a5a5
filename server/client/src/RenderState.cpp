// A remote render's steps: its calls, its deadlines and its end.
#include "RenderState.h"

#include "Channel.h"
#include "RenderCall.h"
#include "Wire.h"

#include <algorithm>
#include <optional>

namespace korrender {
namespace {

using namespace std::chrono_literals;

// How often a connection on its way up is looked at.
constexpr auto kConnectLook = 20ms;

}  // namespace

RemoteRender::State::State() : timer([this] { Watch(); }) {}

RemoteRender::State::~State() = default;

void RemoteRender::State::Start() {
  channel = MakeChannel(host, port, settings, token, refusal);
  if (!channel) {
    // Told on the library's threads, as every ending is.
    timer.ArmAt(Clock::now());
    return;
  }
  stub = wire::RenderService::NewStub(channel);
  // The server skips the upload of a scene it holds (by the declaration's digest).
  upload = MakeSceneUpload(order.scene);
  connectBy = Clock::now() + std::chrono::milliseconds(settings.connectTimeoutMs);
  OpenCall();
  timer.ArmAt(Clock::now() + kConnectLook);
}

wire::JobRequest RemoteRender::State::Opening() const {
  wire::JobRequest request;
  wire::OpenJob* open = request.mutable_open();
  open->set_protocol_version(wire::PROTOCOL_VERSION);
  *open->mutable_scene() = upload.declaration;
  open->set_target_samples(static_cast<std::uint32_t>(order.settings.targetSamples));
  open->set_hardware(order.hardware == 1 ? wire::GPU : wire::CPU);
  open->set_update_mode(order.onRequest ? wire::ON_REQUEST : wire::TIMED);
  open->set_update_interval_ms(static_cast<std::uint32_t>(std::max(0, order.updateIntervalMs)));
  open->set_image_encoding(order.meanRgb8 ? wire::MEAN_SRGB8 : wire::SUM_BINARY32);
  open->set_coarse_previews(order.previews);
  return request;
}

void RemoteRender::State::OpenCall() {
  wire::JobRequest opening = Opening();
  RenderCall* opened = nullptr;
  {
    // The job opens with the newest view; a change from now on goes on the call.
    std::lock_guard lock(mutex);
    ToWire(order.scene.camera, *opening.mutable_open()->mutable_camera());
    opening.mutable_open()->set_width(static_cast<std::uint32_t>(order.settings.width));
    opening.mutable_open()->set_height(static_cast<std::uint32_t>(order.settings.height));
    viewsSent = 0;
    viewStarted = 0;
    jobCall = std::make_unique<RenderCall>(*this, token, std::move(opening));
    opened = jobCall.get();
    call = opened;
  }
  opened->Start(*stub);
}

void RemoteRender::State::Watch() {
  const grpc_connectivity_state channelState = channel ? channel->GetState(false) : GRPC_CHANNEL_SHUTDOWN;
  const Clock::time_point now = Clock::now();
  RenderCall* cut = nullptr;
  std::optional<Clock::time_point> next;
  {
    std::lock_guard lock(mutex);
    if (ended) return;
    if (channel && !call) return;  // its end is being told
    if (channel && !connected) {
      if (channelState == GRPC_CHANNEL_READY) {
        connected = true;
        lastEvent = now;
      } else if (ConnectionFailed(channelState)) {
        connectError = RefusedConnectionReason();
        cut = call;
      } else if (now >= connectBy) {
        connectError = SilentConnectionReason(settings.connectTimeoutMs);
        cut = call;
      } else {
        next = std::min(now + kConnectLook, connectBy);
      }
    }
    if (channel && connected) {
      // A server rendering for us, or one asked for passes it has not sent, that says nothing for
      // the stall time has gone silent.
      const auto stall = std::chrono::milliseconds(settings.stallTimeoutMs);
      const bool waiting = call->OpeningWrittenLocked() &&
                           (!order.onRequest || passesShown < std::min(passesAsked, order.settings.targetSamples));
      if (waiting && now - lastEvent > stall) {
        call->StallLocked();
        cut = call;
      } else {
        next = waiting ? lastEvent + stall + 1ms : now + stall;
      }
    }
  }
  if (!channel) {
    Fail(Ending::Refused, refusal);
    Conclude();
    return;
  }
  if (cut) cut->Cancel();
  if (next) timer.ArmAt(*next);
}

void RemoteRender::State::CallEnded(RenderCall& over, const grpc::Status& status) {
  const grpc::Status outcome = over.Outcome(status);
  std::string notConnected;
  {
    std::lock_guard lock(mutex);
    // A connection that never came up is told as such, not as the call's end.
    if (!connected && !over.AnyEventLocked()) {
      notConnected = !connectError.empty() ? connectError
                     : status.error_code() == grpc::StatusCode::UNAVAILABLE ? RefusedConnectionReason()
                                                                            : "";
    }
    call = nullptr;
  }
  if (!notConnected.empty()) {
    Fail(Ending::Lost, notConnected);
  } else if (outcome.ok()) {
    SetEnding(Ending::Finished);
    if (handlers.finished) handlers.finished();
  } else if (!cancelled) {
    Fail(EndingOf(outcome), FailureReason(outcome));
  }
  Conclude();
}

void RemoteRender::State::SetEnding(Ending how) {
  std::lock_guard lock(mutex);
  ending = how;
}

void RemoteRender::State::Fail(Ending how, const std::string& reason) {
  SetEnding(how);
  if (!cancelled && handlers.failed) handlers.failed(reason);
}

void RemoteRender::State::Conclude() {
  std::lock_guard lock(mutex);
  if (ending == Ending::NotYet || (cancelled && ending != Ending::Finished)) ending = Ending::Cancelled;
  ended = true;
  changed.notify_all();
}

}  // namespace korrender
