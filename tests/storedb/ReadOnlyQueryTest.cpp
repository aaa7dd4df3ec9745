// The work query opened read-only (GetDataValue on a store that does not
// allow ExecSQL), over both SQLite transports: it reads as Open does, and
// every write is refused before it changes anything. And the statements of
// remote actions, read-only or not, reach no other file than the store
// database.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/StoreClient.h"
#include "platform/sqlite/LocalEngine.h"
#include "storedb/AdsConnection.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"

namespace veltor::storedb {
namespace {

const std::string kRefusal = std::string("ZelkWin3DD: ") + platform::kReadOnlyRefusal;

class ReadOnlyQueryTest : public testing::TestWithParam<testing_support::TStoreTransport> {
 protected:
  ReadOnlyQueryTest() {
    const auto Dictionary = testing_support::CreateStoreDictionary(Program / "data");
    testing_support::RunSql(
        Dictionary, "INSERT INTO ModuleList VALUES ('Loyalty', 1), ('Fuel', 0), ('EBT', 1)");
    Program.Write("Ads.ini", "[Databases]\nZelkWin3DD=" +
                                 testing_support::AdsIniPath(GetParam(), Dictionary) + ";D\n");
  }

  // The first column of the first row, as GetDataValue answers it.
  std::string ReadOnly(const std::string& AStatement) {
    Query.Close();
    Query.SQL = AStatement;
    Query.OpenReadOnly();
    return Query.IsEmpty() ? std::string() : Query.AsString(0);
  }
  void Execute(const std::string& AStatement) {
    Query.Close();
    Query.SQL = AStatement;
    Query.ExecSQL();
  }
  std::string Modules() {
    return Connection.Handle().Open("Select Count(*) From ModuleList")->AsString(0);
  }
  // The databases of the connection, of those a test could have attached:
  // the connection's own System, and x or y.
  std::string Attached() {
    std::string Names;
    for (const char* Name : {"System", "x", "y"}) {
      try {
        Connection.Handle().Open(std::string("Select 1 From ") + Name + ".sqlite_master");
        Names += Names.empty() ? Name : std::string(",") + Name;
      } catch (const std::runtime_error&) {
      }
    }
    return Names;
  }

