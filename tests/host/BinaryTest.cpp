// The real program, copied into a temp install folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/ChildProcess.h"
#include "support/DbfFile.h"
#include "support/HttpServer.h"
#include "support/StoreFiles.h"
#include "support/TempFolder.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;
using testing_support::TChildProcess;

class BinaryTest : public testing::Test {
 protected:
  BinaryTest() {
    std::filesystem::create_directories(InstallFolder());
    std::filesystem::copy_file(VELTOR_BINARY, Program());
    std::filesystem::create_directories(Temp / "units");
  }
  // A blank in the folder shows that the unit quotes the program's path.
  std::filesystem::path InstallFolder() const { return Temp / "Veltor Install"; }
  std::filesystem::path Program() const { return InstallFolder() / "VeltorSvc"; }
  std::filesystem::path Unit() const { return Temp / "units" / "VeltorService.service"; }

  struct TResult {
    std::optional<int> ExitCode;
    std::string Out;
    std::string Err;
  };
  TResult Run(const std::vector<std::string>& AArguments) {
    TChildProcess Child(Program(), AArguments, Temp.Path(),
                        {"VELTOR_SYSTEMD_UNIT_DIR=" + (Temp / "units").string()});
    auto Code = Child.Wait();
    return {Code, Child.Stdout(), Child.Stderr()};
  }

  testing_support::TTempFolder Temp;
};

TEST_F(BinaryTest, InstallsAndRemovesItsSystemdUnit) {
  auto Installed = Run({"/install"});
  EXPECT_EQ(Installed.ExitCode, 0);
  EXPECT_EQ(Installed.Out, "Service installed successfully\n");
  const std::string UnitText = Temp.Read("units/VeltorService.service");
  EXPECT_NE(UnitText.find("ExecStart=\"" + Program().string() + "\"\n"), std::string::npos)
      << UnitText;
  for (const char* Line : {"SyslogIdentifier=VeltorService\n", "Restart=on-failure\n",
                           "WantedBy=multi-user.target\n"}) {
    EXPECT_NE(UnitText.find(Line), std::string::npos) << Line;
  }

  for (const auto& Args :
       std::vector<std::vector<std::string>>{{"-INSTALL"}, {"/install", "/silent"}}) {
    auto Again = Run(Args);
    EXPECT_EQ(Again.ExitCode, 1);
    EXPECT_EQ(Again.Out, "");
    EXPECT_EQ(Again.Err.rfind("Service \"VeltorService\" failed to install with error: "
                              "\"The specified service already exists (",
                              0),
              0u)
        << Again.Err;
  }

  auto Removed = Run({"-Uninstall", "-SILENT"});
  EXPECT_EQ(Removed.ExitCode, 0);
  EXPECT_EQ(Removed.Out + Removed.Err, "");
  EXPECT_FALSE(std::filesystem::exists(Unit()));

  auto NotThere = Run({"/uninstall"});
  EXPECT_EQ(NotThere.ExitCode, 1);
  EXPECT_NE(NotThere.Err.find("Service \"VeltorService\" failed to uninstall with error: "
                              "\"The specified service does not exist as an installed service"),
            std::string::npos)
      << NotThere.Err;

  auto Both = Run({"/install", "/uninstall"});  // install wins
  EXPECT_EQ(Both.ExitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(Unit()));
}

