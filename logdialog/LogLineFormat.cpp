// The log's line format and the progress arithmetic of the bar and the percent label.
#include "LogLineFormat.h"

#include "KORString.h"
#include "KORTime.h"
#include "LogDialogInternal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vrttc_logdialog {

namespace {

// The progress times `scale`, truncated toward zero, clamped to [low, high] first so that huge
// and infinite values convert without undefined behaviour. `progress` is not a NaN.
int ScaledProgress(float progress, float scale, float low, float high, int lowValue, int highValue) {
  const float value = progress * scale;
  if (value >= high) return highValue;
  if (value <= low) return lowValue;
  return static_cast<int>(value);
}

// "%02d" for a clock field, without the formatting machinery for the usual range.
void AppendTwoDigits(std::string& out, int value) {
  if (value >= 0 && value <= 99) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
    return;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", value);
  out += digits;
}

}  // namespace

const char* LevelName(KORVisRayTracingLogNotification::LogLevel level) {
  const char* name = KORVisRayTracingLogNotification::LogInfo::GetLogLevelAsString(level);
  return name ? name : "";
}

int Percent(float progress) {
  // 2^31 as a float; every float below it converts to an int.
  constexpr float kIntLimit = 2147483648.f;
  return ScaledProgress(progress, 100.f, -kIntLimit, kIntLimit, INT32_MIN, INT32_MAX);
}

int BarValue(float progress) {
  return ScaledProgress(progress, static_cast<float>(kBarMaximum), 0.f,
                        static_cast<float>(kBarMaximum), 0, kBarMaximum);
}

std::string FormatLogLine(const KORVisRayTracingLogNotification::LogInfo& info,
                          const LogLineOptions& options) {
  // Composed in one buffer: a drain writes thousands of these lines in a row.
  const char* text = info.text.ConvertToChar();
  const char* detail1 = info.detail1.ConvertToChar();
  const char* detail2 = info.detail2.ConvertToChar();
  std::string line;
  line.reserve(64 + std::strlen(text) + std::strlen(detail1) + std::strlen(detail2));
  const KORTime time(info.timeStamp);
  line += '[';
  AppendTwoDigits(line, time.GetHour(0));
  line += ':';
  AppendTwoDigits(line, time.GetMinute(0));
  line += ':';
  AppendTwoDigits(line, time.GetSecond(0));
  line += "][";
  // The level name is printed in full, whatever its length.
  line += LevelName(info.level);
  line += ']';

  static const KORUnicodeString kInitialization("Initialization");
  if (options.progress == ProgressLine::Stopped) {
    line += "Rendering stopped.";
  } else if (options.progress == ProgressLine::Moved) {
    if (info.text == kInitialization) {
      char initialization[48];
      std::snprintf(initialization, sizeof initialization, "Initialization: %2d%%",
                    Percent(info.progress));
      line += initialization;
    } else {
      line += "Time/Sample: ";
      line += text;
      line += ", Elapsed: ";
      line += detail1;
      line += ", To Quality: ";
      line += detail2;
    }
  } else if (options.verbose || info.level == KORVisRayTracingLogNotification::LevelConfig) {
    line += text;
    line += ' ';
    line += detail1;
    line += ' ';
    line += detail2;
  } else {
    line += text;
  }
  line += "\r\n";
  return line;
}

}  // namespace vrttc_logdialog
