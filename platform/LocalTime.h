// The local clock as the service writes it.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace veltor::platform {

// "yyyy-mm-dd hh:nn:ss" in local time, 24-hour clock, with the regional
// time separator (':' on Linux).
std::string TimestampText(std::chrono::system_clock::time_point ATime);
std::string NowTimestampText();
// "yyyy-mm-ddThh:nn:ssZ": ATime in UTC as ISO 8601, the time every machine
// of a fleet reads alike (and sorts as text).
std::string UtcTimestampText(std::chrono::system_clock::time_point ATime);

// ASeconds as the calendar time of the machine's time zone (one per OS).
std::tm LocalCalendarTime(std::time_t ASeconds);

}  // namespace veltor::platform
