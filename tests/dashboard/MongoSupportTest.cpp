#include <gtest/gtest.h>

#include "dashboard/MongoSupport.h"

namespace veltor::dashboard {
namespace {

TEST(MongoSupportTest, HostsWithoutAPortGetTheDashboardPort) {
  const std::vector<std::pair<const char*, const char*>> Cases = {
      {"mongodb://dash.example", "mongodb://dash.example:63650"},
      {"mongodb://u@dash.example/harwick?tls=true",
       "mongodb://u@dash.example:63650/harwick?tls=true"},
      {"mongodb://a,b:27017,c/?replicaSet=rs", "mongodb://a:63650,b:27017,c:63650/?replicaSet=rs"},
      {"mongodb://[::1]/x", "mongodb://[::1]:63650/x"},
      {"mongodb://[::1]:5/x", "mongodb://[::1]:5/x"},
      {"mongodb://u@h", "mongodb://u@h:63650"},
      {"mongodb+srv://cluster.example/x", "mongodb+srv://cluster.example/x"},
  };
  for (const auto& [Configured, Expected] : Cases) {
    EXPECT_EQ(WithDefaultPort(Configured, 63650), Expected) << Configured;
  }
}

TEST(MongoSupportTest, TheConnectionGetsThePasswordTheAuthDatabaseAndBoundedWaits) {
  EnsureDriverInitialised();
  int Asked = 0;
  auto Password = [&] {
    ++Asked;
    return std::string("p@ss:/?word");
  };
  auto Uri = BuildDashboardUri("mongodb://veltor@dash.example", Password);
  EXPECT_EQ(Asked, 1);
  EXPECT_STREQ(mongoc_uri_get_password(Uri.get()), "p@ss:/?word");
  EXPECT_STREQ(mongoc_uri_get_auth_source(Uri.get()), "harwick");
  EXPECT_EQ(mongoc_uri_get_hosts(Uri.get())->port, 63650);
  EXPECT_EQ(mongoc_uri_get_hosts(Uri.get())->next, nullptr);
  EXPECT_EQ(mongoc_uri_get_option_as_int32(Uri.get(), MONGOC_URI_SOCKETTIMEOUTMS, 0), 20000);
  EXPECT_EQ(mongoc_uri_get_option_as_int32(Uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, 0), 10000);

  auto Tuned = BuildDashboardUri("mongodb://veltor@h/admin?socketTimeoutMS=5", Password);
  EXPECT_STREQ(mongoc_uri_get_auth_source(Tuned.get()), "admin");
  EXPECT_EQ(mongoc_uri_get_option_as_int32(Tuned.get(), MONGOC_URI_SOCKETTIMEOUTMS, 0), 5);

  BuildDashboardUri("mongodb://h", Password);  // no user: no password is read
  EXPECT_EQ(Asked, 2);
}

TEST(MongoSupportTest, AStringThatHoldsAPasswordOrCannotBeReadIsRefused) {
  EnsureDriverInitialised();
  auto Password = [] { return std::string("x"); };
  try {
    BuildDashboardUri("mongodb://veltor:secret@h", Password);
    FAIL();
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("must not hold a password"), std::string::npos);
    EXPECT_EQ(std::string(E.what()).find("secret"), std::string::npos);
  }
  EXPECT_THROW(BuildDashboardUri("http://h", Password), std::runtime_error);
}

TEST(MongoSupportTest, FieldTextsAsTheReadFormGivesThem) {
  const char* Json =
      R"({"s": "text", "i": 5, "l": {"$numberLong": "7"}, "d": 5.0, "h": 1.5, "t": true,)"
      R"( "f": false, "n": null, "e": {"a": "b"}, "a": [1], "o": {"$oid": "0123456789abcdef01234567"}})";
  bson_error_t Error;
  TBson Document(bson_new_from_json(reinterpret_cast<const uint8_t*>(Json), -1, &Error));
  ASSERT_TRUE(Document) << Error.message;
  const std::vector<std::pair<const char*, const char*>> Expected = {
      {"s", "text"},  {"i", "5"},    {"l", "7"}, {"d", "5"}, {"h", "1.5"}, {"t", "true"},
      {"f", "false"}, {"n", "null"}, {"e", ""},  {"a", ""},  {"o", ""}};
  for (const auto& [Name, Text] : Expected) {
    bson_iter_t Iter;
    ASSERT_TRUE(bson_iter_init_find(&Iter, Document.get(), Name));
    EXPECT_EQ(FieldText(Iter), Text) << Name;
  }
}

// Refused up front is only what no MongoDB server stores; what one server
// refuses beyond that it says itself.
TEST(MongoSupportTest, OnlyWhatNoMongoServerStoresIsRefusedUpFront) {
  const std::pair<std::string, bool> Cases[] = {
      {"Pad ", true},
      {" Lead", true},
      {"Zelk.Fuel Pump ", true},
      {"SyncClients.x", true},
      {"", false},
      {"a..b", false},
      {"Bad.", false},
      {"$set", false},
      {"a.$b", false},
      {std::string("Nul\0x", 5), false},
      {"\xff", false},
  };
  for (const auto& [Path, Storable] : Cases) EXPECT_EQ(IsStorableFieldPath(Path), Storable) << Path;
}

}  // namespace
}  // namespace veltor::dashboard
