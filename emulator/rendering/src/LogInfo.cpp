// The renderer's log record and the notification that carries it.
#include "KORVisRayTracingLog.h"

#include <cstring>
#include <type_traits>

using LogInfo = KORVisRayTracingLogNotification::LogInfo;

LogInfo::LogInfo() : timeStamp(0), level(LevelDebug), progress(0.0f), sourceId(0) {}
LogInfo::LogInfo(const LogInfo& other) = default;
LogInfo& LogInfo::operator=(const LogInfo& other) = default;
LogInfo::~LogInfo() = default;

const char* LogInfo::GetLogLevelAsString(LogLevel level) {
  // Read as its integer: a caller may hand over a value outside the enumeration, which must
  // not be read as the enumeration itself.
  std::underlying_type_t<LogLevel> value;
  std::memcpy(&value, &level, sizeof value);
  switch (value) {
    case LevelDebug: return "Debug";
    case LevelTrace: return "Trace";
    case LevelDetail: return "Detail";
    case LevelProgress: return "Progress";
    case LevelInfo: return "Info";
    case LevelConfig: return "Config";
    case LevelWarning: return "Warning";
    case LevelError: return "Error";
    default: return "Unknown";
  }
}

KORVisRayTracingLogNotification::KORVisRayTracingLogNotification(const LogInfo& info) : _info(info) {}
KORVisRayTracingLogNotification::~KORVisRayTracingLogNotification() = default;

const LogInfo& KORVisRayTracingLogNotification::GetLogInfo() const { return _info; }
