// The texts, levels and details of the renderer's records.
#include "renderlog/RenderRecords.h"

#include "render/Renderer.h"
#include "renderlog/Durations.h"

#include <cmath>
#include <cstdio>

namespace renderlog {

// Turns the renderer's events and measurements into finished records with fixed wording. The other
// functions build on MessageRecord, directly or through ConfigRecord, and pass times through
// FormatDuration. MessageRecord leaves the progress at its default of 0, so the functions that
// report progress set it afterwards. Nothing is kept between calls.
Record MessageRecord(Level level, const std::string& text, const std::string& detail1, const std::string& detail2) {
  Record record;
  record.level = level;
  record.text = text;
  record.detail1 = detail1;
  record.detail2 = detail2;
  return record;
}

Record InitializationRecord(std::int64_t elapsedMs, float fraction) {
  // "--" fills the place where PassRecord puts the estimated remaining time, as there is no
  // estimate yet.
  Record record = MessageRecord(Level::Progress, "Initialization", FormatDuration(elapsedMs), "--");
  record.progress = fraction;
  return record;
}

Record ConfigRecord(const std::string& key, const std::string& value) {
  return MessageRecord(Level::Config, "Config:", key, value);
}

Record RendererConfigRecord(const std::string& description) { return ConfigRecord("renderer:", description); }

Record ResolutionConfigRecord(int width, int height) {
  return ConfigRecord("resolution:", std::to_string(width) + "x" + std::to_string(height));
}

Record QualityConfigRecord(int targetSamples) { return ConfigRecord("quality:", std::to_string(targetSamples) + " samples"); }

Record PassRecord(int passes, int target, std::int64_t passesMs, std::int64_t elapsedMs) {
  // MeasureProgress gets the passes' own time in seconds, so the time per sample and the estimate
  // rest on passesMs; elapsedMs is only printed.
  const render::Progress progress = render::MeasureProgress(passes, target, static_cast<double>(passesMs) / 1000.0);
  char perSample[32];
  // Back to milliseconds for display: 0.0123 seconds per sample is written "12.3 ms".
  std::snprintf(perSample, sizeof perSample, "%.1f ms", progress.secondsPerSample * 1000.0);
  // The remaining time is rounded to whole milliseconds before FormatDuration cuts it to tenths:
  // 2.5 s becomes 2500 ms, then "00:00:02.5".
  Record record = MessageRecord(Level::Progress, perSample, FormatDuration(elapsedMs),
                                FormatDuration(std::llround(progress.remainingSeconds * 1000.0)));
  record.progress = static_cast<float>(progress.fraction);
  return record;
}

Record StoppedRecord(std::int64_t elapsedMs) {
  Record record = MessageRecord(Level::Progress, "Stopped", FormatDuration(elapsedMs), "--");
  // The value lies outside the 0 to 1 of a finished fraction, so a reader can tell a stopped
  // render from one at its start.
  record.progress = -1.0f;
  return record;
}

Record TargetReachedRecord(int samples, std::int64_t elapsedMs) {
  return MessageRecord(Level::Info, "Target quality reached", std::to_string(samples) + " samples",
                       "in " + FormatDuration(elapsedMs));
}

// Level and empty details are the same in both cases; just the text tells which machine lacks the
// GPU.
Record GpuFallbackRecord(GpuMissingOn where) {
  return MessageRecord(Level::Warning, where == GpuMissingOn::Server
                                           ? "GPU rendering asked, but the server has no GPU device: rendering on the CPU"
                                           : "GPU rendering asked, but no GPU device is available: rendering on the CPU");
}

Record ConnectingRecord(const std::string& server) {
  return MessageRecord(Level::Info, "Connecting to render server " + server);
}

Record ServerFailedRecord(const std::string& server, const std::string& reason) {
  // The text already names the server and the reason: details would print them twice.
  return MessageRecord(Level::Error, "Render server " + server + " failed: " + reason);
}

// The retry time is given and printed in seconds, unlike the milliseconds ServerResumedRecord
// takes.
Record ServerLostRecord(const std::string& server, const std::string& reason, int retrySeconds) {
  return MessageRecord(Level::Error, "Render server " + server + " lost: " + reason + "; trying again for up to " +
                                         std::to_string(retrySeconds) + " s");
}

Record ServerResumedRecord(const std::string& server, std::int64_t lostMs) {
  return MessageRecord(Level::Info, "Render server " + server + " answers again after " + std::to_string(lostMs) +
                                        " ms: the render starts over");
}

Record CommunicationRecord(double gatherPercent, double streamPercent) {
  // snprintf keeps each text within its 48 bytes, cutting a longer one; a gatherPercent of 12.5
  // gives "gather 12.50%".
  char gather[48], stream[48];
  std::snprintf(gather, sizeof gather, "gather %.2f%%", gatherPercent);
  std::snprintf(stream, sizeof stream, "stream %.2f%%", streamPercent);
  return MessageRecord(Level::Debug, "Communication", gather, stream);
}

}  // namespace renderlog
