#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fakes/FakeNetwork.h"
#include "storedb/MappedDrives.h"

namespace veltor::storedb {
namespace {

constexpr const char* kUnresolvable = "nosuchserver.invalid";

// Drive M: on the share Share of the file server FILES, which resolves to
// 192.0.2.10; every other name goes to the machine's own lookup.
class MappedDrivesTest : public testing::Test {
 protected:
  MappedDrivesTest() {
    Network.Hosts["files"] = {"192.0.2.10"};
    Network.Mappings["M:"] = {0, "\\\\FILES\\Share"};
  }

  fakes::TFakeNetwork Network;
};

TEST(MappedDrivesHostTest, ExtractHostFromPathGivesThePartBeforeTheFirstBackslash) {
  struct TCase {
    const char* Path;
    const char* Host;
  };
  const TCase Cases[] = {{"\\\\fileserver\\share\\dir", "fileserver"},
                         {"\\\\fileserver", "fileserver"},
                         {"\\\\\\fileserver\\share", "fileserver"},
                         {"fileserver\\share", "fileserver"},
                         {"fileserver", "fileserver"},
                         {"\\\\192.0.2.10\\Share", "192.0.2.10"},
                         {"\\\\", ""},
                         {"", ""}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    EXPECT_EQ(ExtractHostFromPath(Case.Path), Case.Host);
  }
}

TEST_F(MappedDrivesTest, GetIPAddressResolvesNamesAndAddresses) {
  EXPECT_EQ(GetIPAddress(Network, "localhost"), "127.0.0.1");
  EXPECT_EQ(GetIPAddress(Network, "192.0.2.77"), "192.0.2.77");
  EXPECT_EQ(GetIPAddress(Network, "FILES"), "192.0.2.10");
  EXPECT_EQ(GetIPAddress(Network, kUnresolvable), "");
}

TEST_F(MappedDrivesTest, GetIPAddressOfNoNameIsTheLocalMachinesFirstAddress) {
  const auto Local = Network.IPv4Addresses(Network.LocalHostName());
  ASSERT_FALSE(Local.empty()) << "this machine's own name does not resolve";
  const std::string Address = GetIPAddress(Network, "");
  EXPECT_FALSE(Address.empty());
  EXPECT_EQ(Address, Local.front());

  // A machine whose name has two addresses.
  Network.Hosts["storepc"] = {"192.0.2.50", "192.0.2.51"};
  EXPECT_EQ(GetIPAddress(Network, ""), "192.0.2.50");
}

TEST_F(MappedDrivesTest, GetHostFromMapDriveReplacesOnlyTheServerName) {
  struct TCase {
    const char* Drive;
    platform::TRemoteName Answer;
    std::string UNC;
    std::string IPPath;
  };
  const TCase Cases[] = {
      // A share named after its server keeps its name.
      {"F:", {0, "\\\\FILES\\FILESDATA"}, "\\\\FILES\\FILESDATA", "\\\\192.0.2.10\\FILESDATA"},
      // A server already named by its address.
      {"G:", {0, "\\\\192.0.2.10\\Share"}, "\\\\192.0.2.10\\Share", "\\\\192.0.2.10\\Share"},
      // A remembered mapping that is not connected now still gives its name.
      {"R:",
       {platform::kRemoteNameNotConnected, "\\\\FILES\\Share"},
       "\\\\FILES\\Share",
       "\\\\192.0.2.10\\Share"},
      // The name ends at its first zero character.
      {"Z:",
       {0, std::string("\\\\FILES\\Share\0\\Old", 18)},
       "\\\\FILES\\Share",
       "\\\\192.0.2.10\\Share"},
      // Any other answer is no mapping, even with a name.
      {"X:", {1222, "\\\\FILES\\Share"}, "", ""},
      {"Z:", {0, "\\"}, "\\", ""},  // a remote name without a server names no host
      {"W:", {0, "\\\\\\"}, "\\\\\\", ""},
      {"Y:",
       {0, std::string("\\\\") + kUnresolvable + "\\Share"},
       std::string("\\\\") + kUnresolvable + "\\Share",
       ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Drive);
    Network.Mappings[Case.Drive] = Case.Answer;
    const THostInfo Info = GetHostFromMapDrive(Network, Case.Drive);
    EXPECT_EQ(Info.UNC, Case.UNC);
    EXPECT_EQ(Info.IPPath, Case.IPPath);
  }
  const THostInfo Unmapped = GetHostFromMapDrive(Network, "Q:");
  EXPECT_EQ(Unmapped.UNC, "");
  EXPECT_EQ(Unmapped.IPPath, "");
}

TEST_F(MappedDrivesTest, TranslatesAPathOnAMappedDriveToTheServersAddress) {
  Network.Mappings["G:"] = {0, "\\\\192.0.2.10\\Other"};
  Network.Mappings["R:"] = {platform::kRemoteNameNotConnected, "\\\\FILES\\Share"};
  struct TCase {
    const char* Path;
    const char* Translated;
  };
  const TCase Cases[] = {
      {"M:\\Data\\ZelkWin3DD.add;D", "\\\\192.0.2.10\\Share\\Data\\ZelkWin3DD.add;D"},
      {"M:\\", "\\\\192.0.2.10\\Share\\"},
      {"G:\\Upgrade\\", "\\\\192.0.2.10\\Other\\Upgrade\\"},
      {"R:\\Data\\ZelkWin3DD.add;D", "\\\\192.0.2.10\\Share\\Data\\ZelkWin3DD.add;D"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    std::string Translated = "before";
    EXPECT_TRUE(TryTranslateMAPToIP(Network, Case.Path, Translated));
    EXPECT_EQ(Translated, Case.Translated);
  }
}

TEST_F(MappedDrivesTest, LeavesTheResultAloneWhenThereIsNothingToTranslate) {
  Network.Mappings["U:"] = {0, std::string("\\\\") + kUnresolvable + "\\Share"};
  const char* Paths[] = {
      "\\\\FILES\\Share\\Data\\ZelkWin3DD.add;D",  // already a UNC path
      "Data\\ZelkWin3DD.add;D",                    // relative
      "",
      "C:\\Data\\ZelkWin3DD.add;D",  // a local drive
      "U:\\Data\\ZelkWin3DD.add;D",  // mapped, but its server does not resolve
  };
  for (const char* Path : Paths) {
    SCOPED_TRACE(Path);
    std::string Translated = "before";
    EXPECT_FALSE(TryTranslateMAPToIP(Network, Path, Translated));
    EXPECT_EQ(Translated, "before");
  }
}

}  // namespace
}  // namespace veltor::storedb
