// Building a job's events.
#include "JobEvents.h"

#include "Wire.h"

namespace korrender {

// Each function builds a fresh event with one field filled and keeps no state between calls, so
// the job thread and the stream's callbacks can both use them; sending is left to the caller.
wire::JobEvent LogEvent(const renderlog::Record& record) {
  wire::JobEvent event;
  ToWire(record, *event.mutable_log());
  return event;
}

wire::JobEvent StartedEvent(const std::string& renderer, const wire::OpenJob& open) {
  wire::JobEvent event;
  wire::JobStarted* started = event.mutable_started();
  started->set_renderer(renderer);
  started->set_width(open.width());
  started->set_height(open.height());
  started->set_target_samples(open.target_samples());
  started->set_hardware(wire::CPU);  // the server has no GPU device
  started->set_protocol_version(wire::PROTOCOL_VERSION);
  return event;
}

wire::JobEvent FailedEvent(const std::string& reason) {
  wire::JobEvent event;
  event.mutable_failed()->set_reason(reason);
  return event;
}

wire::JobEvent SceneHeldEvent(const std::string& digest) {
  wire::JobEvent event;
  event.set_scene_digest(digest);
  return event;
}

wire::JobEvent HeartbeatEvent() {
  wire::JobEvent event;
  // Calling the accessor is what marks the empty message as present; without it the event would
  // carry nothing to tell it is a heartbeat.
  event.mutable_heartbeat();
  return event;
}

wire::JobEvent SceneWantedEvent(std::int64_t chunkBytes) {
  wire::JobEvent event;
  // The cast would turn a negative size into a huge one, so `chunkBytes` must not be negative.
  event.mutable_scene_wanted()->set_chunk_bytes(static_cast<std::uint64_t>(chunkBytes));
  return event;
}

}  // namespace korrender
