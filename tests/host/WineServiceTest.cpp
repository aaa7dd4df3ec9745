// The Windows program as a real Windows service under wine: installed into
// wine's service control manager, started and stopped by it, against the
// dashboard server and a store database on this machine.
//
// Runs when VELTOR_WINDOWS_BUILD names the Windows build folder (the
// Windows test script sets it); skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "dashboard/hwMongo.h"
#include "support/ChildProcess.h"
#include "support/FerretDb.h"
#include "support/StoreDocument.h"
#include "support/StoreFiles.h"
#include "support/TempFolder.h"
#include "support/TestCertificates.h"
#include "support/Wine.h"
#include "support/Xvfb.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;
using testing_support::TChildProcess;

using testing_support::kWine;
using testing_support::kWineServer;

class WineServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* Build = std::getenv("VELTOR_WINDOWS_BUILD");
    if (!Build || !*Build) GTEST_SKIP() << "VELTOR_WINDOWS_BUILD is not set";
    FBuild = Build;
    // wine's desktop process, started with the prefix, needs a display for
    // the settings window later.
    X = std::make_unique<testing_support::TXvfb>();
    // A prefix of its own. Its first boot sets it up and then keeps wine's
    // service manager busy for a long while; a second boot comes up clean.
    Run(kWine, {"wineboot", "--init"}, 300s);
    Run(kWineServer, {"-w"}, 120s);
    // A server that stays up across the wine commands: without it, wine's
    // service manager ends with the last command, and the service with it.
    Run(kWineServer, {"-p"});
    // wine's own services start here; the service processes they start
    // later inherit this standard error, where wine writes event-log errors.
    FServicesLog = Temp / ("run-" + std::to_string(FRuns)) / "stderr.txt";
    Run(kWine, {"wineboot"}, 300s, "-all,err+eventlog");
  }

  void TearDown() override {
    if (!FBuild.empty()) Run(kWineServer, {"-k"});
  }

  std::filesystem::path Prefix() const { return Temp / "prefix"; }
  std::filesystem::path Install() const { return Prefix() / "drive_c" / "Veltor"; }
  // The mirror: in the account's data folder, under wine the user's.
  std::filesystem::path MirrorFile() const {
    for (const auto& User : std::filesystem::directory_iterator(Prefix() / "drive_c" / "users")) {
      const auto Mirror = User.path() / "AppData" / "Roaming" / "Veltor" / "Veltor.ini";
      if (std::filesystem::exists(Mirror)) return Mirror;
    }
    return {};
  }
  // What wine's event log received so far: the services' standard error.
  std::string ServicesLog() const { return testing_support::ReadFileText(FServicesLog); }

  // Runs AProgram with AArguments in the prefix; its exit code, and its
  // output in a folder of its own.
  int Run(const std::string& AProgram, const std::vector<std::string>& AArguments,
          std::chrono::seconds ATimeout = 120s, const std::string& ADebug = "-all") {
    auto Process = Start(AProgram, AArguments, ADebug);
    const auto Code = Process->Wait(ATimeout);
    FLastOutput = Process->Stdout() + Process->Stderr();
    return Code.value_or(-1);
  }

  std::unique_ptr<TChildProcess> Start(const std::string& AProgram,
                                       const std::vector<std::string>& AArguments,
                                       const std::string& ADebug = "-all") {
    const auto Output = Temp / ("run-" + std::to_string(FRuns++));
    std::filesystem::create_directories(Output);
    return std::make_unique<TChildProcess>(
        AProgram, AArguments, Output,
        std::vector<std::string>{"WINEPREFIX=" + Prefix().string(), "WINEDEBUG=" + ADebug,
                                 X->Environment()});
  }

  // Waits until APredicate holds, up to ATimeout.
  template <typename TPredicate>
  bool WaitUntil(TPredicate APredicate, std::chrono::seconds ATimeout) {
    const auto Deadline = std::chrono::steady_clock::now() + ATimeout;
    while (std::chrono::steady_clock::now() < Deadline) {
      if (APredicate()) return true;
      std::this_thread::sleep_for(200ms);
    }
    return APredicate();
  }

  // Whether wine's service manager lists the service as running.
  bool Running() {
    Run(kWine, {"net", "start"});
    return FLastOutput.find("    VeltorService") != std::string::npos;
  }

  // "net start" or "net stop" of the service. While wine's manager still
  // starts its own services after boot it answers "Service database
  // locked" (or finds no service): asked again until it takes the request.
  int Net(const std::string& AVerb) {
    int Code = -1;
    WaitUntil(
        [&] {
          Code = Run(kWine, {"net", AVerb, "VeltorService"});
          return FLastOutput.find("locked") == std::string::npos &&
                 FLastOutput.find("Could not get handle") == std::string::npos;
        },
        120s);
    return Code;
  }

  // The program in the prefix with its credentials (protected by the
  // Windows tool itself), a store that names itself, and settings that name
  // the dashboard AUri.
  void LayOutInstall(const std::string& AUri) {
    std::filesystem::create_directories(Install());
    std::filesystem::copy_file(FBuild / "host" / "VeltorSvc.exe", Install() / "VeltorSvc.exe");
    const auto Dictionary = testing_support::CreateStoreDictionary(Install() / "store");
    testing_support::RunSql(Dictionary,
                            "INSERT INTO FsData (EnterpriseID, StoreID) VALUES ('E-1', 'S-1')");
    // The site's name as the point-of-sale programs keep it: Windows-1252.
    testing_support::RunSql(Dictionary,
                            "INSERT INTO ProgControl VALUES ('<Internal>', 'SiteValue1', "
                            "'Caf\xE9 \xC9lan \x80')");
    const std::string Tool = (FBuild / "host" / "VeltorCredential.exe").string();
    for (const auto& [Name, Value] :
         {std::pair{"dashboard-password", testing_support::TFerretDb::kPassword},
          std::pair{"store-password", "0123456789X"}, std::pair{"reports-password", "Abcde123"}}) {
      Temp.Write("secret.txt", Value);
      ASSERT_EQ(
          Run("/bin/sh", {"-c", std::string(kWine) + " '" + Tool + "' 'C:\\Veltor\\credentials' " +
                                    Name + " < '" + (Temp / "secret.txt").string() + "'"}),
          0)
          << FLastOutput;
    }
    std::ofstream(Install() / "Ads.ini")
        << "[Databases]\r\nZelkWin3DD=C:\\Veltor\\store\\ZelkWin3DD.add;D\r\n";
    std::ofstream(Install() / "VeltorSvc.ini")
        << "[Options]\r\nUploadIntervalMinutes=1\r\nStartSpreadSeconds=0\r\n[Settings]\r\n"
           "PublicIPHost=127.0.0.1:1\r\n"
           "ZelkUpgradePath=C:\\none\\\r\n[Dashboard]\r\nUri="
        << AUri << "\r\n";
  }

  testing_support::TTempFolder Temp;
  std::unique_ptr<testing_support::TXvfb> X;
  std::filesystem::path FBuild;
  std::filesystem::path FServicesLog;
  std::string FLastOutput;
  int FRuns = 0;
};

