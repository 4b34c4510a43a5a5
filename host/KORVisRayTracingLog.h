// The renderer's log records, their notification and the log manager that sends them.
#pragma once

#include "KOREventSubscriber.h"
#include "KORHostExport.h"
#include "KORString.h"

#include <cstdint>

class KOR_HOST_API KORVisRayTracingLogNotification : public KORNotification {
 public:
  // The host sends the level as a 32-bit integer and any value may arrive: a fixed underlying
  // type makes every such value a valid LogLevel (the eight named ones are those it defines).
  enum LogLevel : std::int32_t {
    LevelDebug = 0,
    LevelTrace = 1,
    LevelDetail = 2,
    LevelProgress = 3,
    LevelInfo = 4,
    LevelConfig = 5,  // configuration records
    LevelWarning = 6,
    LevelError = 7
  };

  struct KOR_HOST_API LogInfo {
    LogInfo();
    LogInfo(const LogInfo& other);
    LogInfo& operator=(const LogInfo& other);
    ~LogInfo();

    std::int64_t timeStamp;  // seconds since the Unix epoch
    LogLevel level;
    KORUnicodeString text;
    KORUnicodeString detail1;
    KORUnicodeString detail2;
    float progress;  // 0 to 1 on progress records; negative when rendering stopped
    std::uint32_t sourceId;  // the renderer session that wrote the record

    // "Debug", "Trace", "Detail", "Progress", "Info", "Config", "Warning", "Error".
    static const char* GetLogLevelAsString(LogLevel level);
  };

  explicit KORVisRayTracingLogNotification(const LogInfo& info);
  ~KORVisRayTracingLogNotification() override;
  const LogInfo& GetLogInfo() const;

 private:
  LogInfo _info;
};

class KOR_HOST_API KORVisRayTracingLogManager {
 public:
  // `method` is called for each log record, possibly on another thread, with a
  // KORVisRayTracingLogNotification. The id is never 0.
  static int AddCallback(KOREventSubscriber* subscriber, KORSubscriberMethod method);
  // Returns once no call of that registration is still running on another thread.
  static void RemoveCallback(KOREventSubscriber* subscriber, int id);
};
