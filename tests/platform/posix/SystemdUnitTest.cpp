// The service's systemd unit: the one the Debian package ships is the one
// "/install" writes, and systemd rates it confined.
#include <gtest/gtest.h>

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

TEST(SystemdUnitTest, PathsAreQuotedAndSpecifiersEscaped) {
  const std::string Text = SystemdUnitText(Properties("/srv/store 1/100%/VeltorSvc"));
  EXPECT_NE(Text.find("\nExecStart=\"/srv/store 1/100%%/VeltorSvc\"\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\nReadWritePaths=-\"/srv/store 1/100%%\"\n"), std::string::npos) << Text;
}

// systemd's own rating of the unit, as "systemd-analyze security" gives
// it for a unit file without a running systemd: an exposure of 5.0 at most
// (the threshold counts tenths). It rates the unit 2.6 today.
TEST(SystemdUnitTest, SystemdRatesTheUnitConfined) {
  const std::filesystem::path Analyze = "/usr/bin/systemd-analyze";
  if (!std::filesystem::exists(Analyze)) GTEST_SKIP() << "systemd-analyze is not installed";
  const testing_support::TTempFolder Temp;
  Temp.Write("VeltorService.service", SystemdUnitText(Properties("/opt/veltor/VeltorSvc")));
  testing_support::TChildProcess Rating(Analyze,
                                        {"security", "--offline=true", "--threshold=50",
                                         "--no-pager", (Temp / "VeltorService.service").string()},
                                        Temp.Path());
  EXPECT_EQ(Rating.Wait(std::chrono::seconds(60)), 0) << Rating.Stdout() << Rating.Stderr();
}

}  // namespace
}  // namespace veltor::platform
