#include "LocalTime.h"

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

}  // namespace veltor::platform
