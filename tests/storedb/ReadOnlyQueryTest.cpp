// The work query opened read-only (GetDataValue on a store that does not
// allow ExecSQL), over both SQLite transports: it reads as Open does, and
// every write is refused before it changes anything.
#include <gtest/gtest.h>

#include <string>

#include "platform/StoreClient.h"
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
      "Detach Database System",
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

INSTANTIATE_TEST_SUITE_P(Transports, ReadOnlyQueryTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor::storedb
