// A stop of the service reaches the store work over both SQLite transports
// (the stand-in, and the SQLite ODBC driver): the statement in flight is
// cancelled, and nothing starts after the stop. The server's case is in
// ServerOdbcTest.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Stop.h"
#include "platform/StoreClient.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"

namespace veltor::platform {
namespace {

using testing_support::TStoreTransport;

// Counts to no end: only an interrupt or a cancel ends it.
constexpr const char* kEndless =
    "Select Count(*) n From (With Recursive r(i) As (Select 1 Union All Select i+1 From r) "
    "Select i From r) a";

class StoreStopTest : public testing::TestWithParam<TStoreTransport> {
 protected:
  StoreStopTest() {
    const auto Dictionary = testing_support::CreateStoreDictionary(Program / "data");
    testing_support::RunSql(Dictionary,
                            "INSERT INTO ModuleList VALUES ('Loyalty', 1), ('Fuel', 0)");
    Program.Write("Ads.ini", "[Databases]\nZelkWin3DD=" +
                                 testing_support::AdsIniPath(GetParam(), Dictionary) + ";D\n");
  }
  ~StoreStopTest() override { ForgetStopRequest(); }

  // A time limit far beyond the stop: a stop not heard fails the test at
  // the limit rather than hanging it.
  std::unique_ptr<IStoreConnection> Connect() {
    auto Server = testing_support::ServerSettings(GetParam());
    Server.StatementTimeout = std::chrono::seconds(30);
    return Client->Connect({"ZelkWin3DD", "User1", "", TTableType::Default, Server});
  }
  std::string Modules() { return Connect()->Open("Select Count(*) From ModuleList")->AsString(0); }

  testing_support::TTempFolder Program{testing_support::StoreFolderBase(GetParam())};
  std::unique_ptr<IStoreClient> Client = CreateStoreClient(Program.Path());
};

// Each way a statement runs, stopped from another thread while it runs:
// once it has run a moment, since nothing here shows it running.
TEST_P(StoreStopTest, AStopEndsTheStatementInFlight) {
  struct TCase {
    const char* Name;
    void (*Run)(IStoreConnection& AStore);
  };
  const TCase Cases[] = {
      {"Open", [](IStoreConnection& A) { A.Open(kEndless); }},
      {"Execute", [](IStoreConnection& A) { A.Execute(kEndless); }},
      {"OpenReadOnly", [](IStoreConnection& A) { A.OpenReadOnly(kEndless); }},
      // The first row comes at once, the next one never.
      {"Next",
       [](IStoreConnection& A) {
         auto Rows = A.Open(
             "With Recursive r(i) As (Select 1 Union All Select i+1 From r) "
             "Select i From r Where i = 1 Or i < 0");
         Rows->Next();
       }},
      // The catch part must not run in place of the statement cut.
      {"Try",
       [](IStoreConnection& A) {
         A.Execute(std::string("Try ") + kEndless +
                   "; Catch All Insert Into ModuleList Values ('Caught', 1); End;");
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto Store = Connect();
    std::chrono::steady_clock::time_point Stopped;
    std::jthread Stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Stopped = std::chrono::steady_clock::now();
      RequestStop();
    });
    EXPECT_THROW(Case.Run(*Store), TServiceStopping);
    Stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - Stopped, std::chrono::seconds(5));
    ForgetStopRequest();
    // The connection serves the next statement.
    EXPECT_EQ(Store->Open("Select Count(*) From ModuleList")->AsString(0), "2");
  }
}

TEST_P(StoreStopTest, AfterAStopNothingStarts) {
  auto Store = Connect();
  auto Rows = Store->Open("Select List From ModuleList Order By List");
  RequestStop();
  const std::vector<TStoreValue> Row = {{TStoreValue::TKind::Text, 0, 0, "New"},
                                        {TStoreValue::TKind::Integer, 1, 0, ""}};
  EXPECT_THROW(Connect(), TServiceStopping);
  EXPECT_THROW(Store->Execute("Insert Into ModuleList Values ('New', 1)"), TServiceStopping);
  EXPECT_THROW(Store->ExecuteMany("Insert Into ModuleList Values (?, ?)", {Row}), TServiceStopping);
  EXPECT_THROW(Store->Open("Select Count(*) From ModuleList"), TServiceStopping);
  EXPECT_THROW(Store->OpenReadOnly("Select Count(*) From ModuleList"), TServiceStopping);
  EXPECT_THROW(Store->Columns("ModuleList"), TServiceStopping);
  EXPECT_THROW(Store->BeginTransaction(), TServiceStopping);
  EXPECT_THROW(Rows->Next(), TServiceStopping);
  Rows.reset();
  ForgetStopRequest();
  EXPECT_EQ(Modules(), "2");
  EXPECT_EQ(Store->Open("Select Count(*) From ModuleList")->AsString(0), "2");
}

INSTANTIATE_TEST_SUITE_P(Transports, StoreStopTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor::platform
