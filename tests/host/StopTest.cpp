// A stop of the service (SIGTERM, as systemd sends it) never outlasts what
// a service manager allows: the running store statement or remote action
// is cut and the process ends within 15 s; an action cut so is answered as
// interrupted at the next start, and never run again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "dashboard/hwMongo.h"
#include "platform/Credentials.h"
#include "platform/StoreClient.h"
#include "support/BinaryInstall.h"
#include "support/ChildProcess.h"
#include "support/FerretDb.h"
#include "support/Postgres.h"
#include "support/SilentServer.h"
#include "support/StoreDocument.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;
using testing_support::TChildProcess;
using testing_support::TStoreTransport;

// What a service manager allows a stopping service, with room to spare.
constexpr auto kStopLimit = 15s;

class StopTest : public testing::Test {
 protected:
  // The install that AOptions describe, on this dashboard, with the root
  // for its upgrade folder and a service that starts its first cycle at once.
  explicit StopTest(testing_support::TBinaryInstallOptions AOptions = {})
      : Install(Temp.Path(), StartingAtOnce(std::move(AOptions))) {
    Dashboard.DoConnect("harwick", "VeltorMain");
  }
  testing_support::TBinaryInstallOptions StartingAtOnce(
      testing_support::TBinaryInstallOptions AOptions) const {
    AOptions.Settings.Uri = Server.Uri();
    AOptions.Settings.ZelkUpgradePath = Temp.Path().string();
    AOptions.Settings.More = "[Options]\nStartSpreadSeconds=0\n" + AOptions.Settings.More;
    return AOptions;
  }

  void Post(const std::string& AAction, const std::string& AValue) {
    Dashboard.MyValueSetGet("VeltorMain", "ENT-7", "STORE-12", "action", AAction);
    Dashboard.MyValueSetGet("VeltorMain", "ENT-7", "STORE-12", "action_value", AValue);
  }