  testing_support::TTempFolder Program{testing_support::StoreFolderBase(GetParam())};
  std::unique_ptr<platform::IStoreClient> Client = platform::CreateStoreClient(Program.Path());
  TAdsConnection Connection{*Client,
                            {"ZelkWin3DD", "User1", "", platform::TTableType::Default,
                             testing_support::ServerSettings(GetParam())}};
  TAdsQuery Query{Connection};
};

TEST_P(ReadOnlyQueryTest, EveryWriteIsRefusedBeforeItChangesAnything) {
  const char* Writes[] = {
      "Delete From ModuleList",
      "Update ModuleList Set Action = False",
      "Insert Into ModuleList Values ('New', 1)",
      "Insert Into ModuleList Values ('New', 1) Returning List",
      "Drop Table ModuleList",
      "Create Table Scratch (A INTEGER)",
      "Select 1; Delete From ModuleList",
      // Could turn query_only off: refused before anything runs.
      "PRAGMA query_only = 0; Delete From ModuleList",
      "Select 1; Try PRAGMA query_only = OFF; Catch All End; Delete From ModuleList",
      "Vacuum",
      // A refused write is not caught: nothing ran in its place.
      "Try Delete From ModuleList; Catch All Select 0 From System.Iota; End;",
  };
  for (const char* Write : Writes) {
    SCOPED_TRACE(Write);
    try {
      ReadOnly(Write);
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& E) {
      EXPECT_EQ(E.what(), kRefusal);
    }
    EXPECT_EQ(Modules(), "3");
  }
  EXPECT_EQ(Connection.Handle().Open("Select Count(*) From System.Iota")->AsString(0), "1");
  EXPECT_THROW(Connection.Handle().Columns("Scratch"), std::runtime_error);
}

TEST_P(ReadOnlyQueryTest, ReadsGiveTheirRowsAndTheConnectionWritesAgainAfterwards) {
  EXPECT_EQ(ReadOnly("Select Count(*) From ModuleList"), "3");
  EXPECT_EQ(ReadOnly("Select List From ModuleList Where Action Order By List"), "EBT");
  EXPECT_EQ(ReadOnly("Try Select Count(*) From Missing; Catch All Select 7 From System.Iota; End;"),
            "7");
  EXPECT_EQ(ReadOnly("Select List From ModuleList Where List = 'None'"), "");
  // A failure of its own, and a statement without rows, are no refusals.
  for (const auto& [Statement, Failure] : std::vector<std::pair<std::string, std::string>>{
           {"Select Count(*) From Missing", "no such table"},
           {"Execute Procedure sp_SetStatementLimit(0)", "gives no result set"}}) {
    try {
      ReadOnly(Statement);
      ADD_FAILURE() << Statement;
    } catch (const std::runtime_error& E) {
      EXPECT_NE(std::string(E.what()).find(Failure), std::string::npos) << E.what();
    }
  }

  // The rows are read at once: a write that follows does not reach them.
  auto Rows = Connection.Handle().OpenReadOnly("Select List From ModuleList Order By List");
  Execute("Delete From ModuleList Where List <> 'Fuel'");
  std::string Lists;
  for (; !Rows->Eof(); Rows->Next()) Lists += Rows->AsString(0) + " ";
  EXPECT_EQ(Lists, "EBT Fuel Loyalty ");
  EXPECT_EQ(Modules(), "1");

  // A refused write leaves the connection writable as well.
  EXPECT_THROW(ReadOnly("Delete From ModuleList"), platform::TStoreWriteRefused);
  Connection.Handle().ExecuteMany("Insert Into ModuleList Values (?, ?)",
                                  {{{platform::TStoreValue::TKind::Text, 0, 0, "New"},
                                    {platform::TStoreValue::TKind::Integer, 1, 0, ""}}});
  EXPECT_EQ(Modules(), "2");
}

TEST_P(ReadOnlyQueryTest, AReadOnlyConnectionStaysReadOnlyAfterAReadOnlyOpen) {
  Connection.Params.ReadOnly = true;
  EXPECT_EQ(ReadOnly("Select Count(*) From ModuleList"), "3");
  EXPECT_THROW(Execute("Delete From ModuleList"), std::runtime_error);
  EXPECT_EQ(Modules(), "3");
}

// What ExecSQL and GetDataValue run may not attach, detach or open
// another database file, which the service's account could write (root):
// each is refused before anything of its script runs, whichever way it
// runs, and no file is made or changed.
TEST_P(ReadOnlyQueryTest, NoStatementReachesAnotherDatabaseFile) {
  const auto Other = Program / "other-app.db";
  testing_support::RunSql(Other, "CREATE TABLE secrets (Secret TEXT)");
  const std::string OtherBytes = testing_support::ReadFileText(Other);
  const auto New = Program / "new.db";
  const std::string OtherPath = testing_support::AdsIniPath(GetParam(), Other);
  const std::string NewPath = testing_support::AdsIniPath(GetParam(), New);
  const std::string Scripts[] = {
      "Attach Database '" + OtherPath + "' As x; Insert Into x.secrets Values ('stolen')",
      "Attach '" + NewPath + "' As x",
      "Attach Database 'file:" + NewPath + "?mode=rwc' As x",
      "Attach Database ('" + NewPath + "') As x",
      "Detach Database System",
      "Vacuum Into '" + NewPath + "'",
      "Vacuum main Into 'file:" + NewPath + "'",
      "  /* the backup */\n\t-- first\n aTtAcH  '" + NewPath + "' aS x",
      "vacuum\ninto '" + NewPath + "'",
      // '@' ends a word for SQLite, not for the script's split.
      "Attach@x Is Null As y",
      "Vacuum Into@x",
      "Insert Into ModuleList Values ('Before', 1); Attach '" + NewPath + "' As x",
      "Select 1 From System.Iota; Detach System",
      "Try Select 1 From Missing; Catch All Attach '" + NewPath + "' As x; End",
      // A library file; SQLite's ODBC driver loads it.
      "Select load_extension('" + NewPath + "')",
      "Select \"LOAD_EXTENSION\"('" + NewPath + "')",
      // SQLite's ODBC driver reads and writes any file with these.
      "Select hex(blob_import('" + OtherPath + "'))",
      "Select blob_export(x'50574E4544', '" + NewPath + "')",
      // Its two-argument form takes a pointer to code.
      "Select fts3_tokenizer('simple', x'0000000000000000')",
      // Would let a schema written as text call it.
      "Pragma writable_schema = On",
      // Two statements for SQLite, where the script's split sees one: a
      // ';' between parentheses, or behind a '`' (a quoted name to SQLite).
      "Create Table `(`(a); Attach '" + NewPath + "' As x",
      "Create Table Scratch (a Default (1; Attach '" + NewPath + "' As x; Select (1)))",
  };
  const std::string Refusal = std::string("ZelkWin3DD: ") + platform::kPastStoreRefusal;
  const std::pair<const char*, std::function<void(const std::string&)>> Runs[] = {
      {"ExecSQL", [&](const std::string& AScript) { Execute(AScript); }},
      {"GetDataValue", [&](const std::string& AScript) { Connection.Handle().Open(AScript); }},
      {"GetDataValue read-only", [&](const std::string& AScript) { ReadOnly(AScript); }},
  };
  for (const std::string& Script : Scripts) {
    for (const auto& [Name, Run] : Runs) {
      SCOPED_TRACE(Name + std::string(": ") + Script);
      try {
        Run(Script);
        ADD_FAILURE() << "not refused";
      } catch (const std::runtime_error& E) {
        EXPECT_EQ(E.what(), Refusal);
      }
      EXPECT_FALSE(std::filesystem::exists(New));
      EXPECT_EQ(testing_support::ReadFileText(Other), OtherBytes);
      EXPECT_EQ(Modules(), "3");
      EXPECT_EQ(Attached(), "System");
    }
  }
  EXPECT_THROW(Connection.Handle().Columns("Scratch"), std::runtime_error);

  // The connection's own attachment and everything within the store still
  // run, a plain Vacuum too (its scratch database names no file).
  Execute("Insert Into ModuleList Values ('New', 1); Vacuum");
  EXPECT_EQ(Modules(), "4");
  EXPECT_EQ(ReadOnly("Select Count(*) From ModuleList m, System.Iota i Where m.Action"), "3");
  EXPECT_EQ(Connection.Handle().Open("Select Name From System.Dictionary")->AsString(0),
            "ZelkWin3DD");
  EXPECT_EQ(ReadOnly("Select 'Attach; Vacuum Into; load_extension' From System.Iota"),
            "Attach; Vacuum Into; load_extension");
  EXPECT_FALSE(std::filesystem::exists(New));
}

// The engine refuses an attachment of any statement of the store's
// connection, one that no script's check sees as well (a statement of the
// service's own, a file named by a parameter); over ODBC the driver's own
// connection carries the refusal. Any other connection of the process,
// opened on the same thread after the store's, is left as it is: the WIC
// refresh's scratch engine, and the test's own.
TEST_P(ReadOnlyQueryTest, TheEngineRefusesEveryAttachmentOfTheStoreAndOfNoOtherConnection) {
  // Under wine the host's driver runs the host's SQLite, which the
  // program's cannot reach.
  if (testing_support::kOdbcThroughWine && GetParam() == testing_support::TStoreTransport::Odbc) {
    GTEST_SKIP();
  }
  const auto Other = Program / "other-app.db";
  testing_support::RunSql(Other, "CREATE TABLE secrets (Secret TEXT)");
  EXPECT_EQ(Modules(), "3");
  try {
    Connection.Handle().ExecuteMany("Attach Database ? As x",
                                    {{{platform::TStoreValue::TKind::Text, 0, 0,
                                       testing_support::AdsIniPath(GetParam(), Other)}}});
    ADD_FAILURE() << "not refused";
  } catch (const std::runtime_error& E) {
    EXPECT_EQ(E.what(), std::string("ZelkWin3DD: ") + platform::kPastStoreRefusal);
  }
  EXPECT_EQ(Attached(), "System");

  platform::TLocalEngine Scratch({"qryMongo", {{"_id", "TEXT"}}, {}});
  Scratch.Run("ATTACH ':memory:' AS x; PRAGMA x.user_version = 2");
  EXPECT_NO_THROW(testing_support::RunSql(
      Other, "ATTACH '" + (Program / "beside.db").string() + "' AS x; PRAGMA user_version = 4"));
}

INSTANTIATE_TEST_SUITE_P(Transports, ReadOnlyQueryTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor::storedb
