#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "dashboard/ChangeTracker.h"
#include "dashboard/DashboardFixture.h"
#include "fakes/RecordingEventLog.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

namespace veltor::dashboard {
namespace {

class ChangeTrackerTest : public DashboardFixture {
 protected:
  ChangeTrackerTest() { Connect(); }

  std::string Field(const char* AName) {
    return hwMongo.MyValueGet(Collection, EnterpriseID, StoreID, AName);
  }
  platform::TIniFile Mirror() { return platform::TIniFile::Load(TChangeTracker::MirrorFilePath()); }

  TValueMap CurrentValues;
  TValueMap UploadedValues;
  std::string EnterpriseID = "E1";
  std::string StoreID = "S1";
  fakes::TRecordingEventLog Log;
  TChangeTracker Tracker{CurrentValues, UploadedValues, hwMongo,
                         TStoreAddress{Collection, EnterpriseID, StoreID}, Log};
};

TEST_F(ChangeTrackerTest, OnlyChangedValuesGoOutAndTheHeartbeatAloneLeavesModifiedAlone) {
  Tracker.SaveCurrentValue("Checked", "2026-12-13 08:00:00");
  Tracker.SaveCurrentValue("veltor_ver", " 1.40\r\n");
  Tracker.SaveCurrentValue("CC_Engine", "Mercury");
  EXPECT_EQ(CurrentValues.at("veltor_ver"), "1.40");
  Tracker.UploadCurrentValues();
  const std::string Modified = Field("Modified");
  EXPECT_FALSE(Modified.empty());
  EXPECT_EQ(UploadedValues, CurrentValues);

  // Next cycle: the heartbeat changed, one value only in blanks, one in case.
  CurrentValues.clear();
  Tracker.SaveCurrentValue("Checked", "2026-12-13 08:30:00");
  Tracker.SaveCurrentValue("CheckedUtc", "2026-12-13T13:30:00Z");
  Tracker.SaveCurrentValue("veltor_ver", "\t1.40 ");
  Tracker.SaveCurrentValue("CC_Engine", "Mercury");
  EXPECT_EQ(CurrentValues, (TValueMap{{"Checked", "2026-12-13 08:30:00"},
                                      {"CheckedUtc", "2026-12-13T13:30:00Z"}}));
  hwMongo.MyValueSetGet(Collection, EnterpriseID, StoreID, "Modified", "sentinel");
  const auto Sent = hwMongo.CommandsSent();
  Tracker.UploadCurrentValues();
  // One update, which answers with the document the mirror is written from.
  EXPECT_EQ(hwMongo.CommandsSent() - Sent, 1u);
  EXPECT_EQ(Field("Modified"), "sentinel");
  EXPECT_EQ(Field("Checked"), "2026-12-13 08:30:00");

  CurrentValues.clear();
  Tracker.SaveCurrentValue("CHECKED", "x");  // any case of the heartbeat is the heartbeat
  Tracker.SaveCurrentValue("CC_Engine", "MERCURY");
  Tracker.UploadCurrentValues();
  EXPECT_EQ(Field("CC_Engine"), "MERCURY");
  EXPECT_NE(Field("Modified"), "sentinel");
}

// A refused field is held back while its value stays the same, and tried
// again at once when the document no longer holds what refused it, or
// after an hour. "Modified" moves only when a value other than the
// heartbeat landed.
TEST_F(ChangeTrackerTest, ARefusedFieldIsTriedAgainOnceItsBlockerIsGoneOrAfterAnHour) {
  auto Now = std::chrono::steady_clock::now();
  Tracker.SetClock([&] { return Now; });
  hwMongo.MyValueSetGet(Collection, EnterpriseID, StoreID, "SyncClients", "none");
  hwMongo.MyValueSetGet(Collection, EnterpriseID, StoreID, "Modified", "sentinel");
  int Minute = 0;
  const auto Cycle = [&] {
    CurrentValues.clear();
    Tracker.ReadStoreDocument();
    Tracker.SaveCurrentValue("Checked", "2026-12-13 08:" + std::to_string(10 + Minute++) + ":00");
    Tracker.SaveCurrentValue("SyncClients.Till", "2");
    const auto Sent = hwMongo.CommandsSent();
    Tracker.UploadCurrentValues();
    return hwMongo.CommandsSent() - Sent;
  };
  EXPECT_GT(Cycle(), 1u);  // the one update refused, then each field alone
  EXPECT_EQ(Field("Modified"), "sentinel");
  EXPECT_EQ(Field("Checked"), "2026-12-13 08:10:00");
  EXPECT_EQ(Cycle(), 1u);  // held back: the heartbeat alone
  Now += TChangeTracker::kRetryRefusedAfter;
  EXPECT_GT(Cycle(), 1u);             // tried again, refused again
  EXPECT_EQ(Log.Entries.size(), 1u);  // logged once

  Unset("SyncClients");
  EXPECT_EQ(Cycle(), 1u);  // goes out with the heartbeat at once
  EXPECT_EQ(Mirror().ReadString("SyncClients", "Till", ""), "2");
  EXPECT_NE(Field("Modified"), "sentinel");
}

// The mirror always reads back: one past the reader's bound is written
// anew, a long value is cut there with a mark, and long values that pile
// up over time (the mirror keeps keys the document lost) never pass it.
TEST_F(ChangeTrackerTest, TheMirrorAlwaysReadsBack) {
  const auto Path = TChangeTracker::MirrorFilePath();
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream(Path) << "[Info]\nOld=" << std::string(platform::kMaxTextFileBytes, 'o') << "\n";
  Tracker.SaveCurrentValue("Long", std::string(3 * 1024 * 1024, 'l'));
  Tracker.SaveCurrentValue("Short", "s");
  Tracker.UploadCurrentValues();
  auto Ini = Mirror();
  EXPECT_EQ(Ini.ReadString("Info", "Short", ""), "s");
  EXPECT_TRUE(Ini.ReadString("Info", "Long", "").ends_with(" [cut: 3145728 bytes in all]"));
  EXPECT_FALSE(Ini.Find("Info", "Old"));
  EXPECT_EQ(Log.Entries.size(), 1u);

  for (int I = 0; I < 20; ++I) {
    const std::string Key = "Piece" + std::to_string(I);
    CurrentValues.clear();
    Tracker.SaveCurrentValue(Key, std::string(1024 * 1024, static_cast<char>('a' + I)));
    Tracker.UploadCurrentValues();
    Unset(Key.c_str());
  }
  EXPECT_LE(std::filesystem::file_size(Path), platform::kMaxTextFileBytes);
  EXPECT_EQ(Mirror().ReadString("Info", "Piece19", "").size(), 1024u * 1024u);
  EXPECT_EQ(Log.Entries.size(), 1u);
}

// Text in a store's 8-bit code page goes out as UTF-8, once: the next cycle
// finds it unchanged in the document.
TEST_F(ChangeTrackerTest, TextThatIsNotUtf8GoesOutOnce) {
  for (int Cycle = 0; Cycle < 2; ++Cycle) {
    CurrentValues.clear();
    Tracker.ReadStoreDocument();
    Tracker.SaveCurrentValue("Zelk01_Site_Name", "Caf\xe9 Market");
    EXPECT_EQ(CurrentValues.count("Zelk01_Site_Name"), Cycle == 0 ? 1u : 0u) << Cycle;
    Tracker.UploadCurrentValues();
  }
  EXPECT_EQ(Field("Zelk01_Site_Name"), "Caf\xEF\xBF\xBD Market");
}

TEST_F(ChangeTrackerTest, AValueSavedTwiceKeepsTheFirstWhenTheSecondEqualsTheUploaded) {
  UploadedValues["HWSyncServ"] = "True";
  Tracker.SaveCurrentValue("HWSyncServ", "False");
  Tracker.SaveCurrentValue("HWSyncServ", "True");
  EXPECT_EQ(CurrentValues.at("HWSyncServ"), "False");
}

TEST_F(ChangeTrackerTest, AFieldTheDashboardRefusesKeepsNoOtherOutAndIsLoggedOnce) {
  // Refused before they are sent, and by the server itself ("Age" is text
  // in the document, so "Age.Verify" cannot go below it).
  hwMongo.MyValueSetGet(Collection, EnterpriseID, StoreID, "Age", "T");
  const std::vector<std::string> Refused = {
      "M..x", "Pad ", " Lead", std::string("Nul\0x", 5), "Bad.", "Age.Verify", "Fuel.Diesel"};
  for (int Cycle = 0; Cycle < 2; ++Cycle) {
    CurrentValues.clear();
    Tracker.ReadStoreDocument();
    Tracker.SaveCurrentValue("A_first", "1");
    for (const std::string& Key : Refused) Tracker.SaveCurrentValue(Key, "2");
    Tracker.SaveCurrentValue("Fuel", "T");  // "Fuel.Diesel" would turn it into an object
    Tracker.SaveCurrentValue("Z_last", std::string(TChangeTracker::kMaxValueBytes + 10, 'x'));
    Tracker.UploadCurrentValues();
  }
  EXPECT_EQ(Field("A_first"), "1");
  EXPECT_EQ(Field("Fuel"), "T");
  EXPECT_EQ(Field("Age"), "T");
  EXPECT_FALSE(Field("Modified").empty());
  const std::string Cut = Field("Z_last");
  EXPECT_EQ(Cut.size(), TChangeTracker::kMaxValueBytes);
  EXPECT_TRUE(Cut.ends_with(" [cut: " + std::to_string(TChangeTracker::kMaxValueBytes + 10) +
                            " bytes in all]"))
      << Cut.substr(Cut.size() - 40);
  EXPECT_EQ(Mirror().ReadString("Info", "A_first", ""), "1");
  ASSERT_EQ(Log.Entries.size(), Refused.size());  // once each, over two cycles
  for (std::size_t I = 0; I < Refused.size(); ++I) {
    bool Named = false;
    for (const auto& Entry : Log.Entries) {
      Named = Named || Entry.Text.find("\"" + Refused[I] + "\"") != std::string::npos;
    }
    EXPECT_TRUE(Named) << Refused[I];
  }
}

TEST_F(ChangeTrackerTest, TheMirrorHoldsTheWholeDocumentAndKeepsWhatLeftIt) {
  Tracker.SaveCurrentValue("veltor_ver", "1.40");
  Tracker.SaveCurrentValue("SyncClients.Till-1", "T");
  Tracker.SaveCurrentValue("SyncClients.Till-2", "T");
  Tracker.UploadCurrentValues();  // creates the folders on the way to "Veltor"
  auto Ini = Mirror();
  EXPECT_EQ(Ini.SectionNames(), (std::vector<std::string>{"Info", "SyncClients"}));
  EXPECT_EQ(Ini.ReadString("Info", "enterprise_name", ""), "E1");
  EXPECT_EQ(Ini.ReadString("Info", "store_name", ""), "S1");
  EXPECT_EQ(Ini.ReadString("Info", "veltor_ver", ""), "1.40");
  EXPECT_FALSE(Ini.ReadString("Info", "Modified", "").empty());
  EXPECT_FALSE(Ini.Find("Info", "_id").has_value());
  EXPECT_EQ(Ini.ReadString("SyncClients", "Till-2", ""), "T");

  hwMongo.DeleteKey(Collection, EnterpriseID, StoreID, "veltor_ver");
  CurrentValues.clear();  // an empty upload still rewrites the mirror
  hwMongo.MyValueSetGet(Collection, EnterpriseID, StoreID, "CC_Engine", "HiTech");
  Tracker.UploadCurrentValues();
  Ini = Mirror();
  EXPECT_EQ(Ini.ReadString("Info", "veltor_ver", ""), "1.40");
  EXPECT_EQ(Ini.ReadString("Info", "CC_Engine", ""), "HiTech");
}

TEST_F(ChangeTrackerTest, TheMirrorStaysWithTheStoreOfItsFirstUse) {
  Tracker.SaveCurrentValue("veltor_ver", "1.40");
  Tracker.UploadCurrentValues();
  StoreID = "S2";  // the identity never changes in a run; if it did, the mirror would not follow
  hwMongo.MyValueSetGet(Collection, "E1", "S2", "veltor_ver", "other");
  Tracker.SaveValuesToRegistry();
  EXPECT_EQ(Mirror().ReadString("Info", "store_name", ""), "S1");
}

}  // namespace
}  // namespace veltor::dashboard
