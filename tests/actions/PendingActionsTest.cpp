// Remote actions posted into the store's document, run by whole cycles.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

#include "actions/ActionClaim.h"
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
      {"ExecSQL", "Attach Database 'other-app.db' As x",
       std::string("ExecSQL Action Error: ZelkWin3DD: ") + platform::kPastStoreRefusal, 1},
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
       "ExecSQL Action Error: \"action_value\" holds an object, not a text"},
      {R"({"action": "GetDataValue", "action_value": ["Select 1"]})",
       "GetDataValue Action Error: \"action_value\" holds an array, not a text"},
      {R"({"action": "ExecSQL", "action_value": {"$binary": {"base64": "AA==", "subType": "00"}}})",
       "ExecSQL Action Error: \"action_value\" holds binary data, not a text"},
      {R"({"action": "ExecSQL", "action_value": null})",
       "ExecSQL Action Error: \"action_value\" holds null, not a text"},
      {R"({"action": {"name": "ExecSQL"}, "action_value": "Delete From ModuleList"})",
       "Action Error: \"action\" holds an object, not a text"},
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
      .Save({"ENT-7", "STORE-12", "ExecSQL", Statement, "", actions::TActionRecord::TState::Started,
             "", ""});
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
        Record.Save({"ENT-7", "STORE-12", "ExecSQL", Statement, "",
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

// The record's place holds what no record of the program can be: the
// request that stands is run when nothing marks it as taken, answered as
// interrupted when this install's mark is on it, and the file is replaced
// or dropped.
TEST_P(PendingActionsTest, ARecordThatCannotBeReadNeverBlocksARequest) {
  const auto RecordFile = actions::TActionRecord::FileIn(Install.Path());
  const auto Spoil = [&] {
    std::ofstream(RecordFile) << std::string(actions::TActionRecord::kMaxBytes + 1, 'x');
  };
  Cycle();
  Spoil();
  Cycle();  // no request: the file goes
  EXPECT_FALSE(std::filesystem::exists(RecordFile));
  EXPECT_EQ(Log.WithoutActionRecord().size(), 0u);

  struct TCase {
    bool Marked;  // "action_claim" as a run of this install left it
    const char* List;
    const char* Rows;
    const char* Result;
  };
  for (const TCase& Case : {TCase{false, "Unmarked", "1", ""},
                            TCase{true, "Marked", "0", "ExecSQL Action Error: interrupted"}}) {
    SCOPED_TRACE(Case.List);
    Spoil();
    const std::string Statement =
        std::string("Insert Into ModuleList Values ('") + Case.List + "', 1)";
    const std::string Mark = Case.Marked
                                 ? actions::TActionClaim{"0123abcd", Actions().Install(),
                                                         std::chrono::system_clock::now(),
                                                         actions::PostingOf("ExecSQL", Statement)}
                                       .Text()
                                 : "";
    Post({{"action", "ExecSQL"},
          {"action_value", Statement},
          {"action_claim", Mark},
          {"last_action_result", ""}});
    Cycle();
    EXPECT_EQ(
        StoreText(std::string("Select Count(*) From ModuleList Where List = '") + Case.List + "'"),
        Case.Rows);
    EXPECT_EQ(Field("action"), "");
    EXPECT_EQ(Field("last_action_result"), Case.Result);
    EXPECT_FALSE(std::filesystem::exists(RecordFile));
  }
}

// A result the upload cuts is kept cut in the record too, so that a record
// left standing (here its request is replaced while it runs) stays readable
// and the next request runs.
TEST_P(PendingActionsTest, ALargeResultGoesOutWholeUpToTheBoundAndIsCutMarkedPastIt) {
  const std::size_t Bound = dashboard::TChangeTracker::kMaxValueBytes;
  Post({{"action", "GetDataValue"}, {"action_value", "Select hex(zeroblob(500000))"}});
  Cycle();
  EXPECT_EQ(Field("last_action_result"), std::string(1000000, '0'));

  Post({{"action", "GetDataValue"}, {"action_value", "Select hex(zeroblob(9000000))"}});
  Http.OnGet = [&] {
    Post({{"action", "ExecSQL"}, {"action_value", "Insert Into ModuleList Values ('Next', 1)"}});
    Http.OnGet = nullptr;
  };
  Cycle();
  const auto RecordFile = actions::TActionRecord::FileIn(Install.Path());
  ASSERT_TRUE(std::filesystem::exists(RecordFile));
  // The result as the upload keeps it, and little else.
  EXPECT_LT(std::filesystem::file_size(RecordFile), Bound + 64 * 1024);
  const std::string Result = Field("last_action_result").value_or("");
  EXPECT_EQ(Result.size(), Bound);
  EXPECT_TRUE(Result.ends_with(" [cut: 18000000 bytes in all]")) << Result.substr(Bound - 64);

  Cycle();
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Next'"), "1");
  EXPECT_EQ(Field("action"), "");
  EXPECT_EQ(Log.WithoutActionRecord().size(), 0u);
}

// The record keeps a statement with its password redacted: a new posting
// over the mark left standing that differs only in the password is still
// a new request, and runs.
TEST_P(PendingActionsTest, ANewPostingThatDiffersOnlyInItsPasswordRuns) {
  const std::string Statement = "Insert Into ModuleList Values ('Secret', 1) -- PASSWORD ";
  Post({{"action", "ExecSQL"}, {"action_value", Statement + "'one'"}});
  Http.OnGet = [&] {
    Post({{"action", "ExecSQL"}, {"action_value", Statement + "'two'"}});
    Http.OnGet = nullptr;
  };
  Cycle();
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Secret'"), "1");
  Cycle();
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Secret'"), "2");
  EXPECT_EQ(Field("action"), "");
  for (const auto& Entry : Log.Entries) {
    EXPECT_EQ(Entry.Text.find("'two'"), std::string::npos) << Entry.Text;
  }
}

// A result is cut so that the store's document stays within the
// dashboard's 16 MiB (FerretDB would take a larger one; MongoDB refuses it).
TEST_P(PendingActionsTest, AResultIsCutSoThatTheDocumentFitsTheDashboardsLimit) {
  Post({{"Notes", std::string(13 * 1024 * 1024, 'n')}});
  Post({{"action", "GetDataValue"}, {"action_value", "Select hex(zeroblob(1900000))"}});
  Cycle();
  EXPECT_EQ(Field("action"), "");
  const std::string Result = Field("last_action_result").value_or("");
  EXPECT_TRUE(Result.ends_with(" [cut: 3800000 bytes in all]")) << Result.substr(0, 64);
  dashboard::TCollection Store(Collection("VeltorMain"));
  auto Filter = dashboard::ThwMongo::StoreFilter("ENT-7", "STORE-12");
  dashboard::TCursor Cursor(
      mongoc_collection_find_with_opts(Store.get(), Filter.get(), nullptr, nullptr));
  const bson_t* Document = nullptr;
  ASSERT_TRUE(mongoc_cursor_next(Cursor.get(), &Document));
  EXPECT_LE(Document->len, dashboard::TChangeTracker::kMaxDocumentBytes);
  EXPECT_GT(Result.size(), 2u * 1024 * 1024);  // what room there was, it got
}

// Run B read the request before run A ran it, answered it and cleared it;
// B looks at the record only then, and must not run it a second time.
TEST_P(PendingActionsTest, TwoRunsAtOnceRunARequestOnce) {
  Cycle();
  dashboard::TValueMap Current;
  dashboard::TValueMap Uploaded;
  dashboard::ThwMongo SecondMongo(DashboardSettings);
  SecondMongo.DoConnect("harwick", CollectionName);
  const dashboard::TStoreAddress Address{CollectionName, EnterpriseID, StoreID};
  dashboard::TChangeTracker SecondChanges(Current, Uploaded, SecondMongo, Address, Log);
  actions::TPendingActions Second(SecondMongo, SecondChanges, StoreDatabase, Log, Network, Address,
                                  actions::TActionRecord::FileIn(Install.Path()));

  Post({{"action", "ExecSQL"}, {"action_value", "Insert Into ModuleList Values ('Twice', 1)"}});
  SecondChanges.ReadStoreDocument();
  Cycle();
  Second.CheckForPendingActions();
  SecondChanges.UploadCurrentValues();
  StoreDatabase.CloseConnections();
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Twice'"), "1");
  EXPECT_EQ(Field("action"), "");
  EXPECT_EQ(Log.WithoutActionRecord().size(), 0u);
}

// The clear of a request landed but its reply was lost (or the service
// died as it dropped the record): the record stays. The same text posted
// again later is a new request all the same.
TEST_P(PendingActionsTest, TheSameTextPostedAgainAfterAClearWhoseReplyWasLostRunsAgain) {
  const auto RecordFile = actions::TActionRecord::FileIn(Install.Path());
  const std::string Statement = "Insert Into ModuleList Values ('Again', 1)";
  std::string Kept;
  Http.OnGet = [&] { Kept = testing_support::ReadFileText(RecordFile); };
  Post({{"action", "ExecSQL"}, {"action_value", Statement}});
  Cycle();
  Http.OnGet = nullptr;
  ASSERT_NE(Kept.find("State=done"), std::string::npos) << Kept;
  std::ofstream(RecordFile) << Kept;

  Post({{"action", "ExecSQL"}, {"action_value", Statement}});
  Cycle();
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Again'"), "2");
  EXPECT_EQ(Field("action"), "");
  EXPECT_FALSE(std::filesystem::exists(RecordFile));
}

// A remote action runs under its own time limit; the cycle's statements
// keep theirs.
TEST_P(PendingActionsTest, ARemoteActionHasATimeLimitOfItsOwn) {
  StoreSettings.Server.StatementTimeout = std::chrono::seconds(1);
  StoreSettings.ActionTimeout = std::chrono::seconds(2);
  const std::string Runaway =
      "Select Count(*) n From (With Recursive r(i) As (Select 1 Union All Select i+1 From r) "
      "Select i From r) a";
  Post({{"action", "GetDataValue"}, {"action_value", Runaway}});
  Cycle();
  EXPECT_NE(Field("last_action_result").value_or("").find("time limit of 2 s"), std::string::npos)
      << *Field("last_action_result");
  // On a connection that stays open, the cycle's limit is back once the
  // action's ends.
  StoreDatabase.Dictionary();
  { const auto ActionLimit = StoreDatabase.UseActionTimeLimit(); }
  try {
    StoreText(Runaway);
    FAIL() << "the statement ran to an end";
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("time limit of 1 s"), std::string::npos) << E.what();
  }
  StoreDatabase.CloseConnections();
}

// A run reads the time from the clock the cycle's wiring gives it, never
// the system's: the mark it sets carries the fixture's time.
TEST_P(PendingActionsTest, ARunTakesItsTimeFromTheCyclesClock) {
  const std::chrono::system_clock::time_point Set{std::chrono::seconds(1797206400)};
  Clock = [&] { return Set; };
  Post({{"action", "ExecSQL"}, {"action_value", "Insert Into ModuleList Values ('Timed', 1)"}});
  std::optional<std::string> Mark;
  Http.OnGet = [&] {  // after the run, before the upload clears the request
    Mark = Field("action_claim");
    Http.OnGet = nullptr;
  };
  Cycle();
  ASSERT_TRUE(Mark);
  const auto Claim = actions::TActionClaim::Parse(*Mark);
  ASSERT_TRUE(Claim) << *Mark;
  EXPECT_EQ(Claim->Made, Set);
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Timed'"), "1");
}

// The record holds a posted statement and its result: for the program's
// account alone.
TEST_P(PendingActionsTest, TheRecordAndItsLockAreTheProgramAccountsAlone) {
  const auto RecordFile = actions::TActionRecord::FileIn(Install.Path());
  auto LockFile = RecordFile;
  LockFile += ".lock";
  std::ofstream(RecordFile) << "[Request]\n";
  std::filesystem::permissions(RecordFile, std::filesystem::perms(0644));
  Post({{"action", "ExecSQL"}, {"action_value", "Insert Into ModuleList Values ('Own', 1)"}});
  std::filesystem::perms Mode{};
  Http.OnGet = [&] { Mode = std::filesystem::status(RecordFile).permissions(); };
  Cycle();
  EXPECT_EQ(Mode, std::filesystem::perms(0600));
  EXPECT_EQ(std::filesystem::status(LockFile).permissions(), std::filesystem::perms(0600));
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

// The store's own log answers what the dashboard ran here and when: an
// entry as each action starts (its kind and the start of its text) and
// one as it ends (its outcome and how long it took).
TEST_P(PendingActionsTest, EachActionIsRecordedInTheEventLogAsItStartsAndEnds) {
  struct TCase {
    std::string Action;
    std::string Value;
    std::string Started;  // the start entry's text after "started: "
    std::string Ended;    // the end entry's text after its duration
    platform::TEventType EndType;
  };
  const std::string Long = "Insert Into ModuleList Values ('" + std::string(300, 'x') + "', 1)";
  const TCase Cases[] = {
      {"ExecSQL", "Insert Into ModuleList Values ('Logged', 1)",
       "Insert Into ModuleList Values ('Logged', 1)", "done", platform::TEventType::Information},
      {"GetDataValue", "Select List\nFrom ModuleList", "Select List From ModuleList", "done",
       platform::TEventType::Information},
      {"ExecSQL", Long, Long.substr(0, 200) + "... (" + std::to_string(Long.size()) + " bytes)",
       "done", platform::TEventType::Information},
      {"ExecSQL", "Delete From NoSuchTable", "Delete From NoSuchTable",
       "failed: ExecSQL Action Error: " +
           testing_support::StatementError(GetParam(), "ZelkWin3DD", "no such table: NoSuchTable"),
       platform::TEventType::Warning},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Value);
    Log.Entries.clear();
    Post({{"action", Case.Action}, {"action_value", Case.Value}});
    Cycle();
    std::vector<fakes::TLogEntry> Record;
    for (const auto& Entry : Log.Entries) {
      if (Entry.EventId == 2) Record.push_back(Entry);
    }
    ASSERT_EQ(Record.size(), 2u);
    EXPECT_EQ(Record[0].Type, platform::TEventType::Information);
    EXPECT_EQ(Record[0].Text, "Remote action " + Case.Action + " started: " + Case.Started);
    EXPECT_EQ(Record[1].Type, Case.EndType);
    EXPECT_TRUE(Record[1].Text.starts_with("Remote action " + Case.Action + " ended after "))
        << Record[1].Text;
    EXPECT_TRUE(Record[1].Text.ends_with(" s: " + Case.Ended)) << Record[1].Text;
  }
}

// The store's log and the action record keep no password that a request
// carries: the literal after PASSWORD, IDENTIFIED BY or PWD= is redacted
// in their entries, and in a failure's answer, which both hold (an error
// may quote the statement). A failure's entry is cut as the request's
// text is; the dashboard's answer stays whole.
TEST_P(PendingActionsTest, APasswordOfARequestStaysOutOfTheLogAndTheRecord) {
  struct TCase {
    std::string Value;
    std::string Started;     // the start entry's text after "started: "
    std::string Answer;      // "last_action_result"
    std::string ErrorEntry;  // the entry with event id 0
  };
  const auto Failure = [&](const std::string& AMessage) {
    return "ExecSQL Action Error: " +
           testing_support::StatementError(GetParam(), "ZelkWin3DD", AMessage);
  };
  const auto Cut = [](const std::string& AText) {
    return AText.substr(0, 200) + "... (" + std::to_string(AText.size()) + " bytes)";
  };
  const std::string Syntax = Failure("near \"USER\": syntax error");
  const std::string Quoted = Failure("no such table: PWD=*****");
  const std::string Long = Failure("no such table: " + std::string(300, 'x'));
  const TCase Cases[] = {
      {"CREATE USER posadmin PASSWORD 'Head-Secret-1'", "CREATE USER posadmin PASSWORD *****",
       Syntax, Syntax},
      {"Delete From [PWD=Head-Secret-2]", "Delete From [PWD=*****", Quoted, Quoted},
      {"Delete From " + std::string(300, 'x'), Cut("Delete From " + std::string(300, 'x')), Long,
       Cut(Long)},
  };
  const auto RecordFile = actions::TActionRecord::FileIn(Install.Path());
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Value);
    Log.Entries.clear();
    std::string Record;
    // The record as it stands after the run, before the answer goes.
    Http.OnGet = [&] { Record = testing_support::ReadFileText(RecordFile); };
    Post({{"action", "ExecSQL"}, {"action_value", Case.Value}});
    Cycle();
    Http.OnGet = nullptr;
    EXPECT_EQ(Field("last_action_result"), Case.Answer);
    EXPECT_NE(Record.find("State=done"), std::string::npos) << Record;
    EXPECT_EQ(Record.find("Head-Secret"), std::string::npos) << Record;
    std::vector<std::string> Texts;
    for (const auto& Entry : Log.Entries) {
      EXPECT_EQ(Entry.Text.find("Head-Secret"), std::string::npos) << Entry.Text;
      Texts.push_back(Entry.Text);
    }
    ASSERT_EQ(Texts.size(), 3u);
    EXPECT_EQ(Texts[0], "Remote action ExecSQL started: " + Case.Started);
    EXPECT_EQ(Texts[1], Case.ErrorEntry);
    EXPECT_TRUE(Texts[2].ends_with(" s: failed: " + Case.ErrorEntry)) << Texts[2];
  }
}

