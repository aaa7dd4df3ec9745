// The real program in a temp install folder: one cycle (/once) against a
// real dashboard server, a store database on the stand-in, a public
// address echo service on loopback, and sibling programs really running.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "dashboard/hwMongo.h"
#include "support/BinaryInstall.h"
#include "support/ChildProcess.h"
#include "support/FerretDb.h"
#include "support/HttpServer.h"
#include "support/StoreDocument.h"
#include "support/StoreFiles.h"
#include "support/TempFolder.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;
using testing_support::TChildProcess;

TEST(EndToEndTest, OneCycleFillsTheStoresDocumentWithEveryValue) {
  testing_support::TTempFolder Temp;
  testing_support::TFerretDb Server;
  testing_support::THttpServer Echo;
  Echo.Answer(200, "203.0.113.7");
  const std::string StoreSql = R"(
    INSERT INTO FsData VALUES ('ENT-7', 'STORE-12', 'Main Street Market', '12 Main St',
      'Springfield', 'IL', '62701', '217-555-0100', '3.4.1', '2026-11-02 06:30:00', 0);
    INSERT INTO PayList VALUES ('EWIC', 'eWIC', 'K', 3, ''), ('DEB', 'Debit', 'B', 1, 'FDL02');
    INSERT INTO FsFin VALUES (1, date('now', 'localtime', '-1 days'), 300, 1);
    INSERT INTO CrUseData VALUES ('DispatchDesk', 'a', NULL);
    INSERT INTO ModuleList VALUES ('Loyalty', 1);
  )";
  const testing_support::TBinaryInstall Install(
      Temp.Path(), {.Settings = {.Uri = Server.Uri(), .PublicIPHost = Echo.Host()},
                    .StoreSql = StoreSql,
                    .ZelkProgram = true});
  // The site's name as the point-of-sale programs keep it: Windows-1252.
  testing_support::RunSql(Install.Dictionary(),
                          "INSERT INTO ProgControl VALUES ('<Internal>', 'SiteValue1', "
                          "'Caf\xE9 \xC9lan #12 \x80')");
  testing_support::RunSql(Install.Dictionary(), "DROP TABLE Sync_Comp");

  // Sibling programs, known by their first argument as Windows programs under wine are.
  const std::string Samples = std::string(VELTOR_TEST_DATA_DIR) + "/pe/";
  std::filesystem::create_directories(Temp / "programs");
  std::filesystem::copy_file(Samples + "with-version.exe", Temp / "programs" / "LaneSend.exe");
  TChildProcess LaneSend(
      "/bin/bash",
      {"-c", "exec -a '" + (Temp / "programs" / "LaneSend.exe").string() + "' sleep 60"},
      Temp / "programs");
  TChildProcess Backup("/bin/bash", {"-c", "exec -a HWBACKUP.EXE sleep 60"}, Temp.Path());
  // Until both have replaced their shells, within a bound.
  const auto Replaced = [](const TChildProcess& AChild, const std::string& AName) {
    const auto Deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < Deadline) {
      std::ifstream CommandLine("/proc/" + std::to_string(AChild.Pid()) + "/cmdline");
      std::string First;
      std::getline(CommandLine, First, '\0');
      if (First == AName) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };
  ASSERT_TRUE(Replaced(LaneSend, (Temp / "programs" / "LaneSend.exe").string()));
  ASSERT_TRUE(Replaced(Backup, "HWBACKUP.EXE"));

  TChildProcess Once(Install.Program(), {"/once"}, Temp.Path(), Install.Environment());
  ASSERT_EQ(Once.Wait(), 0) << Once.Stderr();
  EXPECT_EQ(Once.Stderr(), "");

  const auto Document = testing_support::StoreDocument(Server.Port(), "ENT-7", "STORE-12");
  const std::map<std::string, std::string> Expected = {
      {"enterprise_name", "ENT-7"},
      {"store_name", "STORE-12"},
      {"veltor_ver", "1.40"},
      {"ZelkWin3_ver", "3.4.1"},
      {"Zelk01_Site_Tel", "217-555-0100"},
      {"ZelkWin3_ver_date", "2026-11-02 06:30:00"},
      {"WtOnRcpt", "False"},
      {"ZelkWin3_Site_Name", "Caf\xC3\xA9 \xC3\x89lan #12 \xE2\x82\xAC"},
      {"db_ver", "12.3"},
      {"Zelk01_ver", "1.40.65535.7"},
      {"eWIC", "True"},
      {"Active_Registers", "1"},
      {"Tmpcalc_Record_Count", "0"},
      {"Tmpcalc_Size", "161 bytes"},
      {"CC_Engine", "CardKnox"},
      {"UnhandledEvents", "0"},
      {"FirstUnhandledEvent", ""},
      {"DispatchDesk_Count", "1"},
      {"SyncClientCount", "0"},
      {"public_ip", "203.0.113.7"},
      {"HwBackup_Running", "True"},
      {"HwEventsWatcherVer", ""},
      {"ZelkDsServVer", ""},
      {"OrvelPrintJobsVer", ""},
      {"HWSyncServ", "False"},
      {"HWSyncClient", "False"},
      {"HWRepSnapSvcVer", ""},
      {"LaneFetchVer", ""},
      {"LaneSendVer", "1.40.65535.7"},
      {"ZelkWin3_Module.Loyalty", "T"},
  };
  for (const auto& [Key, Text] : Expected) {
    ASSERT_EQ(Document.count(Key), 1u) << Key;
    EXPECT_EQ(Document.at(Key), Text) << Key;
  }
  for (const char* Key : {"Checked", "CheckedUtc", "Modified", "AdsVersion", "serevr_ip"}) {
    ASSERT_EQ(Document.count(Key), 1u) << Key;
    EXPECT_FALSE(Document.at(Key).empty()) << Key;
  }
  EXPECT_EQ(Document.count("error"), 0u);
  for (const auto& [Key, Text] : Document) {
    EXPECT_FALSE(Key.starts_with("SyncClients")) << Key;  // no sync clients without their table
  }
  EXPECT_NE(Once.Stdout().find("LaneSendVer=1.40.65535.7\n"), std::string::npos) << Once.Stdout();
  const std::string Mirror =
      testing_support::ReadFileText(Install.DataHome() / "Veltor" / "Veltor.ini");
  EXPECT_NE(Mirror.find("[ZelkWin3_Module]\nLoyalty=T\n"), std::string::npos);
  // The mirror in the system's code page: UTF-8 here.
  EXPECT_NE(Mirror.find("ZelkWin3_Site_Name=Caf\xC3\xA9 \xC3\x89lan #12 \xE2\x82\xAC\n"),
            std::string::npos);
}

// No secret of the dashboard Uri reaches what the program prints or logs
// (the journal lines on standard error), whatever the secret holds and
// whether the driver can read the Uri or not.
TEST(EndToEndTest, NoSecretOfTheUriIsPrintedOrLogged) {
  testing_support::TTempFolder Temp;
  testing_support::TBinaryInstall Install(
      Temp.Path(), {.StoreSql = "INSERT INTO FsData VALUES ('ENT-7', 'STORE-12', 'M', '', '', '', "
                                "'', '', '3.4.1', '2026-11-02 06:30:00', 0)"});

  const std::string Host = "127.0.0.1:1";
  const std::string Fast = "serverSelectionTimeoutMS=200&connectTimeoutMS=200";
  const std::vector<std::string> Uris = {
      "mongodb://veltor:Sup3r@" + Host + "/harwick?" + Fast,
      "mongodb://veltor:Su/p3r@" + Host + "/harwick?" + Fast,
      "mongodb://veltor:Su?p3r@" + Host + "/harwick?" + Fast,
      "mongodb://veltor:P@Sup3r@" + Host + "/harwick?" + Fast,
      "mongodb://veltor:Su:p3r@" + Host + "/harwick?" + Fast,
      "mongodb://veltor:Su%p3r@" + Host + "/harwick?" + Fast,
      "mongodb://veltor:Su#p3r@" + Host + "/harwick?" + Fast,
      "mongodb://veltor:Su;p3r@" + Host + "/harwick?" + Fast,
      "mongodb://" + Host + "/?tls=true&tlsCertificateKeyFilePassword=Sup3r;x&" + Fast,
      "mongodb://" + Host + "/?tls=maybe&tlsCertificateKeyFilePassword=Su@p3r",
      "mongodb://" + Host + "/?authMechanismProperties=AWS_SESSION_TOKEN:Sup3r&" + Fast,
      "mongodb://" + Host + "/?authMechanismProperties=AWS_SESSION_TOKEN:Sup3r&tls=maybe",
      "mongo://veltor:Sup3r@" + Host,
  };
  for (const std::string& Uri : Uris) {
    SCOPED_TRACE(Uri);
    Install.WriteSettings({.Uri = Uri});
    for (const char* Switch : {"/once", "/check"}) {
      TChildProcess Run(Install.Program(), {Switch}, Temp.Path(), Install.Environment());
      EXPECT_TRUE(Run.Wait().has_value()) << Switch;
      for (const std::string& Printed : {Run.Stdout(), Run.Stderr()}) {
        EXPECT_EQ(Printed.find("p3r"), std::string::npos) << Switch << "\n" << Printed;
      }
      if (std::string_view(Switch) == "/once") {
        EXPECT_NE(Run.Stderr().find("Cannot connect to the dashboard server"), std::string::npos)
            << Run.Stderr();
      }
    }
  }
}

// The program killed while a remote action runs: the next start answers
// the request "interrupted" and does not run the statement again.
TEST(EndToEndTest, AProgramKilledInsideAnActionAnswersItInterruptedAndNeverRunsIt) {
  testing_support::TTempFolder Temp;
  testing_support::TFerretDb Server;
  const testing_support::TBinaryInstall Install(
      Temp.Path(), {.Settings = {.Uri = Server.Uri(), .ZelkUpgradePath = Temp.Path().string()}});
  dashboard::TDashboardSettings Settings{Server.Uri(), Install.Credentials(), Temp / "x.ini"};
  dashboard::ThwMongo Dashboard(Settings);
  Dashboard.DoConnect("harwick", "VeltorMain");
  Dashboard.MyValueSetGet("VeltorMain", "ENT-7", "STORE-12", "action", "ExecSQL");
  Dashboard.MyValueSetGet("VeltorMain", "ENT-7", "STORE-12", "action_value",
                          "Insert Into ModuleList Values ('Killed', 1)");

  // Another writer holds the store database: the statement waits inside the action.
  sqlite3* Holder = nullptr;
  ASSERT_EQ(sqlite3_open(Install.Dictionary().c_str(), &Holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(Holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    TChildProcess Once(Install.Program(), {"/once"}, Temp.Path(), Install.Environment());
    const auto Deadline = std::chrono::steady_clock::now() + 20s;
    while (Install.Read("PendingAction.ini").find("State=started") == std::string::npos &&
           std::chrono::steady_clock::now() < Deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(Install.Read("PendingAction.ini").find("State=started"), std::string::npos)
        << Once.Stderr();
    Once.Signal(SIGKILL);
    Once.Wait();
  }
  sqlite3_exec(Holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(Holder);

  TChildProcess Again(Install.Program(), {"/once"}, Temp.Path(), Install.Environment());
  EXPECT_EQ(Again.Wait(), 1);  // the answer is an error, and logged
  EXPECT_NE(Again.Stderr().find("ExecSQL Action Error: interrupted"), std::string::npos)
      << Again.Stderr();
  const auto Document = testing_support::StoreDocument(Server.Port(), "ENT-7", "STORE-12");
  EXPECT_EQ(Document.at("last_action_result"), "ExecSQL Action Error: interrupted");
  EXPECT_EQ(Document.at("action"), "");
  EXPECT_EQ(Document.at("action_value"), "");
  sqlite3* Check = nullptr;
  sqlite3_open(Install.Dictionary().c_str(), &Check);
  sqlite3_stmt* Count = nullptr;
  sqlite3_prepare_v2(Check, "SELECT count(*) FROM ModuleList", -1, &Count, nullptr);
  sqlite3_step(Count);
  EXPECT_EQ(sqlite3_column_int(Count, 0), 0);
  sqlite3_finalize(Count);
  sqlite3_close(Check);
  EXPECT_FALSE(std::filesystem::exists(Install / "PendingAction.ini"));
}

}  // namespace
}  // namespace veltor
