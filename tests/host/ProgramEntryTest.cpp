/*
 * Checks how the program's arguments choose desktop mode and match switches, and the exact wording
 * of the install and uninstall failure texts. The first two tests walk a table of argument lists
 * and print the list that failed, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include "host/ProgramEntry.h"

namespace veltor {
namespace {

using TArgs = std::vector<std::string>;

TEST(ProgramEntryTest, OnlyTheFirstArgumentChoosesDesktopMode) {
  // The whole first argument is compared, without regard to case, and it needs a slash: "-gui" and
  // "/gui2" give false, and so does "/gui" when it stands second, behind "/install".
  const std::vector<std::pair<TArgs, bool>> Cases = {
      {{}, false},
      {{"/gui"}, true},
      {{"/GUI"}, true},
      {{"/Auto"}, true},
      {{"/checkpath", "x"}, true},
      {{"-gui"}, false},
      {{"/gui2"}, false},
      {{"gui"}, false},
      {{"/gui", "/install"}, true},
      {{"/install", "/gui"}, false},
  };
  for (const auto& [Args, Expected] : Cases) {
    EXPECT_EQ(IsDesktopMode(Args), Expected) << testing::PrintToString(Args);
  }
}

TEST(ProgramEntryTest, SwitchesStandAnywhereWithSlashOrDashInAnyCase) {
  // A second dash is accepted too, so "--help" finds "help", but the word must match to its end:
  // "/installx" is not "install".
  const std::vector<std::tuple<TArgs, const char*, bool>> Cases = {
      {{"/install"}, "INSTALL", true},
      {{"-Install"}, "install", true},
      {{"x", "/INSTALL"}, "install", true},
      {{"--help"}, "help", true},
      {{"install"}, "install", false},
      {{"/installx"}, "install", false},
      {{"-Uninstall", "-SILENT"}, "silent", true},
      {{"/"}, "install", false},
  };
  for (const auto& [Args, Switch, Expected] : Cases) {
    EXPECT_EQ(FindCmdLineSwitch(Args, Switch), Expected)
        << testing::PrintToString(Args) << " " << Switch;
  }
}

TEST(ProgramEntryTest, FailureTextsNameTheServiceAndTheReason) {
  EXPECT_EQ(InstallFailedText("VeltorService", "The specified service already exists"),
            "Service \"VeltorService\" failed to install with error: "
            "\"The specified service already exists\"");
  EXPECT_EQ(UninstallFailedText("VeltorService", "gone"),
            "Service \"VeltorService\" failed to uninstall with error: \"gone\"");
}

}  // namespace
}  // namespace veltor
