// The system event log: error entries under a named source, each with a
// category, an event id and one text. On Linux this is the journal.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace veltor::platform {

enum class TEventType { Error, Warning, Information };

class IEventLog {
 public:
  virtual ~IEventLog() = default;
  virtual void Write(TEventType AType, std::uint16_t ACategory, std::uint32_t AEventId,
                     std::string_view AText) = 0;
};

// The event log under the source ASource on this platform.
std::unique_ptr<IEventLog> OpenEventLogSource(std::string ASource);

// The text of a failure as the event log and error boxes show it.
std::string DescribeFailure(std::exception_ptr AFailure);

}  // namespace veltor::platform
