// The records every renderer gives the log dialog: start-up, configuration, progress, the end,
// and the messages a local and a remote render have in common. Time stamps are the host's.
#pragma once

#include "renderlog/Record.h"

#include <cstdint>
#include <string>

namespace renderlog {

// Progress "Initialization" with the finished fraction of the start-up.
Record InitializationRecord(std::int64_t elapsedMs, float fraction);

// Config "Config:" with a key such as "renderer:" and its value.
Record ConfigRecord(const std::string& key, const std::string& value);
Record RendererConfigRecord(const std::string& description);  // "renderer:"
Record ResolutionConfigRecord(int width, int height);          // "resolution:" "WxH"
Record QualityConfigRecord(int targetSamples);                 // "quality:" "N samples"

// Progress after pass `passes` of `target`, the passes having taken `passesMs` and the render
// `elapsedMs` in all: time per sample, elapsed, estimated time to the target, finished fraction.
Record PassRecord(int passes, int target, std::int64_t passesMs, std::int64_t elapsedMs);

// Progress with fraction -1: the render stopped before its target.
Record StoppedRecord(std::int64_t elapsedMs);

// Info: every pass asked for is rendered.
Record TargetReachedRecord(int samples, std::int64_t elapsedMs);

// Warning: the GPU was asked for and the CPU renders.
enum class GpuMissingOn { ThisHost, Server };
Record GpuFallbackRecord(GpuMissingOn where);

// Info: a distributed render starts asking `server` ("host:port").
Record ConnectingRecord(const std::string& server);

// Error: the server could not do the render, with the reason.
Record ServerFailedRecord(const std::string& server, const std::string& reason);

// Error: `server` went away mid-render and is tried again for `retrySeconds`.
Record ServerLostRecord(const std::string& server, const std::string& reason, int retrySeconds);

// Info: the lost server answered again and the render starts over there.
Record ServerResumedRecord(const std::string& server, std::int64_t lostMs);

// Debug: where a server's time went besides rendering, as per cent of its render time.
Record CommunicationRecord(double gatherPercent, double streamPercent);

// Any other message.
Record MessageRecord(Level level, const std::string& text, const std::string& detail1 = std::string(),
                     const std::string& detail2 = std::string());

}  // namespace renderlog
