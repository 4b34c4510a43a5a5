// A call from its opening request to its status.
#include "RenderCall.h"

#include "Wire.h"

#include <algorithm>

namespace korrender {

RenderCall::RenderCall(RemoteRender::State& state, wire::RenderService::Stub& stub, const std::string& token)
    : state_(state), order_(state.order) {
  if (!token.empty()) context_.AddMetadata(kTokenMetadataKey, token);
  stream_ = stub.Render(&context_);
}

void RenderCall::Open(const SceneUpload& upload) {
  {
    std::lock_guard lock(state_.mutex);
    if (state_.cancelled) context_.TryCancel();
    state_.context = &context_;
    state_.lastEvent = Clock::now();
  }
  wire::JobRequest request;
  wire::OpenJob* open = request.mutable_open();
  open->set_protocol_version(wire::PROTOCOL_VERSION);
  *open->mutable_scene() = upload.declaration;
  open->set_target_samples(static_cast<std::uint32_t>(order_.settings.targetSamples));
  open->set_hardware(order_.hardware == 1 ? wire::GPU : wire::CPU);
  open->set_update_mode(order_.onRequest ? wire::ON_REQUEST : wire::TIMED);
  open->set_update_interval_ms(static_cast<std::uint32_t>(std::max(0, order_.updateIntervalMs)));
  open->set_image_encoding(order_.meanRgb8 ? wire::MEAN_SRGB8 : wire::SUM_BINARY32);
  open->set_coarse_previews(order_.previews);
  {
    // The job opens with the newest view; a change from now on goes on the stream.
    std::lock_guard write(state_.writeMutex);
    {
      std::lock_guard lock(state_.mutex);
      ToWire(order_.scene.camera, *open->mutable_camera());
      open->set_width(static_cast<std::uint32_t>(order_.settings.width));
      open->set_height(static_cast<std::uint32_t>(order_.settings.height));
      state_.viewsSent = 0;
      state_.viewStarted = 0;
    }
    stream_->Write(request);
    std::lock_guard lock(state_.mutex);
    state_.stream = stream_.get();
  }
  state_.SendRequestIfAny();
}

bool RenderCall::SendScene(const SceneUpload& upload, std::uint64_t chunkBytes) {
  const std::size_t chunk = static_cast<std::size_t>(std::max<std::uint64_t>(chunkBytes, 1));
  for (std::size_t i = 0, n = upload.ChunkCount(chunk); i < n; ++i) {
    const wire::JobRequest request = upload.Chunk(i, chunk);
    std::lock_guard write(state_.writeMutex);
    if (!stream_->Write(request)) return false;
    // A scene on its way over a slow link keeps the call alive.
    std::lock_guard lock(state_.mutex);
    state_.lastEvent = Clock::now();
  }
  return true;
}

void RenderCall::WatchForStall() {
  const auto stall = std::chrono::milliseconds(state_.settings.stallTimeoutMs);
  std::unique_lock lock(state_.mutex);
  while (reading_) {
    state_.changed.wait_for(lock, std::chrono::milliseconds(50));
    const bool waiting =
        !order_.onRequest || state_.passesShown < std::min(state_.passesAsked, order_.settings.targetSamples);
    if (reading_ && waiting && Clock::now() - state_.lastEvent > stall) {
      context_.TryCancel();
      break;
    }
  }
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
    context_.TryCancel();
    serverError_ = "an image update of the wrong size";
    return false;
  }
  const int passes = order_.meanRgb8 ? mean.passes : image.passes;
  if (order_.meanRgb8) {
    if (state_.handlers.meanImage) state_.handlers.meanImage(std::move(mean), update.sent_unix_us());
  } else if (state_.handlers.image) {
    state_.handlers.image(std::move(image), update.sent_unix_us());
  }
  {
    std::lock_guard lock(state_.mutex);
    state_.passesShown = passes;
    state_.changed.notify_all();
  }
  if (passes >= order_.settings.targetSamples && !done_) {
    // Every pass is here: our side closes, the server sends what is left and ends the call.
    done_ = true;
    CloseWrites();
  }
  return true;
}

bool RenderCall::TakePreview(const wire::CoarsePreview& preview) {
  std::lock_guard deliver(state_.deliverMutex);
  int width = 0, height = 0;
  if (!Current(width, height)) return true;  // of a view left behind
  CoarsePreview coarse;
  if (!FromWire(preview, width, height, coarse.width, coarse.height, coarse.rgb)) {
    context_.TryCancel();
    serverError_ = "a coarse preview of the wrong size";
    return false;
  }
  coarse.scale = static_cast<int>(preview.scale());
  if (state_.handlers.preview) state_.handlers.preview(std::move(coarse));
  return true;
}

bool RenderCall::Take(wire::JobEvent& event) {
  {
    std::lock_guard lock(state_.mutex);
    state_.lastEvent = Clock::now();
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
      if (upload_) SendScene(*upload_, event.scene_wanted().chunk_bytes());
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
      serverError_ = event.failed().reason();
      // Nothing more will come: our side closes so that the server ends the call at once.
      CloseWrites();
      return true;
    default:  // heartbeats, and what a newer server may send
      return true;
  }
}

void RenderCall::CloseWrites() {
  if (writesDone_) return;
  writesDone_ = true;
  std::lock_guard write(state_.writeMutex);
  {
    std::lock_guard lock(state_.mutex);
    state_.sideClosed = true;  // no request is written after this
  }
  stream_->WritesDone();
}

grpc::Status RenderCall::EndReading() {
  bool stalled = false;
  {
    std::lock_guard lock(state_.mutex);
    reading_ = false;
    stalled = !state_.cancelled && !done_ &&
              Clock::now() - state_.lastEvent > std::chrono::milliseconds(state_.settings.stallTimeoutMs);
    state_.changed.notify_all();
  }
  return stalled ? grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "stalled") : grpc::Status::OK;
}

grpc::Status RenderCall::Run(const SceneUpload& upload) {
  upload_ = &upload;
  Open(upload);
  std::thread watch([this] { WatchForStall(); });
  wire::JobEvent event;
  while (stream_->Read(&event) && Take(event)) {
  }
  const grpc::Status ending = EndReading();
  watch.join();
  {
    std::lock_guard write(state_.writeMutex);
    std::lock_guard lock(state_.mutex);
    state_.stream = nullptr;
  }
  grpc::Status status = stream_->Finish();
  {
    std::lock_guard lock(state_.mutex);
    state_.context = nullptr;
  }
  if (!ending.ok()) return ending;
  if (status.ok() && !done_ && !state_.cancelled) {
    return grpc::Status(grpc::StatusCode::UNKNOWN, serverError_.empty() ? "the server ended the job early" : serverError_);
  }
  // The server's own word on why the job failed says more than how the call then ended (a
  // server going away cancels its calls).
  if (!status.ok() && !serverError_.empty()) {
    return grpc::Status(status.error_code(), serverError_);
  }
  return done_ ? grpc::Status::OK : status;
}

}  // namespace korrender
