/*
 * Breaks a time_t into local calendar fields through localtime_s.
 */
#include "platform/LocalTime.h"

namespace veltor::platform {

std::tm LocalCalendarTime(std::time_t ASeconds) {
  std::tm Local{};
  localtime_s(&Local, &ASeconds);
  return Local;
}

}  // namespace veltor::platform
