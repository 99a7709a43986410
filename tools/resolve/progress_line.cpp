/*
 * Builds the one-line progress text for a running download. It starts with a shortened name, then
 * adds the percentage and both amounts when the total is known, or only the amount done otherwise.
 * The rate is added when positive and the time left when not negative. Local helpers scale sizes
 * to binary units and times to m:ss or h:mm:ss.
 */
#include "progress_line.h"

#include <cmath>
#include <cstdio>

namespace corvelle {
namespace {

constexpr std::size_t kNameBytes = 32;

std::string Amount(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // Divides by 1024 until the value is under 1024 or the unit is TiB. For example, 13212057 bytes
  // becomes 12.6 MiB after two divisions, while plain bytes print without decimals.
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::string Duration(double seconds) {
  // Rounds up, so 0.2 s shows as 0:01. 3725 s reaches the hour branch and shows as 1:02:05.
  const auto total = static_cast<long long>(std::ceil(seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

// At most kNameBytes bytes of UTF-8, cut on a character boundary, with "..." when cut.
std::string ShortName(std::string_view name) {
  if (name.size() <= kNameBytes) return std::string(name);
  std::size_t end = kNameBytes - 3;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end)) + "...";
}

}  // namespace

std::string ProgressLine(std::string_view name, const DownloadProgress& progress) {
  std::string line = ShortName(name);
  if (progress.bytesTotal > 0) {
    const double percent =
        100.0 * static_cast<double>(progress.bytesDone) / static_cast<double>(progress.bytesTotal);
    // Floored, so 99.9% shows as 99 until the last byte arrives.
    line += "  " + std::to_string(static_cast<int>(std::floor(percent))) + "%";
    line += "  " + Amount(static_cast<double>(progress.bytesDone)) + " of " +
            Amount(static_cast<double>(progress.bytesTotal));
  } else {
    line += "  " + Amount(static_cast<double>(progress.bytesDone));
  }
  if (progress.bytesPerSecond > 0) line += "  " + Amount(progress.bytesPerSecond) + "/s";
  if (progress.secondsLeft >= 0) line += "  " + Duration(progress.secondsLeft) + " left";
  return line;
}

}  // namespace corvelle
