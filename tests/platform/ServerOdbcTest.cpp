// The ODBC client against a database server that is not SQLite: statements
// go to the server as written, types come from the server's driver, and a
// login can be refused. The server is PostgreSQL with its ODBC driver
// psqlODBC, the nearest real server this machine can run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Stop.h"
#include "platform/StoreClient.h"
#include "support/Postgres.h"
#include "support/TempFolder.h"

namespace veltor::storedb {
namespace {

using platform::TStoreValue;
using TKind = platform::TStoreValue::TKind;

// Ends a test's stop request however the test ends.
struct TForgetStop {
  ~TForgetStop() { platform::ForgetStopRequest(); }
};

class ServerOdbcTest : public testing::Test {
 protected:
  ServerOdbcTest() {
    Program.Write("Ads.ini",
                  "[Databases]\nZelkWin3DD=" + (Program / "Data/ZelkWin3DD.add").string() + ";D\n");
  }

  std::unique_ptr<platform::IStoreConnection> Connect(
      const std::string& APassword = testing_support::TPostgres::kPassword,
      std::chrono::seconds AStatementTimeout = std::chrono::seconds(60),
      platform::TCodePage ACodePage = {}) {
    platform::TStoreServerSettings Server;
    Server.DictionaryConnection = Postgres.Template();
    Server.StatementTimeout = AStatementTimeout;
    Server.CodePage = ACodePage;
    return Client->Connect({"ZelkWin3DD", testing_support::TPostgres::kUser, APassword,
                            platform::TTableType::Default, Server});
  }

  static std::vector<std::string> Row(platform::IStoreResult& AResult) {
    std::vector<std::string> Texts;
    for (std::size_t I = 0; I < AResult.FieldCount(); ++I) Texts.push_back(AResult.AsString(I));
    return Texts;
  }