TEST_F(BinaryTest, HelpAndVersionStartNothing) {
  auto Version = Run({"--version"});
  EXPECT_EQ(Version.ExitCode, 0);
  EXPECT_EQ(Version.Out, "VeltorSvc 1.40\n");
  auto Help = Run({"/HELP"});
  EXPECT_EQ(Help.ExitCode, 0);
  EXPECT_NE(Help.Out.find("/install"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(InstallFolder() / "VeltorSvc.ini"));
}

// A stop cuts the running cycle: what the cycle waits on when the stop
// comes (here the public address, at most its own time limit) ends, and
// nothing after it runs.
TEST_F(BinaryTest, StopDuringTheFirstCycleCutsItAndExitsZero) {
  // The store has no identity, so the start-up looks up the public address;
  // the echo server holds that request until the stop request is in.
  testing_support::THttpServer Echo;
  Echo.Hold();
  testing_support::CreateStoreDictionary(Temp / "store");
  testing_support::WriteStoreCredentials(InstallFolder() / "credentials");
  Temp.Write("Veltor Install/Ads.ini",
             "[Databases]\nZelkWin3DD=" + (Temp / "store" / "ZelkWin3DD.add;D").string() + "\n");
  Temp.Write("Veltor Install/VeltorSvc.ini", "[Settings]\nPublicIPHost=" + Echo.Host() +
                                                 "\nPathTableFolder=" + Temp.Path().string() +
                                                 "\n");
  TChildProcess Service(Program(), {}, Temp.Path(),
                        {"XDG_DATA_HOME=" + (Temp / "data-home").string()});

  ASSERT_TRUE(Echo.WaitForRequest(20s)) << "the first cycle did not start";
  Service.Signal(SIGTERM);
  EXPECT_FALSE(Service.Wait(300ms).has_value()) << "the request in flight did not end";
  Echo.Release();
  EXPECT_EQ(Service.Wait(10s), 0);
  // The cycle ended at the stop: no step after it ran, or failed.
  EXPECT_EQ(Service.Stderr().find("the store cannot be named"), std::string::npos)
      << Service.Stderr();
  EXPECT_EQ(Temp.Read("Veltor Install/VeltorSvc.ini").find("EnterpriseID="), std::string::npos);
}

TEST_F(BinaryTest, CheckPathRepairsAdsIniAndExitsWithoutLoadingTheSettings) {
  testing_support::CreateStoreDictionary(Temp / "store" / "Data");
  testing_support::WriteStoreCredentials(InstallFolder() / "credentials");
  std::filesystem::create_directories(Temp / "lanepos");
  Temp.Write("lanepos/FilePath.dbf",
             testing_support::DbfImage({{"CAT", 10}, {"TARGETPATH", 100}},
                                       {{{"DEFAULT", (Temp / "store" / "Data").string()}}}));
  const std::string Settings = "[Settings]\nPathTableFolder=" + (Temp / "lanepos").string() + "\n";
  Temp.Write("Veltor Install/VeltorSvc.ini", Settings);

  auto Repaired = Run({"/CheckPath"});
  EXPECT_EQ(Repaired.ExitCode, 0) << Repaired.Err;
  const std::string Data = (Temp / "store" / "Data").string();
  EXPECT_EQ(Temp.Read("Veltor Install/Ads.ini"),
            "[Databases]\nZelkWin3DD=" + Data + "/ZelkWin3DD.add;D\nZelkWin3Path=" + Data +
                "/;C\nRepDefs=" + (Temp / "store").string() + "/RepDefs/RepEngn.add;D\n");
  EXPECT_EQ(Temp.Read("Veltor Install/VeltorSvc.ini"), Settings);  // no settings load
}

TEST_F(BinaryTest, AnUnknownArgumentPrintsTheUsageAndStartsNothing) {
  for (const std::vector<std::string>& Arguments : std::vector<std::vector<std::string>>{
           {"/onec"}, {"gui"}, {"--instal"}, {"/install", "extra"}, {"/gui2"}, {"/"}}) {
    auto Run = this->Run(Arguments);
    EXPECT_EQ(Run.ExitCode, 2) << Arguments.front();
    EXPECT_NE(Run.Err.find("unknown argument"), std::string::npos) << Run.Err;
    EXPECT_NE(Run.Err.find("Usage: VeltorSvc"), std::string::npos) << Run.Err;
    EXPECT_EQ(Run.Out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(Unit()));
  EXPECT_FALSE(std::filesystem::exists(InstallFolder() / "VeltorSvc.ini"));
}

TEST_F(BinaryTest, DesktopSwitchesSayTheyAreMissing) {
  auto Gui = Run({"/gui", "/install"});
  EXPECT_EQ(Gui.ExitCode, 1);
  EXPECT_NE(Gui.Err.find("settings window"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Unit()));  // a desktop run installs nothing
}

}  // namespace
}  // namespace veltor
