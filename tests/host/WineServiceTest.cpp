// The Windows program as a real Windows service under wine: installed into
// wine's service control manager, started and stopped by it, against the
// dashboard server and a store database on this machine.
//
// Runs when VELTOR_WINDOWS_BUILD names the Windows build folder (the
// Windows test script sets it); skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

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
using testing_support::kWine;
using testing_support::WaitUntil;

class WineServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* Build = std::getenv("VELTOR_WINDOWS_BUILD");
    if (!Build || !*Build) GTEST_SKIP() << "VELTOR_WINDOWS_BUILD is not set";
    FBuild = Build;
    // wine's desktop process, started with the prefix, needs a display for
    // the settings window later.
    X = std::make_unique<testing_support::TXvfb>();
    Wine.emplace(Temp.Path(), std::vector<std::string>{X->Environment()});
    // The services' standard error is where wine writes event-log errors.
    Wine->Boot("-all,err+eventlog");
  }

  std::filesystem::path Install() const { return Wine->DriveC() / "Veltor"; }

  // "net start" or "net stop" of the service. While wine's manager still
  // starts its own services after boot it answers "Service database
  // locked" (or finds no service): asked again until it takes the request.
  int Net(const std::string& AVerb) {
    int Code = -1;
    WaitUntil(
        [&] {
          Code = Wine->Run(kWine, {"net", AVerb, "VeltorService"});
          return Wine->LastOutput().find("locked") == std::string::npos &&
                 Wine->LastOutput().find("Could not get handle") == std::string::npos;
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
      ASSERT_EQ(Wine->Run("/bin/sh",
                          {"-c", std::string(kWine) + " '" + Tool + "' 'C:\\Veltor\\credentials' " +
                                     Name + " < '" + (Temp / "secret.txt").string() + "'"}),
                0)
          << Wine->LastOutput();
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
  // Ended before the display and the folder.
  std::optional<testing_support::TWinePrefix> Wine;
  std::filesystem::path FBuild;
};

TEST_F(WineServiceTest, InstalledStartedCycledStoppedAndRemovedByTheServiceManager) {
  testing_support::TFerretDb Server;
  LayOutInstall(Server.Uri());
  ASSERT_EQ(Wine->Run(kWine, {"C:\\Veltor\\VeltorSvc.exe", "/install", "/silent"}), 0)
      << Wine->LastOutput();
  EXPECT_EQ(Wine->LastOutput(), "");  // silent on success
  EXPECT_FALSE(Wine->ServiceRunning());

  // Started by the manager: the first cycle fills the store's document.
  // "Modified" is written after the values, so the upload has ended then.
  ASSERT_EQ(Net("start"), 0) << Wine->LastOutput();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return testing_support::StoreDocument(Server.Port(), "E-1", "S-1").count("Modified") != 0;
      },
      90s))
      << Wine->ServicesLog();
  const auto Document = testing_support::StoreDocument(Server.Port(), "E-1", "S-1");
  EXPECT_EQ(Document.at("db_ver"), "12.3");
  EXPECT_EQ(Document.at("veltor_ver"), "1.40");
  EXPECT_EQ(Document.at("ZelkWin3_Site_Name"), "Caf\xC3\xA9 \xC3\x89lan \xE2\x82\xAC");
  // The mirror in the system's code page (wine's, as Windows', 1252 here),
  // for the store's other programs.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return testing_support::ReadFileText(Wine->MirrorFile())
                   .find("ZelkWin3_Site_Name=Caf\xE9 \xC9lan \x80\r\n") != std::string::npos;
      },
      30s))
      << testing_support::ReadFileText(Wine->MirrorFile());
  EXPECT_TRUE(Wine->ServiceRunning());
  EXPECT_EQ(Wine->ServicesLog().find("err:eventlog"), std::string::npos) << Wine->ServicesLog();

  // A stop request ends it.
  ASSERT_EQ(Net("stop"), 0) << Wine->LastOutput();
  EXPECT_NE(Wine->LastOutput().find("stopped successfully"), std::string::npos)
      << Wine->LastOutput();
  EXPECT_FALSE(Wine->ServiceRunning());

  // Without its store database the cycle's failures reach the event log.
  std::filesystem::rename(Install() / "store", Install() / "store-away");
  ASSERT_EQ(Net("start"), 0) << Wine->LastOutput();
  EXPECT_TRUE(WaitUntil(
      [&] { return Wine->ServicesLog().find("err:eventlog:ReportEventW") != std::string::npos; },
      60s))
      << Wine->ServicesLog();
  EXPECT_NE(Wine->ServicesLog().find("ZelkWin3DD"), std::string::npos) << Wine->ServicesLog();
  ASSERT_EQ(Net("stop"), 0) << Wine->LastOutput();

  ASSERT_EQ(Wine->Run(kWine, {"C:\\Veltor\\VeltorSvc.exe", "/uninstall", "/silent"}), 0)
      << Wine->LastOutput();
  EXPECT_EQ(Wine->LastOutput(), "");
  Wine->Run(kWine, {"net", "start", "VeltorService"});
  EXPECT_NE(Wine->LastOutput().find("Could not get handle"), std::string::npos)
      << Wine->LastOutput();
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

  EXPECT_EQ(Wine->Run(kWine, {"C:\\Veltor\\VeltorSvc.exe", "/once"}, 120s), 0)
      << Wine->LastOutput();
  const auto Document = testing_support::StoreDocument(Server.Port(), "E-1", "S-1");
  ASSERT_EQ(Document.count("Modified"), 1u) << Wine->LastOutput();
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
  auto Program = Wine->Start(kWine, {"C:\\Veltor\\VeltorSvc.exe", "/gui"});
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
  EXPECT_EQ(Wine->Run(kWine, {"C:\\Veltor\\VeltorSvc.exe"}, 60s, "-all,err+eventlog"), 1);
  // wine's text for error 1063; Windows says "could not connect to the service controller".
  EXPECT_NE(Wine->LastOutput().find("err:eventlog:ReportEventW"), std::string::npos)
      << Wine->LastOutput();
  EXPECT_NE(Wine->LastOutput().find("connect"), std::string::npos) << Wine->LastOutput();
}

}  // namespace
}  // namespace veltor
