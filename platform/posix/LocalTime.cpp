#include "platform/LocalTime.h"

namespace veltor::platform {

std::tm LocalCalendarTime(std::time_t ASeconds) {
  std::tm Local{};
  localtime_r(&ASeconds, &Local);
  return Local;
}

}  // namespace veltor::platform
