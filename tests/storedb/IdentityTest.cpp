#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fakes/FakeNetwork.h"
#include "fakes/RecordingEventLog.h"
#include "storedb/StoreDatabase.h"
#include "support/HttpServer.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"

namespace veltor::storedb {
namespace {

class IdentityTest : public testing::TestWithParam<testing_support::TStoreTransport> {
 protected:
  IdentityTest() {
    ::unsetenv("CREDENTIALS_DIRECTORY");
    Dictionary = testing_support::CreateStoreDictionary(Program / "data");
    testing_support::WriteStoreCredentials(Program / "credentials");
    Program.Write("Ads.ini", "[Databases]\nZelkWin3DD=" + Dictionary.string() +
                                 ";D\nZelkWin3Path=" + (Program / "data").string() + "/;C\n");
    Store.Configure({Program / "credentials", (Program / "lanepos").string(), Echo.Host(),
                     testing_support::ServerSettings(GetParam())});
  }

  void Identity(const std::string& ARow) {
    testing_support::RunSql(Dictionary,
                            "INSERT INTO FsData (EnterpriseID, StoreID, Address, Tel) "
                            "VALUES (" +
                                ARow + ")");
  }
  std::pair<std::string, std::string> Load(std::string AEnterprise = "", std::string AStore = "") {
    Store.LoadEnterpriseStoreIDs(AEnterprise, AStore);
    EXPECT_FALSE(Store.Connected());
    return {AEnterprise, AStore};
  }

  testing_support::TTempFolder Program;
  std::filesystem::path Dictionary;
  testing_support::THttpServer Echo;
  fakes::TRecordingEventLog Log;
  fakes::TFakeNetwork Network;
  std::unique_ptr<platform::IStoreClient> Client = platform::CreateStoreClient(Program.Path());
  std::unique_ptr<platform::IHttpClient> Http = platform::CreateHttpClient();
  TStoreDatabase Store{
      TStoreEnvironment{Program.Path(), "VeltorSvc.ini", Log, *Client, Network, *Http}};
};

TEST_P(IdentityTest, BothIdsFoundAreTakenAsTheyAre) {
  Identity("'ENT \"7\"', ' STORE-12 ', '12 Main St', '555'");
  EXPECT_EQ(Load(), (std::pair<std::string, std::string>{"ENT \"7\"", " STORE-12 "}));
  EXPECT_EQ(Echo.Requests(), 0);
  EXPECT_TRUE(Log.Entries.empty());
}

TEST_P(IdentityTest, AMissingIdIsReplacedFromTheSiteAndThePublicAddress) {
  Echo.Answer(200, "198.51.100.23\r\n");  // the line break is no part of the id
  struct TCase {
    const char* Row;
    std::pair<std::string, std::string> Expected;
  };
  const TCase Cases[] = {
      {"'', 'STORE-12', ' 12 Main St ', ' 555-0100 '", {"198.51.100.23", "12 Main St"}},
      {"'ENT-7', '', '', ' 555-0100 '", {"ENT-7", "555-0100"}},
      {"'ENT-7', '', NULL, NULL", {"ENT-7", ""}},
      {"'', 'STORE-12', '', ''", {"198.51.100.23", ""}},  // the store id found is replaced too
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Row);
    testing_support::RunSql(Dictionary, "DELETE FROM FsData");
    Identity(Case.Row);
    EXPECT_EQ(Load("old", "old"), Case.Expected);
  }
  testing_support::RunSql(Dictionary, "DELETE FROM FsData");
  EXPECT_EQ(Load("old", "old"), (std::pair<std::string, std::string>{"198.51.100.23", ""}));
  EXPECT_TRUE(Log.Entries.empty());
}

TEST_P(IdentityTest, AnUnreachableDatabaseLogsBothStepsAndFallsBackOnThePublicAddress) {
  Echo.Answer(200, "198.51.100.23");
  std::filesystem::remove(Program / "Ads.ini");
  EXPECT_EQ(Load("", "kept"), (std::pair<std::string, std::string>{"198.51.100.23", "kept"}));
  ASSERT_EQ(Log.Entries.size(), 2u);
  EXPECT_EQ(Log.Entries[0].Text.rfind("LoadSettings GetID 1 Error: The alias ZelkWin3DD is not "
                                      "defined in ",
                                      0),
            0u)
      << Log.Entries[0].Text;
  EXPECT_EQ(Log.Entries[1].Text.rfind("LoadSettings GetID 2 Error: ", 0), 0u);
  EXPECT_EQ(Log.Entries[1].EventId, 1u);

  Echo.Answer(500, "");  // and no public address either
  EXPECT_EQ(Load(), (std::pair<std::string, std::string>{"", ""}));
}

TEST_P(IdentityTest, ThePasswordIsReadBeforeEveryConnectAndOnlyForItsUser) {
  Store.DatabasePath();
  EXPECT_EQ(Store.ConnectionParams(storedb::TStoreTables::Dictionary).Password, "0123456789X");
  Store.CloseConnections();
  Program.Write("credentials/store-password", "changed-pass");
  auto& Query = Store.Query("Select 1 x");
  Query.Open();
  EXPECT_EQ(Store.ConnectionParams(storedb::TStoreTables::Dictionary).Password, "changed-pass");

  Store.Query("Select 1 x", storedb::TStoreTables::FreeTables).Open();
  const auto& FreeTables = Store.ConnectionParams(storedb::TStoreTables::FreeTables);
  EXPECT_EQ(FreeTables.UserName, "User1");
  EXPECT_EQ(FreeTables.Password, "");
  Store.CloseConnections();
  EXPECT_FALSE(Query.Active());  // closing a connection closes its queries

  ::chmod((Program / "credentials" / "store-password").c_str(), 0640);
  try {
    Store.DatabasePath();
    FAIL() << "a password others may read was used";
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("store-password"), std::string::npos);
    EXPECT_EQ(std::string(E.what()).find("changed-pass"), std::string::npos);
  }
  std::filesystem::remove(Program / "credentials" / "store-password");
  EXPECT_THROW(Store.DatabasePath(), std::runtime_error);
  EXPECT_FALSE(Store.Connected());
}

INSTANTIATE_TEST_SUITE_P(Transports, IdentityTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor::storedb
