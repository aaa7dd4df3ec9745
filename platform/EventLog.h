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

// The event ids of the service's entries.
enum class TEventId : std::uint32_t {
  // The remote actions' entries, and failures that reached the program's own handler.
  Action = 0,
  // The entries of a cycle's steps: location, identity, collection, values, upload.
  Cycle = 1,
  // The record of each remote action: its start, its end, or its refusal.
  ActionRecord = 2,
};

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

// The service's logging operation: one entry under ALog's source.
void LogMessage(IEventLog& ALog, std::string_view AMessage, TEventType AType = TEventType::Error,
                std::uint16_t ACategory = 0, TEventId AId = TEventId::Action);

// A failure as an error entry of category 0: APrefix followed by the
// failure's message.
void LogFailure(IEventLog& ALog, TEventId AId, std::string_view APrefix,
                const std::exception& AFailure);
void LogFailure(IEventLog& ALog, TEventId AId, std::string_view APrefix,
                std::exception_ptr AFailure);

}  // namespace veltor::platform
