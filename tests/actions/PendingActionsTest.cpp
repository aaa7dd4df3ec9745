// Remote actions posted into the store's document, run by whole cycles.
#include <gtest/gtest.h>

#include <optional>

#include "actions/ActionRecord.h"
#include "platform/Text.h"
#include "support/CycleFixture.h"
#include "support/StoreDocument.h"

namespace veltor {
namespace {

class PendingActionsTest : public testing_support::CycleFixture,
                           public testing::WithParamInterface<testing_support::TStoreTransport> {
 protected:
  PendingActionsTest() { UseTransport(GetParam()); }

  std::string StoreText(const std::string& ASql) {
    StoreDatabase.qryHelper.Close();
    StoreDatabase.qryHelper.SQL = ASql;
    StoreDatabase.qryHelper.Open();
    const std::string Text = StoreDatabase.qryHelper.AsString(0);
    StoreDatabase.CloseConnections();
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
  EXPECT_EQ(CurrentValues.count("last_action"), 0u);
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
    EXPECT_EQ(CurrentValues.count("last_action"), 0u);
  }
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where Action"), "0");
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Remote'"), "1");
}

// A request field that is not a text is never run: it is answered with
// an error that names its type, and cleared.
TEST_P(PendingActionsTest, ARequestFieldThatIsNotTextIsAnsweredWithItsTypeAndCleared) {
  const std::vector<std::pair<const char*, const char*>> Cases = {
      {R"({"action": "Reboot", "action_value": true})",
       "Action Error: \"action_value\" holds a boolean, not a text"},
      {R"({"action": "ExecSQL", "action_value": 2.5})",
       "ExecSQL Action Error: \"action_value\" holds a number, not a text"},
      {R"({"action": "ExecSQL", "action_value": {"sql": "Delete From ModuleList"}})",
       "ExecSQL Action Error: \"action_value\" holds a object, not a text"},
      {R"({"action": "GetDataValue", "action_value": ["Select 1"]})",
       "GetDataValue Action Error: \"action_value\" holds a array, not a text"},
      {R"({"action": "ExecSQL", "action_value": {"$binary": {"base64": "AA==", "subType": "00"}}})",
       "ExecSQL Action Error: \"action_value\" holds a binary data, not a text"},
      {R"({"action": "ExecSQL", "action_value": null})",
       "ExecSQL Action Error: \"action_value\" holds null, not a text"},
      {R"({"action": {"name": "ExecSQL"}, "action_value": "Delete From ModuleList"})",
       "Action Error: \"action\" holds a object, not a text"},
  };
  for (const auto& [Json, Result] : Cases) {
    SCOPED_TRACE(Json);
    Log.Entries.clear();
    bson_error_t Error;
    dashboard::TBson Fields(bson_new_from_json(reinterpret_cast<const uint8_t*>(Json), -1, &Error));
    ASSERT_TRUE(Fields) << Error.message;
    Post(*Fields);
    Cycle();
    EXPECT_EQ(Field("action"), "");
    EXPECT_EQ(Field("action_value"), "");
    EXPECT_EQ(Field("last_action_result"), Result);
    ASSERT_EQ(Log.Entries.size(), 1u);
    EXPECT_EQ(Log.Entries[0].EventId, 0u);
    Cycle();
    EXPECT_EQ(CurrentValues.count("last_action"), 0u);
  }
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList"), "0");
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

TEST_P(PendingActionsTest, AnActionRunsOnceWhenItsAnswerCannotBeSentAndIsAnsweredLater) {
  Post({{"action", "ExecSQL"}, {"action_value", "Insert Into ModuleList Values ('Once', 1)"}});
  // The dashboard goes away after the action ran, before the upload.
  Http.OnGet = [&] { Server.Stop(); };
  Cycle();
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Once'"), "1");
  Http.OnGet = nullptr;
  Server.Start();
  Cycle();  // the connection comes back: the outcome is sent, the statement not run again
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Once'"), "1");
  EXPECT_EQ(Field("action"), "");
  EXPECT_EQ(Field("last_action"), "ExecSQL");
  EXPECT_FALSE(std::filesystem::exists(actions::TActionRecord::FileIn(Install.Path())));

  // The same text posted again later is a new request, and runs.
  Post({{"action", "ExecSQL"}, {"action_value", "Insert Into ModuleList Values ('Once', 1)"}});
  Cycle();
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Once'"), "2");
}

TEST_P(PendingActionsTest, ARequestTheServiceDiedInsideIsAnsweredInterruptedNotRunAgain) {
  const std::string Statement = "Insert Into ModuleList Values ('Crashed', 1)";
  Post({{"action", "ExecSQL"}, {"action_value", Statement}});
  actions::TActionRecord(actions::TActionRecord::FileIn(Install.Path()))
      .Save({"ENT-7", "STORE-12", "ExecSQL", Statement, actions::TActionRecord::TState::Started, "",
             ""});
  Cycle();
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Crashed'"), "0");
  EXPECT_EQ(Field("last_action_result"), "ExecSQL Action Error: interrupted");
  EXPECT_EQ(Field("action"), "");
  ASSERT_EQ(Log.Entries.size(), 1u);
  EXPECT_EQ(Log.Entries[0].EventId, 0u);
}

TEST_P(PendingActionsTest, ARequestAnotherProcessIsRunningWaitsForIt) {
  const std::string Statement = "Insert Into ModuleList Values ('Busy', 1)";
  Post({{"action", "ExecSQL"}, {"action_value", Statement}});
  const actions::TActionRecord Record(actions::TActionRecord::FileIn(Install.Path()));
  {
    auto Lock = Record.TryLock();  // another process: first before it starts, then inside it
    ASSERT_TRUE(Lock);
    for (bool Started : {false, true}) {
      SCOPED_TRACE(Started);
      if (Started) {
        Record.Save({"ENT-7", "STORE-12", "ExecSQL", Statement,
                     actions::TActionRecord::TState::Started, "", ""});
      }
      Cycle();
      EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Busy'"), "0");
      EXPECT_EQ(Field("action"), "ExecSQL");
      EXPECT_EQ(Field("last_action_result"), "");
    }
    Record.Drop();
  }
  Cycle();
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Busy'"), "1");
  EXPECT_EQ(Field("action"), "");
}

TEST_P(PendingActionsTest, ADocumentTheDashboardLostIsFilledAgainAtTheNextCycle) {
  Cycle();
  const auto Filled = testing_support::StoreDocument(Server.Port(), "ENT-7", "STORE-12");
  dashboard::TCollection Store(Collection("VeltorMain"));
  ASSERT_TRUE(mongoc_collection_delete_many(Store.get(), dashboard::TLocalBson().Get(), nullptr,
                                            nullptr, nullptr));
  Cycle();
  const auto Again = testing_support::StoreDocument(Server.Port(), "ENT-7", "STORE-12");
  for (const auto& [Name, Value] : Filled) {
    if (Name == "_id" || Name == "Checked" || Name == "Modified" || Name == "last_action_timestamp")
      continue;
    EXPECT_EQ(Again.count(Name), 1u) << Name;
  }
  EXPECT_EQ(Again.at("db_ver"), "12.3");
}

INSTANTIATE_TEST_SUITE_P(Transports, PendingActionsTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor
