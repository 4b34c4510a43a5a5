// A call from its opening request to its status.
#include "RenderCall.h"

#include "Wire.h"

#include <algorithm>
#include <optional>

namespace korrender {

RenderCall::RenderCall(RemoteRender::State& state, const std::string& token, wire::JobRequest opening)
    : state_(state), order_(state.order) {
  if (!token.empty()) context_.AddMetadata(kTokenMetadataKey, token);
  queue_.push_back(std::move(opening));
}

void RenderCall::Start(wire::RenderService::Stub& stub) {
  stub.async()->Render(&context_, this);
  // Writes start from other threads too (pass requests, view changes): the call may not end
  // before we know none will.
  AddHold();
  StartRead(&event_);
  StartCall();
  {
    std::lock_guard lock(state_.mutex);
    bound_ = true;
  }
  Pump();
}

void RenderCall::QueueLocked(wire::JobRequest request) {
  if (closeAsked_ || noMoreWrites_) return;
  queue_.push_back(std::move(request));
}

void RenderCall::DropPassRequestsLocked() {
  std::erase_if(queue_, [](const wire::JobRequest& r) { return r.has_passes(); });
}

// The library may run a write's reaction before StartWrite returns, and still reads the message
// until it returned: the next write and the call's end wait for that.
void RenderCall::Pump() {
  for (;;) {
    bool close = false;
    std::optional<std::size_t> chunk;
    {
      std::lock_guard lock(state_.mutex);
      if (!bound_ || noMoreWrites_ || inLibrary_ || writeOutstanding_) break;
      if (!queue_.empty()) {
        writing_ = std::move(queue_.front());
        queue_.pop_front();
        writeOutstanding_ = true;
      } else if (chunksLeft_ > 0) {
        chunk = nextChunk_++;
        --chunksLeft_;
        writeOutstanding_ = true;
      } else if (closeAsked_) {
        noMoreWrites_ = true;
        close = true;
      } else {
        break;
      }
      inLibrary_ = true;
    }
    // A chunk is made as it goes, not under the lock: nothing else touches the write meanwhile.
    if (chunk) writing_ = state_.upload.Chunk(*chunk, chunkBytes_);
    if (close) {
      StartWritesDone();
    } else {
      StartWrite(&writing_);
    }
    std::lock_guard lock(state_.mutex);
    inLibrary_ = false;
  }
  ReleaseHoldIfIdle();
}

void RenderCall::ReleaseHoldIfIdle() {
  {
    std::lock_guard lock(state_.mutex);
    if (!bound_ || !noMoreWrites_ || inLibrary_ || holdReleased_) return;
    holdReleased_ = true;
  }
  // The call may be done from here on: nothing of it is touched after.
  RemoveHold();
}

void RenderCall::OnWriteDone(bool ok) {
  {
    std::lock_guard lock(state_.mutex);
    writeOutstanding_ = false;
    if (ok) {
      // The server takes what we send: its silence counts from here (a large scene may take long).
      openingWritten_ = true;
      state_.lastEvent = Clock::now();
    } else {
      noMoreWrites_ = true;  // the stream is broken; its status tells why
    }
  }
  Pump();
}

void RenderCall::ReadsEnded() {
  {
    std::lock_guard lock(state_.mutex);
    noMoreWrites_ = true;
    queue_.clear();
  }
  ReleaseHoldIfIdle();
}

void RenderCall::OnReadDone(bool ok) {
  if (ok && Take(event_)) {
    StartRead(&event_);
    return;
  }
  ReadsEnded();
}

bool RenderCall::Current(int& width, int& height) {
  std::lock_guard lock(state_.mutex);
  width = order_.settings.width;
  height = order_.settings.height;
  return state_.viewStarted == state_.viewsSent;
}

bool RenderCall::TakeImage(const wire::ImageUpdate& update) {
  std::lock_guard deliver(state_.deliverMutex);
  int width = 0, height = 0;
  if (!Current(width, height)) return true;  // of a view left behind
  render::Image image;
  MeanRgb8 mean;
  const bool sound = order_.meanRgb8 ? FromWire(update, mean.width, mean.height, mean.passes, mean.rgb)
                                    : FromWire(update, image);
  const int sentWidth = order_.meanRgb8 ? mean.width : image.width;
  const int sentHeight = order_.meanRgb8 ? mean.height : image.height;
  if (!sound || sentWidth != width || sentHeight != height) {
    {
      std::lock_guard lock(state_.mutex);
      serverError_ = "an image update of the wrong size";
    }
    Cancel();
    return false;
  }
  const int passes = order_.meanRgb8 ? mean.passes : image.passes;
  if (order_.meanRgb8) {
    if (state_.handlers.meanImage) state_.handlers.meanImage(std::move(mean), update.sent_unix_us());
  } else if (state_.handlers.image) {
    state_.handlers.image(std::move(image), update.sent_unix_us());
  }
  bool every = false;
  {
    std::lock_guard lock(state_.mutex);
    state_.passesShown = passes;
    state_.changed.notify_all();
    every = passes >= order_.settings.targetSamples && !done_;
    if (every) done_ = true;
  }
  // Every pass is here: our side closes, the server sends what is left and ends the call.
  if (every) CloseWrites();
  return true;
}

bool RenderCall::TakePreview(const wire::CoarsePreview& preview) {
  std::lock_guard deliver(state_.deliverMutex);
  int width = 0, height = 0;
  if (!Current(width, height)) return true;  // of a view left behind
  CoarsePreview coarse;
  if (!FromWire(preview, width, height, coarse.width, coarse.height, coarse.rgb)) {
    {
      std::lock_guard lock(state_.mutex);
      serverError_ = "a coarse preview of the wrong size";
    }
    Cancel();
    return false;
  }
  coarse.scale = static_cast<int>(preview.scale());
  if (state_.handlers.preview) state_.handlers.preview(std::move(coarse));
  return true;
}

bool RenderCall::Take(const wire::JobEvent& event) {
  {
    std::lock_guard lock(state_.mutex);
    state_.lastEvent = Clock::now();
    state_.connected = true;
    anyEvent_ = true;
  }
  const RemoteRender::Handlers& handlers = state_.handlers;
  switch (event.body_case()) {
    case wire::JobEvent::kLog: {
      // The job's opening records are of every view; later ones of the view they follow.
      std::lock_guard deliver(state_.deliverMutex);
      int width = 0, height = 0;
      if (handlers.record && (!started_ || Current(width, height))) handlers.record(FromWire(event.log()));
      return true;
    }
    case wire::JobEvent::kViewStarted: {
      std::lock_guard lock(state_.mutex);
      state_.viewStarted = static_cast<int>(event.view_started());
      return true;
    }
    case wire::JobEvent::kImage:
      return TakeImage(event.image());
    case wire::JobEvent::kPreview:
      return TakePreview(event.preview());
    case wire::JobEvent::kSceneWanted:
      // The job has its slot and memory; a stream that broke says why as the call ends.
      SendScene(event.scene_wanted().chunk_bytes());
      return true;
    case wire::JobEvent::kStarted:
      started_ = true;
      if (handlers.started) {
        const wire::JobStarted& s = event.started();
        handlers.started({s.renderer(), static_cast<int>(s.width()), static_cast<int>(s.height()),
                          static_cast<int>(s.target_samples()), s.hardware() == wire::GPU,
                          static_cast<int>(s.protocol_version())});
      }
      return true;
    case wire::JobEvent::kFailed:
      // The job's one failure, told once the call ends.
      {
        std::lock_guard lock(state_.mutex);
        serverError_ = event.failed().reason();
      }
      // Nothing more will come: our side closes so that the server ends the call at once.
      CloseWrites();
      return true;
    default:  // heartbeats, and what a newer server may send
      return true;
  }
}

void RenderCall::SendScene(std::uint64_t chunkBytes) {
  {
    std::lock_guard lock(state_.mutex);
    if (closeAsked_ || chunkBytes_ > 0) return;
    chunkBytes_ = static_cast<std::size_t>(std::max<std::uint64_t>(chunkBytes, 1));
    chunksLeft_ = state_.upload.ChunkCount(chunkBytes_);
  }
  Pump();
}

void RenderCall::CloseWrites() {
  {
    std::lock_guard lock(state_.mutex);
    if (closeAsked_) return;
    closeAsked_ = true;
    chunksLeft_ = 0;
    state_.sideClosed = true;  // no request is queued after this
  }
  Pump();
}

grpc::Status RenderCall::Outcome(const grpc::Status& status) const {
  std::lock_guard lock(state_.mutex);
  if (stalled_) return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "stalled");
  if (status.ok() && !done_ && !state_.cancelled) {
    return grpc::Status(grpc::StatusCode::UNKNOWN, serverError_.empty() ? "the server ended the job early" : serverError_);
  }
  // The server's own word on why the job failed says more than how the call then ended (a
  // server going away cancels its calls).
  if (!status.ok() && !serverError_.empty()) return grpc::Status(status.error_code(), serverError_);
  return done_ ? grpc::Status::OK : status;
}

void RenderCall::OnDone(const grpc::Status& status) {
  // The one place a call's end is decided; the render may be freed once it returned.
  state_.CallEnded(*this, status);
}

}  // namespace korrender
