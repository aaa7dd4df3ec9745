// The service's systemd unit: the one the Debian package ships is the one
// "/install" writes, and systemd rates it confined.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/posix/SystemdUnit.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace veltor::platform {
namespace {

TServiceProperties Properties(const std::filesystem::path& AProgram) {
  return {"VeltorService", "VeltorService", AProgram};
}

TEST(SystemdUnitTest, ThePackagesUnitIsTheOneInstallWrites) {
  EXPECT_EQ(SystemdUnitText(Properties("/opt/veltor/VeltorSvc")),
            testing_support::ReadFileText(VELTOR_PACKAGED_UNIT));
}

// The program's folder is writable, and what it holds of the program's own
// read-only within it: the program itself always, the rest when it is there.
TEST(SystemdUnitTest, PathsAreQuotedAndSpecifiersEscaped) {
  const std::string Text = SystemdUnitText(Properties("/srv/store 1/100%/VeltorSvc"));
  for (const char* Line :
       {"ExecStart=\"/srv/store 1/100%%/VeltorSvc\"", "ReadWritePaths=-\"/srv/store 1/100%%\"",
        "ReadOnlyPaths=\"/srv/store 1/100%%/VeltorSvc\"",
        "ReadOnlyPaths=-\"/srv/store 1/100%%/VeltorCredential\"",
        "ReadOnlyPaths=-\"/srv/store 1/100%%/VeltorDesktop.so\"",
        "ReadOnlyPaths=-\"/srv/store 1/100%%/credentials\""}) {
    EXPECT_NE(Text.find("\n" + std::string(Line) + "\n"), std::string::npos) << Line << "\n"
                                                                             << Text;
  }
}

// systemd's own rating of the unit, as "systemd-analyze security" gives
// it for a unit file without a running systemd: an exposure of 2.6 at most
// (the threshold counts tenths). It rates the unit 2.3 today.
TEST(SystemdUnitTest, SystemdRatesTheUnitConfined) {
  const std::filesystem::path Analyze = "/usr/bin/systemd-analyze";
  if (!std::filesystem::exists(Analyze)) GTEST_SKIP() << "systemd-analyze is not installed";
  const testing_support::TTempFolder Temp;
  Temp.Write("VeltorService.service", SystemdUnitText(Properties("/opt/veltor/VeltorSvc")));
  testing_support::TChildProcess Rating(Analyze,
                                        {"security", "--offline=true", "--threshold=26",
                                         "--no-pager", (Temp / "VeltorService.service").string()},
                                        Temp.Path());
  EXPECT_EQ(Rating.Wait(std::chrono::seconds(60)), 0) << Rating.Stdout() << Rating.Stderr();
}

// A store write that the unit refused says how to allow it, under the
// unit only (systemd sets INVOCATION_ID for its services).
TEST(SystemdUnitTest, AWriteTheUnitRefusedSaysHowToAllowIt) {
  const char* Failure = "ZelkWin3DD: attempt to write a readonly database";
  ::unsetenv("INVOCATION_ID");
  EXPECT_EQ(ConfinementHint(Failure), "");
  ::setenv("INVOCATION_ID", "0123456789abcdef", 1);
  EXPECT_NE(ConfinementHint(Failure).find("ReadWritePaths="), std::string::npos);
  EXPECT_EQ(ConfinementHint("ZelkWin3DD: no such table: Nothing"), "");
  ::unsetenv("INVOCATION_ID");
}

}  // namespace
}  // namespace veltor::platform