TEST_F(WineServiceTest, InstalledStartedCycledStoppedAndRemovedByTheServiceManager) {
  testing_support::TFerretDb Server;
  LayOutInstall(Server.Uri());
  ASSERT_EQ(Run(kWine, {"C:\\Veltor\\VeltorSvc.exe", "/install", "/silent"}), 0) << FLastOutput;
  EXPECT_EQ(FLastOutput, "");  // silent on success
  EXPECT_FALSE(Running());

  // Started by the manager: the first cycle fills the store's document.
  // "Modified" is written after the values, so the upload has ended then.
  ASSERT_EQ(Net("start"), 0) << FLastOutput;
  ASSERT_TRUE(WaitUntil(
      [&] {
        return testing_support::StoreDocument(Server.Port(), "E-1", "S-1").count("Modified") != 0;
      },
      90s))
      << ServicesLog();
  const auto Document = testing_support::StoreDocument(Server.Port(), "E-1", "S-1");
  EXPECT_EQ(Document.at("db_ver"), "12.3");
  EXPECT_EQ(Document.at("veltor_ver"), "1.40");
  EXPECT_EQ(Document.at("ZelkWin3_Site_Name"), "Caf\xC3\xA9 \xC3\x89lan \xE2\x82\xAC");
  // The mirror in the system's code page (wine's, as Windows', 1252 here),
  // for the store's other programs.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return testing_support::ReadFileText(MirrorFile())
                   .find("ZelkWin3_Site_Name=Caf\xE9 \xC9lan \x80\r\n") != std::string::npos;
      },
      30s))
      << testing_support::ReadFileText(MirrorFile());
  EXPECT_TRUE(Running());
  EXPECT_EQ(ServicesLog().find("err:eventlog"), std::string::npos) << ServicesLog();

  // A stop request ends it.
  ASSERT_EQ(Net("stop"), 0) << FLastOutput;
  EXPECT_NE(FLastOutput.find("stopped successfully"), std::string::npos) << FLastOutput;
  EXPECT_FALSE(Running());

  // Without its store database the cycle's failures reach the event log.
  std::filesystem::rename(Install() / "store", Install() / "store-away");
  ASSERT_EQ(Net("start"), 0) << FLastOutput;
  EXPECT_TRUE(WaitUntil(
      [&] { return ServicesLog().find("err:eventlog:ReportEventW") != std::string::npos; }, 60s))
      << ServicesLog();
  EXPECT_NE(ServicesLog().find("ZelkWin3DD"), std::string::npos) << ServicesLog();
  ASSERT_EQ(Net("stop"), 0) << FLastOutput;

  ASSERT_EQ(Run(kWine, {"C:\\Veltor\\VeltorSvc.exe", "/uninstall", "/silent"}), 0) << FLastOutput;
  EXPECT_EQ(FLastOutput, "");
  Run(kWine, {"net", "start", "VeltorService"});
  EXPECT_NE(FLastOutput.find("Could not get handle"), std::string::npos) << FLastOutput;
}

