// An event log that keeps every entry for the test to read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/EventLog.h"

namespace veltor::fakes {

struct TLogEntry {
  platform::TEventType Type;
  std::uint16_t Category;
  std::uint32_t EventId;
  std::string Text;
};

class TRecordingEventLog final : public platform::IEventLog {
 public:
  void Write(platform::TEventType AType, std::uint16_t ACategory, std::uint32_t AEventId,
             std::string_view AText) override {
    Entries.push_back({AType, ACategory, AEventId, std::string(AText)});
  }
  std::vector<TLogEntry> Entries;

  // The entries besides the record of the remote actions run (their start
  // and end): what went wrong.
  std::vector<TLogEntry> WithoutActionRecord() const {
    std::vector<TLogEntry> Result;
    for (const auto& Entry : Entries) {
      if (Entry.EventId != static_cast<std::uint32_t>(platform::TEventId::ActionRecord))
        Result.push_back(Entry);
    }
    return Result;
  }
};

}  // namespace veltor::fakes
