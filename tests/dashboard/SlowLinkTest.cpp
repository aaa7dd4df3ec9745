// A large answer over a store's slow uplink: a 380 kB value through a relay
// that passes 125 kB/s toward the dashboard (a 1 Mbit/s line) takes about
// 3 s to send, past the connection's wait, which the Uri sets to 2 s (the
// service's own is 20 s, for 3.8 MB at that pace); it lands, in the one
// upload of its cycle.
#include <gtest/gtest.h>

#include <string>

#include "DashboardFixture.h"
#include "dashboard/ChangeTracker.h"
#include "fakes/RecordingEventLog.h"
#include "support/PacedRelay.h"

namespace veltor::dashboard {
namespace {

TEST_F(DashboardFixture, ALargeAnswerOverASlowUplinkLandsInOneUpload) {
  testing_support::TPacedRelay Relay(Server.Port(), 125 * 1000);
  const std::string Direct = Server.Uri();
  const auto Port = std::to_string(Server.Port());
  Settings.Uri = Direct.substr(0, Direct.find(":" + Port)) + ":" + std::to_string(Relay.Port()) +
                 Direct.substr(Direct.find(":" + Port) + 1 + Port.size());
  Settings.Uri += (Settings.Uri.find('?') == std::string::npos ? "?" : "&");
  Settings.Uri += "socketTimeoutMS=2000";
  Connect();
  TValueMap Current;
  TValueMap Uploaded;
  const std::string EnterpriseID = "ENT-7";
  const std::string StoreID = "STORE-12";
  fakes::TRecordingEventLog Log;
  TChangeTracker Tracker(Current, Uploaded, hwMongo,
                         TStoreAddress{Collection, EnterpriseID, StoreID}, Log);
  const std::string Answer(380 * 1000, 'r');
  Tracker.SaveCurrentValue("last_action_result", Answer);
  Tracker.UploadCurrentValues();
  EXPECT_TRUE(Log.Entries.empty()) << Log.Entries.front().Text;
  EXPECT_EQ(Uploaded.at("last_action_result").size(), Answer.size());
  const auto Stored = Documents();
  ASSERT_EQ(Stored.size(), 1u);
  bson_iter_t Field;
  ASSERT_TRUE(bson_iter_init_find(&Field, Stored[0].get(), "last_action_result"));
  EXPECT_EQ(FieldText(Field).size(), Answer.size());
}

}  // namespace
}  // namespace veltor::dashboard
