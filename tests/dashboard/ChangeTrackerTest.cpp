#include <gtest/gtest.h>

#include "dashboard/ChangeTracker.h"
#include "dashboard/DashboardFixture.h"
#include "fakes/RecordingEventLog.h"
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
  Tracker.SaveCurrentValue("veltor_ver", "\t1.40 ");
  Tracker.SaveCurrentValue("CC_Engine", "Mercury");
  EXPECT_EQ(CurrentValues, (TValueMap{{"Checked", "2026-12-13 08:30:00"}}));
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