  std::unique_ptr<TChildProcess> Start(const std::vector<std::string>& AArguments = {}) {
    return std::make_unique<TChildProcess>(Install.Program(), AArguments, Temp.Path(),
                                           Install.Environment());
  }
  // Waits (polling, with a bound) until the action has started.
  void WaitForTheAction(TChildProcess& AService) {
    const auto Deadline = std::chrono::steady_clock::now() + 30s;
    while (Install.Read("PendingAction.ini").find("State=started") == std::string::npos &&
           std::chrono::steady_clock::now() < Deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(Install.Read("PendingAction.ini").find("State=started"), std::string::npos)
        << AService.Stderr();
  }
  // SIGTERM, and how long the process took to end; it ends with 0.
  std::chrono::steady_clock::duration Stop(TChildProcess& AService) {
    const auto Start = std::chrono::steady_clock::now();
    AService.Signal(SIGTERM);
    EXPECT_EQ(AService.Wait(60s), 0) << AService.Stderr();
    const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
    std::printf("[ stop     ] the process ended %.1f s after SIGTERM\n", Took.count());
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(Took);
  }
  // The next run answers the cut action as interrupted, and does not run it.
  void ExpectAnsweredInterrupted(const char* AKind) {
    auto Again = Start({"/once"});
    Again->Wait(60s);
    const auto Document = testing_support::StoreDocument(Server.Port(), "ENT-7", "STORE-12");
    EXPECT_EQ(Document.at("last_action_result"), std::string(AKind) + " Action Error: interrupted")
        << Again->Stderr();
    EXPECT_EQ(Document.at("action"), "");
  }

  testing_support::TTempFolder Temp;
  testing_support::TFerretDb Server;
  testing_support::TBinaryInstall Install;  // after Temp and Server, which it names
  dashboard::TDashboardSettings DashboardSettings{Server.Uri(), Install.Credentials(),
                                                  Temp / "x.ini"};
  dashboard::ThwMongo Dashboard{DashboardSettings};
};

// A dashboard that takes the connection and never answers: the wait on it
// cannot be cancelled, so the process ends on its own after the grace, and
// says so.
TEST_F(StopTest, AStopWhileTheDashboardDoesNotAnswerEndsWithinTheLimit) {
  testing_support::TSilentServer Silent;
  auto Settings = Install.Settings();
  Settings.Uri = "mongodb://veltor@127.0.0.1:" + std::to_string(Silent.Port()) + "/harwick";
  Install.WriteSettings(Settings);
  auto Service = Start();
  const auto Deadline = std::chrono::steady_clock::now() + 30s;
  while (Silent.Connections() == 0 && std::chrono::steady_clock::now() < Deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(Silent.Connections(), 0) << Service->Stderr();
  EXPECT_LT(Stop(*Service), kStopLimit);
}

class StopSqliteTest : public StopTest, public testing::WithParamInterface<TStoreTransport> {
 protected:
  StopSqliteTest() : StopTest({.Settings = {.Transport = GetParam()}}) {}
};

// An action that would run for ever (a one-hour limit), and one whose insert
// waits on another writer that holds the store database, are cut by the
// stop.
TEST_P(StopSqliteTest, AStopCutsALongActionWithinTheLimit) {
  const auto& Dictionary = Install.Dictionary();
  for (const bool Locked : {false, true}) {
    SCOPED_TRACE(Locked ? "a locked store" : "a long statement");
    std::filesystem::remove(Install / "PendingAction.ini");
    Post("ExecSQL", Locked ? "Insert Into ModuleList Values ('Long', 1)"
                           : "Insert Into ModuleList Select 'Long', Count(*) From (With Recursive "
                             "r(i) As (Select 1 Union All Select i+1 From r) Select i From r)");
    sqlite3* Holder = nullptr;
    ASSERT_EQ(sqlite3_open(Dictionary.c_str(), &Holder), SQLITE_OK);
    // Another writer: readers go on, the action's insert waits.
    if (Locked) {
      ASSERT_EQ(sqlite3_exec(Holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), 0);
    }
    auto Service = Start();
    WaitForTheAction(*Service);
    EXPECT_LT(Stop(*Service), kStopLimit);
    sqlite3_exec(Holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(Holder);
    ExpectAnsweredInterrupted("ExecSQL");
    EXPECT_EQ(testing_support::CountRows(Dictionary,
                                         "SELECT count(*) FROM ModuleList WHERE List = 'Long'"),
              0);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, StopSqliteTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

// A server through ODBC: the identity lookup waits on a table another
// session has locked (each statement would wait out its 60-s limit), and an
// action that sleeps on the server.
class StopServerTest : public StopTest {
 protected:
  StopServerTest() : StopTest({.StoreOnServer = true}) {
    platform::WriteCredential(Install.Credentials(), "store-password",
                              testing_support::TPostgres::kPassword);
    Template = Postgres.Template();
    Template.replace(Template.find("{User}"), 6, testing_support::TPostgres::kUser);
    auto Settings = Install.Settings();
    Settings.More += "[StoreDatabase]\nDictionaryConnection=" + Template + "\n";
    Install.WriteSettings(Settings);
    Holder = Connect();
    Holder->Execute(
        "Create Table FsData (EnterpriseID varchar(20), StoreID varchar(20), Address "
        "varchar(40), Tel varchar(20)); Insert Into FsData Values ('ENT-7', 'STORE-12', '', '')");
  }
  std::unique_ptr<platform::IStoreConnection> Connect() {
    platform::TStoreServerSettings Settings;
    Settings.DictionaryConnection = Postgres.Template();
    return Client->Connect({"ZelkWin3DD", testing_support::TPostgres::kUser,
                            testing_support::TPostgres::kPassword, platform::TTableType::Default,
                            Settings});
  }
  // Waits until a session of the server waits: on a lock, or in pg_sleep.
  void WaitForTheServer(TChildProcess& AService, const std::string& AWait) {
    const auto Deadline = std::chrono::steady_clock::now() + 30s;
    auto Watcher = Connect();
    for (;;) {
      auto Waiting =
          Watcher->Open("Select Count(*) From pg_stat_activity Where wait_event = '" + AWait + "'");
      if (Waiting->AsString(0) != "0") return;
      ASSERT_LT(std::chrono::steady_clock::now(), Deadline) << AService.Stderr();
      std::this_thread::sleep_for(50ms);
    }
  }

  testing_support::TPostgres Postgres;
  std::unique_ptr<platform::IStoreClient> Client = platform::CreateStoreClient(Install.Folder());
  std::string Template;
  std::unique_ptr<platform::IStoreConnection> Holder;
};

TEST_F(StopServerTest, AStopCutsAStatementThatWaitsOnALockedTable) {
  Holder->BeginTransaction();
  Holder->Execute("Lock Table FsData In Access Exclusive Mode");
  auto Service = Start();
  WaitForTheServer(*Service, "relation");
  EXPECT_LT(Stop(*Service), kStopLimit);
  Holder->Rollback();
}

TEST_F(StopServerTest, AStopCutsAnActionThatRunsOnTheServer) {
  Post("ExecSQL", "Select pg_sleep(600)");
  auto Service = Start();
  WaitForTheServer(*Service, "PgSleep");
  EXPECT_LT(Stop(*Service), kStopLimit);
  ExpectAnsweredInterrupted("ExecSQL");
}

}  // namespace
}  // namespace veltor
