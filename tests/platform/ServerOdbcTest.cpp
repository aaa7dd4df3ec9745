// The ODBC client against a database server that is not SQLite: statements
// go to the server as written, types come from the server's driver, and a
// login can be refused. The server is PostgreSQL with its ODBC driver
// psqlODBC, the nearest real server this machine can run.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/StoreClient.h"
#include "support/Postgres.h"
#include "support/TempFolder.h"

namespace veltor::storedb {
namespace {

using platform::TStoreValue;
using TKind = platform::TStoreValue::TKind;

class ServerOdbcTest : public testing::Test {
 protected:
  ServerOdbcTest() {
    Program.Write("Ads.ini",
                  "[Databases]\nZelkWin3DD=" + (Program / "Data/ZelkWin3DD.add").string() + ";D\n");
  }

  std::unique_ptr<platform::IStoreConnection> Connect(
      const std::string& APassword = testing_support::TPostgres::kPassword,
      std::chrono::seconds AStatementTimeout = std::chrono::seconds(60)) {
    platform::TStoreServerSettings Server;
    Server.DictionaryConnection = Postgres.Template();
    Server.StatementTimeout = AStatementTimeout;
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
