// The shapes of the renderer's log records: configuration, progress, stop and messages.
#include "koremu/RenderBackend.h"

#include <cmath>
#include <cstdio>

namespace koremu {

namespace {

using Notification = KORVisRayTracingLogNotification;

LogRecord Record(Notification::LogLevel level, const std::string& text, const std::string& detail1,
                 const std::string& detail2, float progress) {
  LogRecord record;
  record.level = level;
  record.text = KORUnicodeString(text.c_str());
  record.detail1 = KORUnicodeString(detail1.c_str());
  record.detail2 = KORUnicodeString(detail2.c_str());
  record.progress = progress;
  return record;
}

}  // namespace

std::string FormatDuration(std::int64_t ms) {
  if (ms < 0) ms = 0;
  const std::int64_t tenths = ms / 100;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%lld", static_cast<long long>(tenths / 36000),
                static_cast<long long>(tenths / 600 % 60), static_cast<long long>(tenths / 10 % 60),
                static_cast<long long>(tenths % 10));
  return text;
}

LogRecord ConfigRecord(const std::string& key, const std::string& value) {
  return Record(Notification::LevelConfig, "Config:", key, value, 0.0f);
}

LogRecord InitializationRecord(std::int64_t elapsedMs, float fraction) {
  return Record(Notification::LevelProgress, "Initialization", FormatDuration(elapsedMs), "--", fraction);
}

LogRecord PassRecord(int passes, int target, std::int64_t passesMs, std::int64_t elapsedMs) {
  const render::Progress progress = render::MeasureProgress(passes, target, passesMs / 1000.0);
  char perSample[32];
  std::snprintf(perSample, sizeof perSample, "%.1f ms", progress.secondsPerSample * 1000.0);
  return Record(Notification::LevelProgress, perSample, FormatDuration(elapsedMs),
                FormatDuration(std::llround(progress.remainingSeconds * 1000.0)),
                static_cast<float>(progress.fraction));
}

LogRecord StoppedRecord(std::int64_t elapsedMs) {
  return Record(Notification::LevelProgress, "Stopped", FormatDuration(elapsedMs), "--", -1.0f);
}

LogRecord MessageRecord(Notification::LogLevel level, const std::string& text, const std::string& detail1,
                        const std::string& detail2) {
  return Record(level, text, detail1, detail2, 0.0f);
}

}  // namespace koremu
