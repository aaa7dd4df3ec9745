// The queries a fleet operator runs on the dashboard, as the README gives
// them, through the driver against the dashboard server: which stores have
// been silent for more than two intervals (by the UTC heartbeat, which
// every time zone reads alike), and how many stores run each agent version.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "DashboardFixture.h"
#include "dashboard/ChangeTracker.h"
#include "fakes/RecordingEventLog.h"
#include "platform/LocalTime.h"

namespace veltor::dashboard {
namespace {

// The text of the field AName of ADocument; empty when it has none.
std::string FieldOf(const bson_t& ADocument, const char* AName) {
  bson_iter_t Iter;
  return bson_iter_init_find(&Iter, &ADocument, AName) ? FieldText(Iter) : std::string();
}

class FleetQueryTest : public DashboardFixture {
 protected:
  std::set<std::string> Stores(const std::vector<TBson>& ADocuments) {
    std::set<std::string> Names;
    for (const auto& Document : ADocuments) Names.insert(FieldOf(*Document, "store_name"));
    return Names;
  }
  fakes::TRecordingEventLog Log;
};

TEST_F(FleetQueryTest, SilentStoresAndStoresByVersion) {
  using namespace std::chrono;
  const auto Now = system_clock::now();
  const auto Utc = [&](minutes AAgo) { return platform::UtcTimestampText(Now - AAgo); };
  // A store that reported a minute ago (through the change tracker, as a
  // cycle writes its heartbeat), one silent for two hours, one whose old
  // agent writes no UTC heartbeat.
  TValueMap Current;
  TValueMap Uploaded;
  const std::string Enterprise = "ENT-7";
  const std::string Fresh = "STORE-1";
  Connect();
  TChangeTracker Tracker(Current, Uploaded, hwMongo, TStoreAddress{Collection, Enterprise, Fresh},
                         Log);
  Tracker.SaveCurrentValue(kCheckedUtcField, Utc(minutes(1)));
  Tracker.SaveCurrentValue("veltor_ver", "1.41");
  Tracker.UploadCurrentValues();
  InsertJson(R"({"enterprise_name": "ENT-7", "store_name": "STORE-2", "veltor_ver": "1.41",
                 "CheckedUtc": ")" +
             Utc(minutes(120)) + R"("})");
  InsertJson(R"({"enterprise_name": "ENT-7", "store_name": "STORE-3", "veltor_ver": "1.40",
                 "Checked": "2026-12-14 09:00:00"})");

  // Silent for more than two intervals of 30 minutes: the time an hour ago.
  const std::string Since = Utc(minutes(60));
  EXPECT_EQ(Stores(Find(R"({"$or": [{"CheckedUtc": {"$lt": ")" + Since +
                        R"("}}, {"CheckedUtc": {"$exists": false}}]})")),
            (std::set<std::string>{"STORE-2", "STORE-3"}));

  const auto Versions = Aggregate(R"([{"$group": {"_id": "$veltor_ver", "stores": {"$sum": 1}}}, )"
                                  R"({"$sort": {"_id": 1}}])");
  ASSERT_EQ(Versions.size(), 2u);
  EXPECT_EQ(FieldOf(*Versions[0], "_id"), "1.40");
  EXPECT_EQ(FieldOf(*Versions[0], "stores"), "1");
  EXPECT_EQ(FieldOf(*Versions[1], "_id"), "1.41");
  EXPECT_EQ(FieldOf(*Versions[1], "stores"), "2");
}

}  // namespace
}  // namespace veltor::dashboard
