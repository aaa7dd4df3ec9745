#include <gtest/gtest.h>

#include "dashboard/ChangeTracker.h"
#include "dashboard/DashboardFixture.h"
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
  TChangeTracker Tracker{CurrentValues, UploadedValues, hwMongo,
                         TStoreAddress{Collection, EnterpriseID, StoreID}};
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
  EXPECT_EQ(hwMongo.CommandsSent() - Sent, 2u);  // "Checked", then the mirror's read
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

TEST_F(ChangeTrackerTest, AFailedWriteStopsTheUploadAndOnlyTheKeysWrittenStayRecorded) {
  // Keys go out in order; the server refuses the empty path of "M..x".
  Tracker.SaveCurrentValue("A_first", "1");
  Tracker.SaveCurrentValue("M..x", "2");
  Tracker.SaveCurrentValue("Z_last", "3");
  EXPECT_THROW(Tracker.UploadCurrentValues(), std::runtime_error);
  EXPECT_EQ(UploadedValues, (TValueMap{{"A_first", "1"}}));
  EXPECT_EQ(Field("A_first"), "1");
  EXPECT_EQ(Field("Z_last"), "");
  EXPECT_EQ(Field("Modified"), "");
  EXPECT_FALSE(std::filesystem::exists(TChangeTracker::MirrorFilePath()));

  CurrentValues.clear();  // the next cycle sends what did not go out
  Tracker.SaveCurrentValue("A_first", "1");
  Tracker.SaveCurrentValue("Z_last", "3");
  EXPECT_EQ(CurrentValues, (TValueMap{{"Z_last", "3"}}));
  Tracker.UploadCurrentValues();
  EXPECT_EQ(Field("Z_last"), "3");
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
