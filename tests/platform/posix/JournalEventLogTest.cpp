/*
 * Checks the exact text of a journal line, whose leading <3> or <6> is the syslog priority for
 * error or information.
 */
#include <gtest/gtest.h>

#include "platform/posix/JournalEventLog.h"

namespace veltor::platform {
namespace {

TEST(JournalEventLogTest, AnErrorIsOneLineWithPrioritySourceIdCategoryAndText) {
  // The line feed becomes a blank, keeping the entry on one line.
  EXPECT_EQ(FormatJournalLine(TEventType::Error, "VeltorService", 0, 1,
                              "PushDataSet Error: no such table:\nFsData"),
            "<3>VeltorService [event 1, category 0] PushDataSet Error: no such table: FsData\n");
  EXPECT_EQ(FormatJournalLine(TEventType::Information, "VeltorSvc", 2, 0, "x").substr(0, 3), "<6>");
}

}  // namespace
}  // namespace veltor::platform
