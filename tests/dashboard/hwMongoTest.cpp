#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "dashboard/DashboardFixture.h"

namespace veltor::dashboard {
namespace {

class hwMongoTest : public DashboardFixture {};

TEST_F(hwMongoTest, AFirstWriteCreatesTheStoreDocumentInOrderAndDottedKeysNest) {
  Connect();
  EXPECT_EQ(hwMongo.MyValueSetGet(Collection, "E1", "S1", "veltor_ver", "1.40"), "1.40");
  hwMongo.MyValueSetGet(Collection, "E1", "S1", "SyncClients.Till-2", "T");
  auto Stored = Documents();
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_EQ(FieldNames(*Stored[0]),
            (std::vector<std::string>{"_id", "enterprise_name", "store_name", "veltor_ver",
                                      "SyncClients"}));
  bson_iter_t Iter;
  ASSERT_TRUE(bson_iter_init(&Iter, Stored[0].get()));
  bson_iter_t Sub;
  ASSERT_TRUE(bson_iter_find_descendant(&Iter, "SyncClients.Till-2", &Sub));
  EXPECT_EQ(FieldText(Sub), "T");
}

TEST_F(hwMongoTest, TheReadFormCreatesWhatIsMissingAndRendersEachKindOfValue) {
  Connect();
  EXPECT_EQ(hwMongo.MyValueSetGet(Collection, "E1", "S1", "action"), "");
  auto Stored = Documents();
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_EQ(FieldNames(*Stored[0]),
            (std::vector<std::string>{"_id", "enterprise_name", "store_name", "action"}));

  EXPECT_EQ(hwMongo.MyValueSetGet(Collection, "E1", "S1", "action_value"), "");
  const auto CommandsBefore = hwMongo.CommandsSent();
  EXPECT_EQ(hwMongo.MyValueSetGet(Collection, "E1", "S1", "action_value"), "");
  EXPECT_EQ(hwMongo.CommandsSent() - CommandsBefore, 1u);  // one find, no write
  EXPECT_EQ(FieldNames(*Documents()[0]).size(), 5u);

  InsertJson(R"({"enterprise_name": "E2", "store_name": "S2", "count": 5, "flag": true,)"
             R"( "nothing": null, "sub": {"a": "b"}, "Action": "x"})");
  EXPECT_EQ(hwMongo.MyValueSetGet(Collection, "E2", "S2", "count"), "5");
  EXPECT_EQ(hwMongo.MyValueSetGet(Collection, "E2", "S2", "flag"), "true");
  EXPECT_EQ(hwMongo.MyValueSetGet(Collection, "E2", "S2", "nothing"), "null");
  EXPECT_EQ(hwMongo.MyValueSetGet(Collection, "E2", "S2", "sub"), "");
  EXPECT_EQ(hwMongo.MyValueSetGet(Collection, "E2", "S2", "action"), "");  // letter case counts
  EXPECT_EQ(hwMongo.MyValueGet(Collection, "E2", "S2", "Action"), "x");
}

TEST_F(hwMongoTest, AnIdentityWithQuotesOrBackslashesAddressesItsOwnDocumentOnly) {
  Connect();
  const std::vector<std::pair<std::string, std::string>> Stores = {
      {"E1", "S1"},
      {"E1", "S\"1"},
      {"E1", "S\\1"},
      {"E1\", \"store_name\": {\"$ne\": \"\"}, \"x\": \"", "S1"},
  };
  for (std::size_t I = 0; I < Stores.size(); ++I) {
    hwMongo.MyValueSetGet(Collection, Stores[I].first, Stores[I].second, "n", std::to_string(I));
  }
  ASSERT_EQ(Documents().size(), Stores.size());
  for (std::size_t I = 0; I < Stores.size(); ++I) {
    EXPECT_EQ(hwMongo.MyValueSetGet(Collection, Stores[I].first, Stores[I].second, "n"),
              std::to_string(I));
  }
  EXPECT_TRUE(hwMongo.DeleteKey(Collection, "E1", "S\"1", "n"));
  EXPECT_TRUE(hwMongo.DeleteKey(Collection, "E9", "S9", "n"));  // no document: none made
  EXPECT_EQ(Documents().size(), Stores.size());
  EXPECT_EQ(hwMongo.MyValueGet(Collection, "E1", "S\"1", "n"), "");
  EXPECT_EQ(hwMongo.MyValueGet(Collection, "E1", "S\\1", "n"), "2");
}

TEST_F(hwMongoTest, TheConnectionOpensOnceAndStaysOpen) {
  Connect();
  EXPECT_TRUE(hwMongo.Connected());
  EXPECT_EQ(hwMongo.DB_Name(), "harwick");
  const auto Sent = hwMongo.CommandsSent();
  hwMongo.DoConnect("other", "OtherCollection");  // already open: nothing changes
  hwMongo.DoClose();
  hwMongo.DoConnect("harwick", Collection);
  EXPECT_EQ(hwMongo.CommandsSent(), Sent);
  EXPECT_EQ(hwMongo.Collection_Name(), Collection);
}

// A dashboard that went silent does not hold the program's exit: the
// client ends without waiting for the server to end its sessions.
TEST_F(hwMongoTest, ASilentDashboardDoesNotHoldTheExit) {
  auto Client = std::make_unique<ThwMongo>(Settings);
  Client->DoConnect("harwick", Collection);
  Client->MyValueSetGet(Collection, "E1", "S1", "Checked", "x");
  Server.Pause();
  const auto Started = std::chrono::steady_clock::now();
  Client.reset();
  const auto Took = std::chrono::steady_clock::now() - Started;
  Server.Resume();
  EXPECT_LT(Took, std::chrono::seconds(5));
}

TEST_F(hwMongoTest, AWrongPasswordFailsClearlyAndTheNextConnectRetries) {
  SetPassword("not-the-password");
  try {
    Connect();
    FAIL() << "signed in with a wrong password";
  } catch (const std::runtime_error& E) {
    const std::string Message = E.what();
    EXPECT_NE(Message.find("Cannot connect to the dashboard server mongodb://veltor@127.0.0.1:"),
              std::string::npos)
        << Message;
    EXPECT_NE(Message.find("Authentication failed"), std::string::npos) << Message;
    EXPECT_EQ(Message.find("not-the-password"), std::string::npos);
  }
  EXPECT_FALSE(hwMongo.Connected());
  SetPassword(std::string(testing_support::TFerretDb::kPassword) + "\n");  // as echo writes it
  Connect();
  EXPECT_TRUE(hwMongo.Connected());
}

TEST_F(hwMongoTest, MissingConfigurationAndExposedPasswordsAreRefused) {
  Settings.Uri.clear();
  EXPECT_THROW(
      {
        try {
          Connect();
        } catch (const std::runtime_error& E) {
          EXPECT_NE(std::string(E.what()).find("No dashboard server is configured: set \"Uri\" "
                                               "in section [Dashboard] of"),
                    std::string::npos);
          throw;
        }
      },
      std::runtime_error);
  Settings.Uri = Server.Uri();
  ::chmod((Temp / "credentials" / "dashboard-password").c_str(), 0644);
  try {
    Connect();
    FAIL() << "a password file that others may read was used";
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("may be read or written by others"), std::string::npos);
  }
  EXPECT_FALSE(hwMongo.Connected());
}

}  // namespace
// The test server itself: a port taken by another program between its
// choice and the server's bind is replaced by another, and the server that
// answers is the test's own.
TEST(TestFerretDbTest, APortTakenBeforeTheServerBindsItIsReplacedByAnother) {
  const testing_support::TTakenPort Taken;
  const testing_support::TFerretDb Server(Taken.Port());
  EXPECT_NE(Server.Port(), Taken.Port());
  const TClient Admin = testing_support::DashboardAdmin(Server.Port());
  TLocalBson Ping;
  BSON_APPEND_INT32(Ping.Get(), "ping", 1);
  bson_error_t Error;
  EXPECT_TRUE(
      mongoc_client_command_simple(Admin.get(), "harwick", Ping.Get(), nullptr, nullptr, &Error))
      << Error.message;
}

}  // namespace veltor::dashboard