// The Windows program's TLS (Secure Channel) against FerretDB's TLS
// listener, which takes nothing else: one cycle completes the handshake and
// fills the store's document. Under wine, Secure Channel checks neither the
// certificate nor the host name, so this shows the handshake and the cycle
// only; the checks are shown by the Linux program's tests.
TEST_F(WineServiceTest, OneCycleOverTlsCompletesTheHandshakeAndFillsTheDocument) {
  const testing_support::TTestCertificates Certificates;
  testing_support::TFerretDb Server;
  const auto Files = Certificates.Server("good");
  Server.UseTls({Files.Certificate, Files.Key, {}});
  std::filesystem::create_directories(Install());
  std::filesystem::copy_file(Certificates.Ca(), Install() / "dashboard-ca.pem");
  LayOutInstall(Server.TlsUri("&tlsCAFile=C:\\Veltor\\dashboard-ca.pem"));

  EXPECT_EQ(Run(kWine, {"C:\\Veltor\\VeltorSvc.exe", "/once"}, 120s), 0) << FLastOutput;
  const auto Document = testing_support::StoreDocument(Server.Port(), "E-1", "S-1");
  ASSERT_EQ(Document.count("Modified"), 1u) << FLastOutput;
  EXPECT_EQ(Document.at("db_ver"), "12.3");
}

// The settings window, a native window of the Windows program, on a
// virtual display: the spin field takes digits only, steps with the arrow
// keys, stores what it reads, and Escape closes the window and the program.
TEST_F(WineServiceTest, TheSettingsWindowStoresWhatItReads) {
  std::filesystem::create_directories(Install());
  std::filesystem::copy_file(FBuild / "host" / "VeltorSvc.exe", Install() / "VeltorSvc.exe");
  // Out of range: the settings load stores 5 in its place, which shows it has run.
  std::ofstream(Install() / "VeltorSvc.ini") << "[Options]\r\nUploadIntervalMinutes=700\r\n";
  auto Program = Start(kWine, {"C:\\Veltor\\VeltorSvc.exe", "/gui"});
  const std::string Window = X->WaitForWindow("Veltor Service Settings", 60s);
  ASSERT_FALSE(Window.empty()) << Program->Stderr();
  const auto Stored = [&](const std::string& AExpected) {
    std::string Text;
    WaitUntil(
        [&] {
          Text = testing_support::ReadFileText(Install() / "VeltorSvc.ini");
          return Text.find("UploadIntervalMinutes=" + AExpected + "\r\n") != std::string::npos;
        },
        10s);
    return Text;
  };
  // Without a window manager the keyboard goes where the pointer is: a
  // click into the field (after the show event has loaded the settings)
  // gives it the keys.
  EXPECT_NE(Stored("5").find("=5\r\n"), std::string::npos);
  X->Xdotool({"mousemove", "--window", Window, "165", "29", "click", "1"});
  X->Xdotool({"key", "Up"});
  EXPECT_NE(Stored("6").find("=6\r\n"), std::string::npos) << Stored("6");
  X->Xdotool({"key", "x", "BackSpace", "5", "0"});  // x is refused
  EXPECT_NE(Stored("50").find("=50\r\n"), std::string::npos) << Stored("50");
  X->Xdotool({"key", "0", "Tab"});  // 500, brought into range on leaving
  EXPECT_NE(Stored("120").find("=120\r\n"), std::string::npos) << Stored("120");
  X->Xdotool({"key", "Escape"});
  EXPECT_EQ(Program->Wait(30s), 0);
}

// Run by hand, not by the manager: the system's text goes to the event log
// under the program's own name, and the program ends.
TEST_F(WineServiceTest, StartedByHandItSaysSoAndEnds) {
  std::filesystem::create_directories(Install());
  std::filesystem::copy_file(FBuild / "host" / "VeltorSvc.exe", Install() / "VeltorSvc.exe");
  EXPECT_EQ(Run(kWine, {"C:\\Veltor\\VeltorSvc.exe"}, 60s, "-all,err+eventlog"), 1);
  // wine's text for error 1063; Windows says "could not connect to the service controller".
  EXPECT_NE(FLastOutput.find("err:eventlog:ReportEventW"), std::string::npos) << FLastOutput;
  EXPECT_NE(FLastOutput.find("connect"), std::string::npos) << FLastOutput;
}

}  // namespace
}  // namespace veltor
