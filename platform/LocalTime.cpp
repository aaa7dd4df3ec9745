/*
 * Turns clock readings into fixed-width text: local time through the C library's calendar fields,
 * UTC through chrono's calendar arithmetic alone, with no time zone lookup.
 */
#include "LocalTime.h"

#include <cstdio>

namespace veltor::platform {

std::string TimestampText(std::chrono::system_clock::time_point ATime) {
  const std::tm Local = LocalCalendarTime(std::chrono::system_clock::to_time_t(ATime));
  char Buffer[32];
  std::strftime(Buffer, sizeof Buffer, "%Y-%m-%d %H:%M:%S", &Local);
  return Buffer;
}

std::string NowTimestampText() {
  return TimestampText(std::chrono::system_clock::now());
}

std::string UtcTimestampText(std::chrono::system_clock::time_point ATime) {
  using namespace std::chrono;
  // floor rounds towards the past before 1970 too, so Seconds - Day is never negative: half a
  // second before the epoch gives 1969-12-31T23:59:59Z.
  const auto Seconds = floor<seconds>(ATime);
  const auto Day = floor<days>(Seconds);
  const year_month_day Date(Day);
  const hh_mm_ss Time(Seconds - Day);
  char Text[32];
  std::snprintf(Text, sizeof Text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(Date.year()),
                static_cast<unsigned>(Date.month()), static_cast<unsigned>(Date.day()),
                static_cast<int>(Time.hours().count()), static_cast<int>(Time.minutes().count()),
                static_cast<int>(Time.seconds().count()));
  return Text;
}

}  // namespace veltor::platform
