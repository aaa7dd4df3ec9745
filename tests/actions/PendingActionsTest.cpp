// Remote actions posted into the store's document, run by whole cycles.
#include <gtest/gtest.h>

#include <optional>

#include "host/DashboardServiceFixture.h"
#include "platform/Text.h"

namespace veltor {
namespace {

class PendingActionsTest : public DashboardServiceFixture,
                           public testing::WithParamInterface<testing_support::TStoreTransport> {
 protected:
  PendingActionsTest() { UseTransport(GetParam()); }

  std::string StoreText(const std::string& ASql) {
    Service().StoreDatabase.qryHelper.Close();
    Service().StoreDatabase.qryHelper.SQL = ASql;
    Service().StoreDatabase.qryHelper.Open();
    const std::string Text = Service().StoreDatabase.qryHelper.AsString(0);
    Service().StoreDatabase.CloseConnections();
    return Text;
  }
};

TEST_P(PendingActionsTest, WithoutARequestTheFieldsAreCreatedAndNothingRuns) {
  Cycle();
  for (const char* Name :
       {"action", "action_value", "last_action", "last_action_timestamp", "last_action_result"}) {
    EXPECT_EQ(Field(Name), "") << Name;
  }
  Post({{"action", "ExecSQL"}});  // no argument: the request waits for one
  Cycle();
  EXPECT_EQ(Field("action"), "ExecSQL");
  EXPECT_EQ(Field("last_action"), "");
  EXPECT_EQ(Service().CurrentValues.count("last_action"), 0u);
}

TEST_P(PendingActionsTest, EachActionRunsOnceAndIsAnswered) {
  struct TCase {
    const char* Action;
    const char* Value;
    std::optional<std::string> Result;  // none: "last_action_result" keeps its text
    std::uint32_t Logged;               // entries with event id 0
  };
  const TCase Cases[] = {
      {"execsql", "Insert Into ModuleList Values ('Remote', 1)", std::nullopt, 0},
      {" ExecSQL", "Delete From ModuleList", "Action not Supported", 0},
      {"ExecSQL", "Delete From NoSuchTable",
       "ExecSQL Action Error: " +
           testing_support::StatementError(GetParam(), "ZelkWin3DD", "no such table: NoSuchTable"),
       1},
      {"GetDataValue", "Select List, 7 From ModuleList", "Remote", 0},
      {"GetDataValue", "Select List From ModuleList Where List = 'none'", std::nullopt, 0},
      {"GETDATAVALUE", "Update ModuleList Set Action = 0",
       "GetDataValue Action Error: ZelkWin3DD: the statement gives no result set", 1},
      {"Reboot", "now", "Action not Supported", 0},
  };
  std::string LastResult;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Action) + " " + Case.Value);
    Log.Entries.clear();
    Post({{"action", Case.Action}, {"action_value", Case.Value}});
    Cycle();
    EXPECT_EQ(Field("action"), "");
    EXPECT_EQ(Field("action_value"), "");
    EXPECT_EQ(Field("last_action"), Trim(Case.Action));
    EXPECT_FALSE(Field("last_action_timestamp").value_or("").empty());
    if (Case.Result) LastResult = *Case.Result;
    EXPECT_EQ(Field("last_action_result"), LastResult);
    std::uint32_t Logged = 0;
    for (const auto& Entry : Log.Entries) {
      if (Entry.EventId == 0) {
        ++Logged;
        EXPECT_EQ(Entry.Text, Case.Result);
      }
    }
    EXPECT_EQ(Logged, Case.Logged);
    Cycle();  // answered once: nothing runs again
    EXPECT_EQ(Service().CurrentValues.count("last_action"), 0u);
  }
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where Action"), "0");
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Remote'"), "1");
}

// The dashboard may post a request value that is not a text; once run, the
// request is cleared all the same, and does not run again every cycle.
TEST_P(PendingActionsTest, ARequestValueOfAnyTypeIsClearedOnceItHasRun) {
  for (const char* Json : {R"({"action": "Reboot", "action_value": true})",
                           R"({"action": "Reboot", "action_value": 2.5})",
                           R"({"action": "ExecSQL", "action_value": {"$numberLong": "1"}})"}) {
    SCOPED_TRACE(Json);
    bson_error_t Error;
    dashboard::TBson Fields(bson_new_from_json(reinterpret_cast<const uint8_t*>(Json), -1, &Error));
    ASSERT_TRUE(Fields) << Error.message;
    Post(*Fields);
    Cycle();
    EXPECT_EQ(Field("action"), "");
    EXPECT_EQ(Field("action_value"), "");
    Cycle();
    EXPECT_EQ(Service().CurrentValues.count("last_action"), 0u);
  }
}

TEST_P(PendingActionsTest, ARequestPostedWhileAnActionRunsIsKeptForTheNextCycle) {
  const std::string First = "Insert Into ModuleList Values ('First', 1)";
  const std::string Second = "Insert Into ModuleList Values ('Second', 1)";
  Post({{"action", "ExecSQL"}, {"action_value", First}});
  // The dashboard posts the next request while the cycle gathers its values.
  Http.OnGet = [&] {
    Post({{"action", "ExecSQL"}, {"action_value", Second}});
    Http.OnGet = nullptr;
  };
  Cycle();
  EXPECT_EQ(Field("action"), "ExecSQL");
  EXPECT_EQ(Field("action_value"), Second);
  EXPECT_EQ(Field("last_action"), "ExecSQL");
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Second'"), "0");

  Cycle();
  EXPECT_EQ(Field("action_value"), "");
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List In ('First', 'Second')"), "2");
}

TEST_P(PendingActionsTest, AnUploadThatFailsBeforeTheClearRunsTheActionAgain) {
  Post({{"action", "ExecSQL"}, {"action_value", "Insert Into ModuleList Values ('Again', 1)"}});
  // The dashboard goes away after the action ran, before the upload.
  Http.OnGet = [&] { Server.Stop(); };
  Cycle();
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Again'"), "1");
  Http.OnGet = nullptr;
  Server.Start();
  Cycle();  // the connection comes back; the request was not cleared and runs again
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Again'"), "2");
  EXPECT_EQ(Field("action"), "");
}

INSTANTIATE_TEST_SUITE_P(Transports, PendingActionsTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor
