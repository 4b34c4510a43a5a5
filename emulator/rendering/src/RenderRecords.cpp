// The renderer's records as the host's log records.
#include "koremu/RenderBackend.h"

#include "renderlog/RenderRecords.h"

namespace koremu {

namespace {

using Notification = KORVisRayTracingLogNotification;

// The records' levels are the host's, value for value.
static_assert(static_cast<int>(renderlog::Level::Debug) == Notification::LevelDebug);
static_assert(static_cast<int>(renderlog::Level::Trace) == Notification::LevelTrace);
static_assert(static_cast<int>(renderlog::Level::Detail) == Notification::LevelDetail);
static_assert(static_cast<int>(renderlog::Level::Progress) == Notification::LevelProgress);
static_assert(static_cast<int>(renderlog::Level::Info) == Notification::LevelInfo);
static_assert(static_cast<int>(renderlog::Level::Config) == Notification::LevelConfig);
static_assert(static_cast<int>(renderlog::Level::Warning) == Notification::LevelWarning);
static_assert(static_cast<int>(renderlog::Level::Error) == Notification::LevelError);

}  // namespace

// Each builder below ends here, so a field added to both record types has to be copied here or it
// is dropped for all of them. The time stamp and source id are not set; RenderRun::Log fills them
// in when the record is sent.
LogRecord ToLogRecord(const renderlog::Record& from) {
  LogRecord record;
  // The cast relies on the assertions above: a level added without one could arrive as a different
  // host level and still compile.
  record.level = static_cast<Notification::LogLevel>(from.level);
  record.text = KORUnicodeString(from.text.c_str());
  record.detail1 = KORUnicodeString(from.detail1.c_str());
  record.detail2 = KORUnicodeString(from.detail2.c_str());
  record.progress = from.progress;
  return record;
}

LogRecord ConfigRecord(const std::string& key, const std::string& value) {
  return ToLogRecord(renderlog::ConfigRecord(key, value));
}

// Both values are passed on as given, with no clamping of the fraction here.
LogRecord InitializationRecord(std::int64_t elapsedMs, float fraction) {
  return ToLogRecord(renderlog::InitializationRecord(elapsedMs, fraction));
}

LogRecord PassRecord(int passes, int target, std::int64_t passesMs, std::int64_t elapsedMs) {
  return ToLogRecord(renderlog::PassRecord(passes, target, passesMs, elapsedMs));
}

LogRecord StoppedRecord(std::int64_t elapsedMs) { return ToLogRecord(renderlog::StoppedRecord(elapsedMs)); }

// The level goes to the renderer's type by number and back by the cast in ToLogRecord. At
// LevelError, RenderRun::Log also keeps the text and its non-empty details as the window's last
// error: "Render failed" with detail "x" is kept as "Render failed x".
LogRecord MessageRecord(Notification::LogLevel level, const std::string& text, const std::string& detail1,
                        const std::string& detail2) {
  return ToLogRecord(renderlog::MessageRecord(renderlog::LevelFromNumber(level), text, detail1, detail2));
}

}  // namespace koremu