  testing_support::TPostgres Postgres;
  testing_support::TTempFolder Program;
  std::unique_ptr<platform::IStoreClient> Client = platform::CreateStoreClient(Program.Path());
};

TEST_F(ServerOdbcTest, StatementsRunAsWrittenAndTypesReadAsTheSeamPromises) {
  auto Store = Connect();
  Store->Execute(
      "Create Table Kinds (Id integer, Flag boolean, Day date, Moment timestamp, Amount "
      "numeric(10,2), Ratio float8, Name text); "
      "Insert Into Kinds Values (1, true, '2026-11-02', '2026-11-02 06:30:00', 12.50, 2.5, "
      "'Zoë Café');");
  Store->ExecuteMany("Insert Into Kinds Values (?, ?, ?, ?, ?, ?, ?)",
                     {{{TKind::Integer, 2, 0, ""},
                       {TKind::Integer, 0, 0, ""},
                       {},
                       {},
                       {TKind::Real, 0, 0.25, ""},
                       {TKind::Real, 0, -1e20, ""},
                       {TKind::Text, 0, 0, "ä;'\"}"}},
                      {{TKind::Integer, 3, 0, ""}, {}, {}, {}, {}, {}, {}}});
  auto Result =
      Store->Open("Select Flag, Day, Moment, Amount, Ratio, Name, Id From Kinds Order By Id");
  EXPECT_EQ(Row(*Result), (std::vector<std::string>{"True", "2026-11-02", "2026-11-02 06:30:00",
                                                    "12.5", "2.5", "Zoë Café", "1"}));
  Result->Next();
  EXPECT_EQ(Row(*Result),
            (std::vector<std::string>{"False", "", "", "0.25", "-1e+20", "ä;'\"}", "2"}));
  Result->Next();
  EXPECT_EQ(Row(*Result), (std::vector<std::string>{"", "", "", "", "", "", "3"}));
  Result->Next();
  EXPECT_TRUE(Result->Eof());

  // A script's result is its last result set.
  auto Last = Store->Open("Select 1 AS First; Select Count(*) AS Rows From Kinds;");
  EXPECT_EQ(Last->FieldName(0), "rows");
  EXPECT_EQ(Last->AsString(0), "3");
  const auto Columns = Store->Columns("kinds");
  ASSERT_EQ(Columns.size(), 7u);
  EXPECT_EQ(Columns[1], (std::pair<std::string, std::string>{"flag", "bool"}));
}

// A fixed-width column is padded by the server; its values read as the
// stand-in gives them, so a blank id is an empty one. A variable-width
// text keeps its blanks.
TEST_F(ServerOdbcTest, FixedWidthTextsReadWithoutTheirPadding) {
  auto Store = Connect();
  Store->Execute(
      "Create Table Ids (Enterprise char(20), Store char(20), Note varchar(20), Code char(4)); "
      "Insert Into Ids Values ('ENT-PG', '', 'kept  ', ' x');");
  auto Result = Store->Open("Select Enterprise, Store, Note, Code From Ids");
  EXPECT_EQ(Row(*Result), (std::vector<std::string>{"ENT-PG", "", "kept  ", " x"}));
}

TEST_F(ServerOdbcTest, ARollbackAndATimeLimitWorkOnTheServer) {
  auto Store = Connect(testing_support::TPostgres::kPassword, std::chrono::seconds(1));
  Store->Execute("Create Table T (X integer); Insert Into T Values (1);");
  Store->BeginTransaction();
  Store->Execute("Delete From T");
  Store->Rollback();
  EXPECT_EQ(Store->Open("Select Count(*) From T")->AsString(0), "1");
  // A script whose first statement touches no row still gives its later results.
  EXPECT_EQ(Store->Open("Update T Set X = 2 Where X = 99; Select 42 AS Answer;")->AsString(0),
            "42");
  Store->Execute("Update T Set X = 2 Where X = 99; Update T Set X = 3 Where X = 1;");
  EXPECT_EQ(Store->Open("Select X From T")->AsString(0), "3");
  // The server's own language, which the stand-in's script reading would
  // take for an unended Try block.
  Store->Execute("Do $$ Declare y int; try int; Begin try := 1; End $$;");

  const auto Started = std::chrono::steady_clock::now();
  try {
    Store->Open("Select pg_sleep(30)");
    FAIL() << "the statement ran to an end";
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("time limit of 1 s"), std::string::npos) << E.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::seconds(10));
  EXPECT_EQ(Store->Open("Select Count(*) From T")->AsString(0), "1");
}

// A statement run read-only on the server: in a read-only transaction,
// where the server refuses every write (psqlODBC takes the read-only
// access mode and ignores it), always rolled back; the connection is its
// own again after it.
TEST_F(ServerOdbcTest, AReadOnlyOpenReadsAndLeavesEveryRowThere) {
  auto Store = Connect();
  auto Count = [&] { return Store->Open("Select Count(*) From T")->AsString(0); };
  Store->Execute(
      "Create Table T (X integer, Note text); Create Sequence s; Insert Into T Values (1, 'a;b'), "
      "(2, '');");
  auto Rows = Store->OpenReadOnly("Select X From T Order By X");
  EXPECT_EQ(Row(*Rows), std::vector<std::string>{"1"});
  Rows->Next();
  EXPECT_EQ(Row(*Rows), std::vector<std::string>{"2"});
  // A ';' inside a text is no end of a statement.
  EXPECT_EQ(Store->OpenReadOnly("Select X From T Where Note = 'a;b'")->AsString(0), "1");

  const std::string Refusal = std::string("ZelkWin3DD: ") + platform::kReadOnlyRefusal;
  for (const char* Write : {"Delete From T", "Delete From T Returning X", "Drop Table T",
                            "With D As (Delete From T Returning X) Select Count(*) From D",
                            "Explain Analyze Delete From T", "Select nextval('s')",
                            // Could end the transaction itself: refused unsent.
                            "Delete From T; Select 1 AS One;", "Delete From T; Commit; Select 1;",
                            "Rollback; Delete From T Returning X", "Delete From T; End; Select 1;",
                            "Select $q$'$q$; Commit; Select '1'", "Select 1 -- ;\nCommit"}) {
    SCOPED_TRACE(Write);
    try {
      Store->OpenReadOnly(Write);
      ADD_FAILURE() << "ran";
    } catch (const platform::TStoreWriteRefused& E) {
      EXPECT_EQ(std::string(E.what()), Refusal);
    }
    EXPECT_EQ(Count(), "2");
  }
  Store->BeginTransaction();
  EXPECT_THROW(Store->OpenReadOnly("Select 1"), std::runtime_error);
  Store->Rollback();

  // Written again at once, with no transaction left open: another
  // connection sees the change.
  Store->Execute("Delete From T Where X = 1");
  EXPECT_EQ(Connect()->Open("Select Count(*) From T")->AsString(0), "1");
}

// A stop of the service cancels the statement that the server runs, with
// no time limit to end it otherwise, and nothing starts after it.
TEST_F(ServerOdbcTest, AStopCancelsTheStatementOnTheServerAndNothingStartsAfterIt) {
  const TForgetStop ForgetStop;
  auto Store = Connect(testing_support::TPostgres::kPassword, std::chrono::seconds(0));
  Store->Execute("Create Table T (X integer)");
  auto Watcher = Connect();
  std::atomic<std::chrono::steady_clock::time_point> Stopped{};
  std::jthread Stopper([&] {
    // Once the server shows the statement running (or after 10 s).
    for (int I = 0; I < 200; ++I) {
      if (Watcher
              ->Open("Select Count(*) From pg_stat_activity Where state = 'active' And "
                     "query Like 'Select pg_sleep(120)%' And pid <> pg_backend_pid()")
              ->AsString(0) != "0") {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stopped = std::chrono::steady_clock::now();
    platform::RequestStop();
  });
  EXPECT_THROW(Store->Open("Select pg_sleep(120)"), platform::TServiceStopping);
  EXPECT_LT(std::chrono::steady_clock::now() - Stopped.load(), std::chrono::seconds(5));
  Stopper.join();

  EXPECT_THROW(Store->Execute("Insert Into T Values (1)"), platform::TServiceStopping);
  EXPECT_THROW(Connect(), platform::TServiceStopping);
  platform::ForgetStopRequest();
  EXPECT_EQ(Store->Open("Select Count(*) From T")->AsString(0), "0");
}

TEST_F(ServerOdbcTest, ARefusedLoginAndAnUnreachableServerAreToldApart) {
  try {
    Connect("wrong;password}");
    FAIL() << "a wrong password logged in";
  } catch (const std::runtime_error& E) {
    const std::string Message = E.what();
    EXPECT_NE(Message.find("ZelkWin3DD"), std::string::npos) << Message;
    EXPECT_NE(Message.find("the login was refused"), std::string::npos) << Message;
    EXPECT_EQ(Message.find("wrong;password"), std::string::npos) << Message;
  }
  platform::TStoreServerSettings Server;
  Server.DictionaryConnection =
      "Driver=" + std::string(testing_support::TPostgres::kDriver) +
      ";Server=127.0.0.1;Port=" + std::to_string(testing_support::FreeLoopbackPort()) +
      ";Database=postgres;UID={User};PWD={Password}";
  try {
    Client->Connect({"ZelkWin3DD", "veltor", "x", platform::TTableType::Default, Server});
    FAIL() << "connected to a port nobody listens on";
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("the server cannot be reached"), std::string::npos)
        << E.what();
  }
}

// A server's texts go both ways as wide characters, which its driver
// converts from and to what the server keeps: the store's code-page setting
// (for the bytes SQLite and the stand-in keep) neither decodes them again
// nor narrows what the program writes.
TEST_F(ServerOdbcTest, AServersTextsGoAsWideCharactersWhateverTheCodePage) {
  Connect()->Execute(
      "Create Table Sites (Id integer, Name text, Code char(6)); Insert Into Sites Values (1, "
      "'Caf\u00e9 \u00c9lan \u20ac \u2713', '\u00c9t\u00e9')");
  auto Store = Connect(testing_support::TPostgres::kPassword, std::chrono::seconds(60),
                       platform::TCodePage(platform::TCodePage::TKind::Windows1252));
  EXPECT_EQ(Row(*Store->Open("Select Name, Code From Sites")),
            (std::vector<std::string>{"Café Élan € ✓", "Été"}));
  Store->Execute("Insert Into Sites Values (2, 'Déjà ✓', 'Ñ')");
  Store->ExecuteMany("Insert Into Sites Values (?, ?, ?)",
                     {{{TKind::Integer, 3, 0, ""}, {TKind::Text, 0, 0, "Zoë 😀"}, {}}});
  auto Utf8 = Connect();
  auto Rows = Utf8->Open(
      "Select Name || '|' || Coalesce(Code, '') || '|' || length(Name) From Sites Where Id > 1 "
      "Order By Id");
  EXPECT_EQ(Rows->AsString(0), "Déjà ✓|Ñ|6");
  Rows->Next();
  EXPECT_EQ(Rows->AsString(0), "Zoë 😀||5");
}

}  // namespace
// The test server itself: a port taken by another program between its
// choice and the server's bind is replaced by another.
TEST(TestPostgresTest, APortTakenBeforeTheServerBindsItIsReplacedByAnother) {
  const testing_support::TTakenPort Taken;
  const testing_support::TPostgres Postgres(Taken.Port());
  EXPECT_NE(Postgres.Port(), std::to_string(Taken.Port()));
  const testing_support::TTempFolder Program;
  Program.Write("Ads.ini",
                "[Databases]\nZelkWin3DD=" + (Program / "ZelkWin3DD.add").string() + ";D\n");
  platform::TStoreServerSettings Server;
  Server.DictionaryConnection = Postgres.Template();
  const auto Store =
      platform::CreateStoreClient(Program.Path())
          ->Connect({"ZelkWin3DD", testing_support::TPostgres::kUser,
                     testing_support::TPostgres::kPassword, platform::TTableType::Default, Server});
  EXPECT_EQ(Store->Open("Select 42")->AsString(0), "42");
}

}  // namespace veltor::storedb
