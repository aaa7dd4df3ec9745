// The settings window of the real program, on a virtual display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/IniFile.h"
#include "support/ChildProcess.h"
#include "support/FerretDb.h"
#include "support/StoreFiles.h"
#include "support/TempFolder.h"
#include "support/Xvfb.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;
using testing_support::TChildProcess;

class DesktopTest : public testing::Test {
 protected:
  DesktopTest() {
    std::filesystem::create_directories(Install());
    std::filesystem::copy_file(VELTOR_BINARY, Install() / "VeltorSvc");
    std::filesystem::copy_file(VELTOR_DESKTOP_MODULE,
                               Install() / std::filesystem::path(VELTOR_DESKTOP_MODULE).filename());
    const auto Dictionary = testing_support::CreateStoreDictionary(Temp / "store");
    testing_support::RunSql(Dictionary,
                            "INSERT INTO FsData (EnterpriseID, StoreID) VALUES ('E', 'S')");
    testing_support::WriteStoreCredentials(Install() / "credentials");
    testing_support::WriteDashboardCredential(Install() / "credentials");
    Temp.Write("install/Ads.ini", "[Databases]\nZelkWin3DD=" + Dictionary.string() + ";D\n");
    Temp.Write("install/VeltorSvc.ini",
               "[Options]\nUploadIntervalMinutes=7\n[Settings]\nZelkUpgradePath=/none/\n"
               "PublicIPHost=127.0.0.1:1\n[Dashboard]\nUri=" +
                   Server.Uri() + "\n");
  }

  std::filesystem::path Install() const { return Temp / "install"; }
  std::unique_ptr<TChildProcess> Start(const std::string& ASwitch) {
    return std::make_unique<TChildProcess>(
        Install() / "VeltorSvc", std::vector<std::string>{ASwitch}, Temp.Path(),
        std::vector<std::string>{X.Environment(), "XDG_DATA_HOME=" + (Temp / "data").string()});
  }
  // The stored interval once it reads AExpected, or what it reads after a bounded wait.
  std::string StoredInterval(const std::string& AExpected) {
    std::string Stored;
    for (int I = 0; I < 100; ++I) {
      Stored = platform::TIniFile::Load(Install() / "VeltorSvc.ini")
                   .ReadString("Options", "UploadIntervalMinutes", "");
      if (Stored == AExpected) break;
      std::this_thread::sleep_for(50ms);
    }
    return Stored;
  }

  testing_support::TTempFolder Temp;
  testing_support::TFerretDb Server;
  testing_support::TXvfb X;
};

TEST_F(DesktopTest, TheSpinFieldStoresWhatItReadsAndKeepsItsRange) {
  auto Program = Start("/gui");
  const std::string Window = X.WaitForWindow("Veltor Service Settings", 20s);
  ASSERT_FALSE(Window.empty()) << Program->Stderr();
  X.Xdotool({"windowfocus", "--sync", Window});
  X.Xdotool({"key", "Tab"});  // from the button to the field
  X.Xdotool({"key", "Up"});   // the field showed the stored 7
  EXPECT_EQ(StoredInterval("8"), "8");
  X.Xdotool({"key", "ctrl+a", "BackSpace"});
  EXPECT_EQ(StoredInterval("1"), "1");  // an empty field reads as the minimum
  for (const auto& [Key, Stored] : std::vector<std::pair<std::string, std::string>>{
           {"5", "5"}, {"0", "50"}, {"x", "50"}, {"0", "500"}}) {
    X.Xdotool({"key", Key});
    EXPECT_EQ(StoredInterval(Stored), Stored) << Key;
  }
  X.Xdotool({"key", "Tab"});  // leaving the field brings it into range
  EXPECT_EQ(StoredInterval("120"), "120");
  const auto Mirror = Temp / "data" / "Veltor" / "Veltor.ini";
  EXPECT_FALSE(std::filesystem::exists(Mirror));  // no cycle before "Start Dashboard"
  X.Xdotool({"key", "Return"});                   // the default button
  for (int I = 0; I < 400 && !std::filesystem::exists(Mirror); ++I)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(std::filesystem::exists(Mirror));
  X.Xdotool({"key", "Escape"});  // closes the window, which ends the program
  EXPECT_EQ(Program->Wait(20s), 0) << Program->Stderr();
}

TEST_F(DesktopTest, AutoStartsTheFirstCycleAboutOneSecondLater) {
  const auto Started = std::chrono::steady_clock::now();
  auto Program = Start("/AUTO");
  ASSERT_FALSE(X.WaitForWindow("Veltor Service Settings", 20s).empty()) << Program->Stderr();
  const auto Mirror = Temp / "data" / "Veltor" / "Veltor.ini";
  while (!std::filesystem::exists(Mirror) && std::chrono::steady_clock::now() - Started < 20s) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(std::filesystem::exists(Mirror)) << Program->Stderr();
  EXPECT_GE(std::chrono::steady_clock::now() - Started, 900ms);
  EXPECT_NE(Temp.Read("data/Veltor/Veltor.ini").find("veltor_ver=1.40"), std::string::npos);
  Program->Signal(SIGTERM);
}

TEST_F(DesktopTest, WithoutADisplayOrItsWindowModuleTheProgramSaysSo) {
  TChildProcess NoDisplay(Install() / "VeltorSvc", {"/gui"}, Temp.Path(), {"DISPLAY=:139"});
  EXPECT_EQ(NoDisplay.Wait(), 1);
  EXPECT_NE(
      NoDisplay.Stderr().find("the settings window cannot open: cannot open the display :139"),
      std::string::npos)
      << NoDisplay.Stderr();

  std::filesystem::remove(Install() / std::filesystem::path(VELTOR_DESKTOP_MODULE).filename());
  TChildProcess NoModule(Install() / "VeltorSvc", {"/auto"}, Temp.Path(), {X.Environment()});
  EXPECT_EQ(NoModule.Wait(), 1);
  EXPECT_NE(NoModule.Stderr().find("the window module cannot be loaded"), std::string::npos)
      << NoModule.Stderr();
  EXPECT_NE(NoModule.Stderr().find("it belongs beside the program"), std::string::npos);
}

}  // namespace
}  // namespace veltor
