// The journal's form of an event-log entry (Linux only).
#pragma once

#include "platform/EventLog.h"

namespace veltor::platform {

// One journal line in the sd-daemon form: the priority ("<3>" for an error),
// the source, the event id, the category and the text, with every control
// character of the text shown as a blank so that an entry stays one line.
std::string FormatJournalLine(TEventType AType, std::string_view ASource, std::uint16_t ACategory,
                              std::uint32_t AEventId, std::string_view AText);

}  // namespace veltor::platform