// The store decides which kinds it runs ([Actions] Allowed): another kind
// is answered as refused and cleared, and never touches the store.
TEST_P(PendingActionsTest, AKindTheStoreDoesNotAllowIsAnsweredRefusedAndNeverRuns) {
  struct TCase {
    std::optional<std::string> Allowed;  // none: the key is absent
    bool ExecSqlRuns;
    bool GetDataValueRuns;
    std::string InForce;
  };
  const TCase Cases[] = {
      {std::nullopt, true, true, "all (UpdateWicAPL, ExecSQL, GetDataValue)"},
      {"", false, false, "none"},
      {"GetDataValue", false, true, "GetDataValue"},
      {" getdatavalue , EXECSQL,", true, true, "GetDataValue, ExecSQL"},
      {"Reboot", false, false, "none"},
  };
  int Inserted = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Allowed.value_or("(absent)"));
    const auto Policy = actions::TActionPolicy::FromSetting(Case.Allowed);
    EXPECT_EQ(Policy.Text(), Case.InForce);
    Actions().UsePolicy(Policy);
    for (const auto& [Kind, Value, Runs] :
         {std::tuple{"ExecSQL", "Insert Into ModuleList Values ('Allowed', 1)", Case.ExecSqlRuns},
          std::tuple{"GetDataValue", "Select Count(*) From ModuleList", Case.GetDataValueRuns}}) {
      SCOPED_TRACE(Kind);
      Log.Entries.clear();
      Post({{"action", Kind}, {"action_value", Value}});
      Cycle();
      EXPECT_EQ(Field("action"), "");
      EXPECT_EQ(Field("action_value"), "");
      EXPECT_EQ(Field("last_action"), Kind);
      const std::string Refusal = std::string(Kind) + " Action Error: this store does not allow " +
                                  Kind + " (it allows " + Case.InForce + ")";
      if (Runs) {
        if (std::string_view(Kind) == "ExecSQL") ++Inserted;
        EXPECT_NE(Field("last_action_result"), Refusal);
      } else {
        EXPECT_EQ(Field("last_action_result"), Refusal);
        ASSERT_EQ(Log.Entries.size(), 1u);
        EXPECT_EQ(Log.Entries[0].Type, platform::TEventType::Warning);
        EXPECT_EQ(Log.Entries[0].Text,
                  "Remote action " + std::string(Kind) + " refused: " + Refusal);
      }
      EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Allowed'"),
                std::to_string(Inserted));
    }
  }
}

// A store that allows GetDataValue but not ExecSQL lets the dashboard only
// read: a GetDataValue that would write is refused before it changes
// anything. Where ExecSQL is allowed, GetDataValue runs as it always has.
TEST_P(PendingActionsTest, GetDataValueOnlyReadsWhereExecSqlIsNotAllowed) {
  StoreText("Select Count(*) From ModuleList");
  Post({{"action", "ExecSQL"}, {"action_value", "Insert Into ModuleList Values ('Kept', 1)"}});
  Cycle();
  const std::string Refusal =
      "GetDataValue Action Error: ZelkWin3DD: the statement would change the store database, and "
      "this store lets GetDataValue only read (ExecSQL is not allowed)";
  for (const auto& [Allowed, Result, Rows] :
       {std::tuple{"GetDataValue", Refusal, "1"},
        std::tuple{"GetDataValue, ExecSQL",
                   std::string("GetDataValue Action Error: ZelkWin3DD: the statement gives no "
                               "result set"),
                   "0"}}) {
    SCOPED_TRACE(Allowed);
    Actions().UsePolicy(actions::TActionPolicy::FromSetting(std::string(Allowed)));
    Post({{"action", "GetDataValue"}, {"action_value", "Delete From ModuleList"}});
    Cycle();
    EXPECT_EQ(Field("action"), "");
    EXPECT_EQ(Field("last_action_result"), Result);
    EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Kept'"), Rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, PendingActionsTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor
