// Whole cycles of the collection against a real dashboard server and the
// store database over both transports, with the machine's probes faked.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/CycleFixture.h"

namespace veltor {
namespace {

// Each test starts from the same well-filled store and set of running programs, then takes away or
// breaks one thing. What the cycle still delivers shows how far that one failure reaches.
class CycleTest : public testing_support::CycleFixture,
                  public testing::WithParamInterface<testing_support::TStoreTransport> {
 protected:
  CycleTest() {
    UseTransport(GetParam());
    // The notice is dated 15 minutes back to give FirstUnhandledEvent its 15, and SiteValue1 must
    // win over SiteName. Four of the module names make no field path: the empty one, the one
    // ending in a dot, the one starting with a dollar sign and the one whose bytes are not valid
    // UTF-8. The dot inside Age.Check is accepted, whereas the one in Till.2 becomes a dash.
    testing_support::RunSql(DatabaseFolder() / "ZelkWin3DD.add", R"(
      UPDATE FsData SET SiteName = 'Main Street Market', Address = '12 Main St',
        LastVerS = '3.4.1', LastVerDT = '2026-11-02 06:30:00', WtOnRcpt = 1;
      INSERT INTO ProgControl VALUES ('<Internal>', 'SiteValue1', 'Main Street Market #12');
      INSERT INTO PayList VALUES ('VISA', 'Visa', 'R', 2, 'HWHT');
      INSERT INTO Notify VALUES (1, 'paper low', datetime('now', 'localtime', '-15 minutes'), 0);
      INSERT INTO Sync_Comp VALUES ('Till.2', NULL);
      INSERT INTO ModuleList VALUES ('Loyalty', 1), ('Age.Check', 1), ('', 1), ('Bad.', 1),
        ('$Cash', 1), (CAST(X'C328' AS TEXT), 1);
    )");
    Http.Answer = {true, "203.0.113.7"};
    const std::string Samples = std::string(VELTOR_TEST_DATA_DIR) + "/pe/";
    // No path is given here, which is enough for a program that is only checked for running.
    Processes.Run("hwbackup.exe");
    Processes.Run("ZelkDsServ.exe", Samples + "ZelkDsServ.exe");  // a file that is not there
    // The sample is copied under the program's own name because the version is read from the
    // folder of the running path joined with the name asked for.
    std::filesystem::copy_file(Samples + "with-version.exe", Install / "LaneSend.exe");
    Processes.Run("LaneSend.exe", (Install / "LaneSend.exe").string());
  }
};

TEST_P(CycleTest, AFullCycleSavesEveryValueAndUploadsThemOnce) {
  Cycle();
  // Module names that make no field path are left out, each logged once.
  const auto Texts = LogTexts();
  ASSERT_EQ(Texts.size(), 4u) << testing::PrintToString(Texts);
  for (const std::string& Text : Texts) {
    EXPECT_TRUE(
        Text.starts_with("Upload Error: the dashboard does not take the field "
                         "\"ZelkWin3_Module."))
        << Text;
  }
  const auto& Values = CurrentValues;
  // A program that is not running has an empty version, while one that runs from a file without a
  // readable version has 0.0.0.0.
  const std::vector<std::pair<const char*, const char*>> Expected = {
      {"veltor_ver", "1.40"},
      {"ZelkWin3_ver", "3.4.1"},
      {"Zelk01_Site_Tel", "217-555-0100"},
      {"ZelkWin3_ver_date", "2026-11-02 06:30:00"},
      {"WtOnRcpt", "True"},
      {"ZelkWin3_Site_Name", "Main Street Market #12"},
      {"db_ver", "12.3"},
      {"eWIC", "False"},
      {"Active_Registers", "0"},
      {"Tmpcalc_Record_Count", "0"},
      {"Tmpcalc_Size", "161 bytes"},
      {"CC_Engine", "HiTech"},
      {"UnhandledEvents", "1"},
      {"FirstUnhandledEvent", "15"},
      {"DispatchDesk_Count", "0"},
      {"SyncClientCount", "1"},
      {"public_ip", "203.0.113.7"},
      {"HwBackup_Running", "True"},
      {"HwEventsWatcherVer", ""},
      {"ZelkDsServVer", "0.0.0.0"},
      {"OrvelPrintJobsVer", ""},
      {"HWSyncServ", "False"},
      {"HWSyncClient", "False"},
      {"HWRepSnapSvcVer", ""},
      {"LaneFetchVer", ""},
      {"LaneSendVer", "1.40.65535.7"},
      {"ZelkWin3_Module.Loyalty", "T"},
      {"ZelkWin3_Module.Age.Check", "T"},
      {"SyncClients.Till-2", "T"},
  };
  for (const auto& [Key, Text] : Expected) {
    ASSERT_EQ(Values.count(Key), 1u) << Key;
    EXPECT_EQ(Values.at(Key), Text) << Key;
  }
  // These depend on the clock and the machine, so they only have to be filled.
  for (const char* Key : {"Checked", "CheckedUtc", "serevr_ip", "AdsVersion"}) {
    EXPECT_FALSE(Values.at(Key).empty()) << Key;
  }
  EXPECT_EQ(Values.at("CheckedUtc").size(), 20u);
  EXPECT_TRUE(Values.at("CheckedUtc").ends_with("Z")) << Values.at("CheckedUtc");
  EXPECT_EQ(Values.count("error"), 0u);
  // That is 29 fixed values, the 4 checked above and the 4 refused module names, 37 in all. The
  // refused names are gathered but not uploaded, so UploadedValues holds 33.
  EXPECT_EQ(Values.size(), Expected.size() + 4 + Texts.size());
  EXPECT_EQ(Values.count("Zelk01_ver"), 0u);  // no program in the upgrade folder
  EXPECT_EQ(UploadedValues.size(), Expected.size() + 4);
  EXPECT_EQ(Field("db_ver"), "12.3");
  EXPECT_FALSE(StoreDatabase.Connected());

  // The next cycle: the heartbeat moved on, nothing else changed.
  Post({{"Checked", "2026-12-13 08:00:00"}, {"CheckedUtc", "2026-12-13T08:00:00Z"}});
  Log.Entries.clear();
  Cycle();
  EXPECT_TRUE(Log.Entries.empty()) << testing::PrintToString(LogTexts());  // logged once
  // Two heartbeat fields and four refused names make 6. The refused names never reached the
  // dashboard and so count as changed in every cycle. Posting other times beforehand makes the
  // heartbeat differ even when both cycles fall within the same second.
  EXPECT_EQ(CurrentValues.size(),
            2u + Texts.size());  // the heartbeat, and those left out
  EXPECT_EQ(CurrentValues.count("Checked"), 1u);
  EXPECT_EQ(CurrentValues.count("CheckedUtc"), 1u);
}

TEST_P(CycleTest, AFailingStatementCostsOnlyItsOwnValues) {
  // The refused module names are removed as well, so that the dropped table is the only thing left
  // to log.
  testing_support::RunSql(DatabaseFolder() / "ZelkWin3DD.add",
                          "DROP TABLE Notify; DELETE FROM ModuleList WHERE List IN ('', 'Bad.', "
                          "'$Cash') OR List = CAST(X'C328' AS TEXT)");
  Cycle();
  const auto& Values = CurrentValues;
  EXPECT_EQ(Values.count("UnhandledEvents"), 0u);
  EXPECT_EQ(Values.count("FirstUnhandledEvent"), 0u);
  EXPECT_EQ(Values.at("DispatchDesk_Count"), "0");
  EXPECT_EQ(Values.at("SyncClients.Till-2"), "T");
  EXPECT_EQ(Values.count("error"), 0u);
  ASSERT_EQ(Log.Entries.size(), 1u);
  // The wording of a store error depends on the transport, so the expected text is built for the
  // one in use.
  EXPECT_EQ(Log.Entries[0].Text,
            "PushDataSet Error: " +
                testing_support::StatementError(GetParam(), "ZelkWin3DD", "no such table: Notify"));
  EXPECT_EQ(Log.Entries[0].EventId, 1u);
}

// Unlike the missing Notify table, a missing ModuleList ends the gathering: earlier values are
// kept and uploaded, later ones are skipped, and the failure becomes a value of its own.
TEST_P(CycleTest, AFailingModuleListEndsTheGatheringAndIsSavedAsError) {
  testing_support::RunSql(DatabaseFolder() / "ZelkWin3DD.add", "DROP TABLE ModuleList");
  Cycle();
  const auto& Values = CurrentValues;
  EXPECT_EQ(Values.at("LaneSendVer"), "1.40.65535.7");  // gathered before the failure
  EXPECT_EQ(Values.count("SyncClients.Till-2"), 0u);    // skipped after it
  ASSERT_EQ(Values.count("error"), 1u);
  const std::string Failure =
      testing_support::StatementError(GetParam(), "ZelkWin3DD", "no such table: ModuleList");
  // The saved error has a leading part that the logged text lacks, so only its end is compared.
  EXPECT_TRUE(Values.at("error").ends_with(": Error: " + Failure)) << Values.at("error");
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Error: " + Failure});
  EXPECT_EQ(UploadedValues.count("error"), 1u);  // and it went out
}

// The version last read stays: an empty one would say the program stopped.
TEST_P(CycleTest, AVersionThatCannotBeReadKeepsItsValueAndSavesTheError) {
  // This plays the version an earlier cycle uploaded. Since the failed probe adds no value,
  // nothing overwrites it.
  Post({{"HWRepSnapSvcVer", "2.0.0.1"}});
  Processes.Run("HWRepSnapSvc.exe");  // the system gives no path for it
  Cycle();
  const auto& Values = CurrentValues;
  EXPECT_EQ(Values.count("HWRepSnapSvcVer"), 0u);
  EXPECT_EQ(Field("HWRepSnapSvcVer"), "2.0.0.1");
  // A failed version probe does not end the gathering, so the modules, which come later, are still
  // there.
  EXPECT_EQ(Values.at("LaneSendVer"), "1.40.65535.7");
  EXPECT_EQ(Values.at("ZelkWin3_Module.Loyalty"), "T");
  // The failing probe is named in "error", as every cycle's failure is.
  ASSERT_EQ(Values.count("error"), 1u);
  EXPECT_TRUE(Values.at("error").ends_with(
      ": Error: HWRepSnapSvcVer: The system gives no executable path for HWRepSnapSvc.exe"))
      << Values.at("error");
  // The refused module names are logged in this cycle too, so the message is searched for among
  // the others. It lacks the field name that the saved error carries.
  const auto Texts = LogTexts();
  EXPECT_NE(std::find(Texts.begin(), Texts.end(),
                      "Error: The system gives no executable path for HWRepSnapSvc.exe"),
            Texts.end())
      << testing::PrintToString(Texts);
}

TEST_P(CycleTest, WithTheDashboardDownOnlyTheErrorIsSavedAndBothFailuresAreLogged) {
  Server.Stop();
  // The short timeouts keep the test from waiting out the driver's much longer default. The
  // options are appended after a question mark, so the server's address must not already carry
  // any.
  DashboardSettings.Uri = Server.Uri() + "?serverSelectionTimeoutMS=300&connectTimeoutMS=300";
  ZelkUpgradePath = "/nowhere/";
  Cycle();
  ASSERT_EQ(CurrentValues.size(), 1u);
  EXPECT_EQ(CurrentValues.count("error"), 1u);
  const auto Texts = LogTexts();
  // The order is fixed: gathering fails first, and the upload is still tried afterwards.
  ASSERT_EQ(Texts.size(), 2u) << testing::PrintToString(Texts);
  EXPECT_TRUE(Texts[0].starts_with("Error: Cannot connect to the dashboard server")) << Texts[0];
  EXPECT_TRUE(Texts[1].starts_with("Upload Error: ")) << Texts[1];
}

// A matching name is not enough, it has to be a file. A folder counts as no program, which is no
// error either.
TEST_P(CycleTest, AFolderNamedLikeThePointOfSaleProgramGivesNoVersion) {
  std::filesystem::create_directories(Install / "Zelk" / "Zelk01.exe");
  Cycle();
  EXPECT_EQ(CurrentValues.count("Zelk01_ver"), 0u);
  EXPECT_EQ(CurrentValues.count("error"), 0u);
}

TEST_P(CycleTest, TheUpgradeFoldersProgramGivesItsVersion) {
  std::filesystem::copy_file(std::string(VELTOR_TEST_DATA_DIR) + "/pe/without-version.exe",
                             Install / "Zelk" / "Zelk01.exe");
  Cycle();
  EXPECT_EQ(CurrentValues.at("Zelk01_ver"), "0.0.0.0");
}

INSTANTIATE_TEST_SUITE_P(Transports, CycleTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor
