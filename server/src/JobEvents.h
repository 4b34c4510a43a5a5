// The events a job's stream carries to its client.
#pragma once

#include "korrender.pb.h"
#include "renderlog/Record.h"

#include <cstdint>
#include <string>

namespace korrender {

wire::JobEvent LogEvent(const renderlog::Record& record);
// The job opened and renders `width` x `height` to `targetSamples` on `renderer`.
wire::JobEvent StartedEvent(const std::string& renderer, const wire::OpenJob& open);
wire::JobEvent FailedEvent(const std::string& reason);
wire::JobEvent SceneHeldEvent(const std::string& digest);
wire::JobEvent HeartbeatEvent();
// The scene is wanted, in chunks of at most `chunkBytes`.
wire::JobEvent SceneWantedEvent(std::int64_t chunkBytes);

}  // namespace korrender
