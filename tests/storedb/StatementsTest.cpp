// Every statement the service sends to the store database, run on the
// SQLite stand-in over a store with known rows.
#include <gtest/gtest.h>

#include <chrono>

#include "actions/WicRefresh.h"
#include "collect/ValueStatements.h"
#include "platform/StoreClient.h"
#include "storedb/StoreDatabase.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"

namespace veltor::storedb {
namespace {

using TRow = std::vector<std::pair<std::string, std::string>>;  // column name, text

// Runs each test over each store transport against a fresh store with the same known rows. The
// expected counts and texts in the tests below are worked out from the rows the constructor
// inserts, so a row added or changed there shifts the results of several tests at once.
class StatementsTest : public testing::TestWithParam<testing_support::TStoreTransport> {
 protected:
  // The steps build on one another: the dictionary file has to exist before its path goes into
  // Ads.ini, and both have to be there before Connect looks the alias up.
  StatementsTest() {
    const auto Dictionary = testing_support::CreateStoreDictionary(Program / "data");
    Program.Write("Ads.ini", "[Databases]\nZelkWin3DD=" +
                                 testing_support::AdsIniPath(GetParam(), Dictionary) + ";D\n");
    // The rows go straight into the file in SQLite's own dialect, without passing through the
    // client under test. Many sit on either side of a condition. Of the FsFin rows, registers 1
    // and 2 count as active, 3 is 40 days old and 4 has only 10 transactions, so kQ5 gives 2 and
    // counts register 2 once despite its two rows. Dates are relative to the current time, so the
    // age limits hold whenever the test runs.
    testing_support::RunSql(Dictionary, R"(
      INSERT INTO FsData VALUES ('ENT-7', 'STORE-12', 'Main Street Market', ' 12 Main St ',
        'Springfield', 'IL', '62701', '217-555-0100', '3.4.1', '2026-11-02 06:30:00', 1);
      INSERT INTO ProgControl VALUES ('<Internal>', 'SiteValue1', 'Main Street Market #12'),
        ('<Internal>', 'SiteValue2', 'other'), ('REG1', 'SiteValue1', 'a register');
      INSERT INTO PayList VALUES ('CASH', 'Cash', 'C', 1, ''), ('DEB', 'Debit', 'B', 0, 'FDL01'),
        ('VISA', 'Visa', 'R', 2, 'MERC'), ('EWIC', 'eWIC', 'K', 3, '');
      INSERT INTO FsFin VALUES (1, date('now', 'localtime', '-5 days'), 40, 1.5),
        (2, date('now', 'localtime', '-10 days'), 35, 2), (2, date('now', 'localtime', '-3 days'), 50, 3),
        (3, date('now', 'localtime', '-40 days'), 100, 4), (4, date('now', 'localtime', '-2 days'), 10, 5);
      INSERT INTO TmpCalc VALUES (1, 'A', 1, 2), (1, 'B', 1, 2), (2, 'C', 1, 2);
      INSERT INTO Notify VALUES (1, 'paper low', datetime('now', 'localtime', '-90 minutes'), 0),
        (2, 'drawer open', datetime('now', 'localtime', '-10 minutes'), 0),
        (3, 'old', datetime('now', 'localtime', '-900 minutes'), 1);
      INSERT INTO CrUseData VALUES ('DispatchDesk', 'a', NULL), ('DispatchDesk Pro', 'b', NULL),
        ('Old dispatchdeskX', 'c', NULL), ('MyDispatchDesk', 'd', NULL), (NULL, 'e', NULL);
      INSERT INTO Sync_Comp VALUES (' Till.2 ', NULL), ('Till-1', NULL);
      INSERT INTO ModuleList VALUES ('Loyalty', 1), ('Fuel', 0), ('Age.Check', 1), ('EBT', NULL);
    )");
    // Connection is opened here and not in a member initializer, because Ads.ini is written only
    // in this constructor's body.
    Connection = Client->Connect({"ZelkWin3DD", "User1", "secret", platform::TTableType::Default,
                                  testing_support::ServerSettings(GetParam())});
  }

  // The rows of AStatement, each as its columns' names and texts.
  std::vector<TRow> Rows(const std::string& AStatement) {
    // Reads the result front to back into plain values that can be compared with ==, so a wrong
    // column name, column order, row order or row count fails a test just as a wrong text does.
    // NULL comes out as empty text, so a TRow cannot tell the two apart.
    auto Result = Connection->Open(AStatement);
    std::vector<TRow> All;
    for (; !Result->Eof(); Result->Next()) {
      TRow Row;
      for (std::size_t I = 0; I < Result->FieldCount(); ++I) {
        Row.emplace_back(Result->FieldName(I), Result->AsString(I));
      }
      All.push_back(Row);
    }
    return All;
  }

  // The order of these members matters. They are initialized from top to bottom, and Client needs
  // the folder's path; they are destroyed from bottom to top, so the connection goes before its
  // client and the client before the folder.
  testing_support::TTempFolder Program{testing_support::StoreFolderBase(GetParam())};
  std::unique_ptr<platform::IStoreClient> Client = platform::CreateStoreClient(Program.Path());
  std::unique_ptr<platform::IStoreConnection> Connection;
};

// The statements as they ship, each with the texts it gives here.
TEST_P(StatementsTest, TheValueStatementsGiveTheirColumnsAndTexts) {
  // Several answers depend on which rows are left out. For kQ7, CASH has no processor and EWIC is
  // in group K; DEB has UseInReg 0, which sorts as 999, so VISA with 2 comes first and its MERC
  // reads as Mercury. For kQ8, the two unhandled events count and the older is 90 minutes old. For
  // kQ9, MyDispatchDesk does not count, because the word has to begin with the prefix.
  const std::vector<std::pair<std::string, std::vector<TRow>>> Cases = {
      {collect::kQ1,
       {{{"ZelkWin3_ver", "3.4.1"},
         {"Zelk01_Site_Tel", "217-555-0100"},
         {"ZelkWin3_ver_date", "2026-11-02 06:30:00"},
         {"WtOnRcpt", "True"}}}},
      {collect::kQ2, {{{"ZelkWin3_Site_Name", "Main Street Market #12"}}}},
      {collect::kQ3, {{{"db_ver", "12.3"}}}},
      {collect::kQ4, {{{"eWIC", "True"}}}},
      {collect::kQ5, {{{"Active_Registers", "2"}}}},
      // Header 32 + 4 columns of 32 + 1; records 1 + 4 + 20 + 8 + 8 bytes each.
      {collect::kQ6, {{{"Tmpcalc_Record_Count", "3"}, {"Tmpcalc_Size", "284"}}}},
      {collect::kQ7, {{{"CC_Engine", "Mercury"}}}},
      {collect::kQ8, {{{"UnhandledEvents", "2"}, {"FirstUnhandledEvent", "90"}}}},
      {collect::kQ9, {{{"DispatchDesk_Count", "3"}}}},
      {collect::kQ11, {{{"SyncClientCount", "2"}}}},
      {collect::kL1,
       {{{"List", "Age.Check"}, {"Action", "True"}}, {{"List", "Loyalty"}, {"Action", "True"}}}},
      {collect::kL2, {{{"SyncClients", "Till.2"}}, {{"SyncClients", "Till-1"}}}},
      {storedb::kIdentityQuery, {{{"EnterpriseID", "ENT-7"}, {"StoreID", "STORE-12"}}}},
      {storedb::kSiteQuery,
       {{{"Zelk01_Site_Address", " 12 Main St "}, {"Zelk01_Site_Tel", "217-555-0100"}}}},
  };
  // A wrong answer is reported with its statement and the loop goes on to the next one; a
  // statement that throws ends the test.
  for (const auto& [Statement, Expected] : Cases) {
    EXPECT_EQ(Rows(Statement), Expected) << Statement;
  }
  // kQ10 stands apart from the table because its text carries the version of the SQLite library in
  // use, so only the start of it is fixed.
  const auto Version = Rows(collect::kQ10);
  // An assertion, not an expectation: the lines after it index the first row, which must exist.
  ASSERT_EQ(Version.size(), 1u);
  EXPECT_EQ(Version[0][0].first, "AdsVersion");
  EXPECT_TRUE(Version[0][0].second.starts_with("SQLite 3.")) << Version[0][0].second;
}

// The shipped statements are the store's own texts, word for word: the
// server runs them as written.
TEST(StatementTextsTest, TheShippedStatementsAreTheStoresTexts) {
  // The texts are repeated by hand so that an edit to a shipped constant fails here until it is
  // made in both places. Spacing counts too, such as the two spaces after the comma in kQ8. A
  // statement that is not listed here is not checked.
  const std::vector<std::pair<std::string_view, std::string_view>> Texts = {
      {collect::kQ1,
       "Select LastVerS ZelkWin3_ver, Tel Zelk01_Site_Tel, LastVerDT ZelkWin3_ver_date, WtOnRcpt "
       "From FsData"},
      {collect::kQ2,
       "Select Value ZelkWin3_Site_Name From ProgControl Where StationID='<Internal>' And "
       "SettingName='SiteValue1'"},
      {collect::kQ3,
       "Select Trim(Cast(Version_Major AS SQL_CHAR))+'.'+Trim(Cast(Version_Minor AS SQL_CHAR)) "
       "db_ver From System.Dictionary"},
      {collect::kQ4,
       "Select IIF(Count(*)>0, True, False) eWIC From PayList Where PayGroup='K' And UseInReg>0"},
      {collect::kQ5,
       "Select Count(*) Active_Registers From (Select Regs From FsFin Where StartDate>=Date()-30 "
       "And TrnsCnt>=30 Group By 1) a"},
      {collect::kQ6,
       "Select RawRecordCount Tmpcalc_Record_Count, "
       "Cast(TableHeaderSize+(RecordLength*RawRecordCount) AS SQL_DOUBLE) Tmpcalc_Size From "
       "(Execute Procedure sp_GetTableSizeInfo('TmpCalc')) a"},
      {collect::kQ7,
       "Select Processor CC_Engine From (Select Top 1 UseInReg, Case When SubString(Processor, 1, "
       "3)='FDL' Then 'CardKnox' When Processor='MERC' Then 'Mercury' When Processor='HWHT' Then "
       "'HiTech' When Processor='PAYW' Then 'Payware' Else Processor End AS Processor From PayList "
       "Where Processor<>'' And PayGroup IN ('R','B','E','S','G','I') Order By "
       "IIF(IfNull(UseInReg,0)=0,999,IfNull(UseInReg,0))) a"},
      {collect::kQ8,
       "Select Count(*) UnhandledEvents,  TimeStampDiff(SQL_TSI_MINUTE, Min(CreatedOn), Now()) "
       "FirstUnhandledEvent From Notify Where Not Handled"},
      {collect::kQ9,
       "Select Count(*) DispatchDesk_Count From CrUseData Where Contains(AppName, "
       "'DispatchDesk*')"},
      {collect::kQ10, "Select Version AdsVersion From (EXECUTE PROCEDURE sp_mgGetInstallInfo()) a"},
      {collect::kQ11,
       "Try Select Count(*) SyncClientCount From Sync_Comp; Catch All Select 0 SyncClientCount "
       "From System.Iota; End;"},
      {collect::kL1, "Select List, Action From ModuleList Where Action Order By List;"},
      {collect::kL2,
       "Try Select Trim(Comp) SyncClients From Sync_Comp; Catch All Select '' SyncClients From "
       "System.Iota; End;"},
      {storedb::kIdentityQuery, "Select EnterpriseID, StoreID From FsData;"},
      {storedb::kSiteQuery, "Select Address Zelk01_Site_Address, Tel Zelk01_Site_Tel From FsData"},
      {storedb::kStartupStatement, "Try Execute Procedure sp_SetStatementLimit(0); Catch All End;"},
      {actions::kCategories.Delete, "Delete From WicCat;"},
      {actions::kCategories.OpenTarget, "Select * From WicCat;"},
      {actions::kCategories.FixUp,
       "Update WicCat Set UOM='DOZ' Where UOM='DOZEN';\nUpdate WicCat Set UOM='JAR' Where "
       "UOM='JAR';\nUpdate WicCat Set UOM='OZ' Where UOM='OUNCE';\nUpdate WicCat Set UOM='CNT' "
       "Where UOM='CONTAINER';\nUpdate WicCat Set UOM='$$$' Where UOM='CASH VALUE "
       "BENEFIT(CVB)';\nUpdate WicCat Set UOM='PCK' Where UOM='PACKAGE';\nUpdate WicCat Set "
       "UOM='BTL' Where UOM='BOTTLE';\nUpdate WicCat Set UOM='GAL' Where UOM='GALLON';"},
      {actions::kProducts.Delete, "Delete From WicApl;"},
      {actions::kProducts.OpenTarget, "Select * From WicApl;"},
      {actions::kProducts.FixUp, "Update WicApl Set Size=Size/100;"},
  };
  // Both sides are string views, so this compares characters and not pointers.
  for (const auto& [Shipped, Text] : Texts) EXPECT_EQ(Shipped, Text);
}

// Shows how words are split and matched. A hyphen separates words, so "desk" finds Dispatch-Desk
// but not DispatchDesk; a trailing * accepts a longer word, so "dispatchdesk*" also finds
// dispatchdesk2; and a pattern of two words needs both of them in the name.
TEST_P(StatementsTest, ContainsMatchesWholeWordsAndPrefixesWithoutLetterCase) {
  // Clears the fixture's own names, which would otherwise turn up among the users found.
  Connection->Execute("Delete From CrUseData");
  std::vector<std::vector<platform::TStoreValue>> Apps;
  for (const auto& [Name, User] :
       std::vector<std::pair<std::string, std::string>>{{"DispatchDesk", "a"},
                                                        {"the dispatchdesk2 app", "b"},
                                                        {"XDispatchDesk", "c"},
                                                        {"Dispatch-Desk", "d"},
                                                        {"Café Dispatch", "e"},
                                                        {"Caféteria dispatch", "f"},
                                                        {"", "h"}}) {
    // The names travel as parameters and not inside the statement text, so the accented ones do
    // not depend on how a driver converts that text.
    Apps.push_back({{platform::TStoreValue::TKind::Text, 0, 0, Name},
                    {platform::TStoreValue::TKind::Text, 0, 0, User}});
  }
  // User g gets a default-constructed value as its name where h has an empty text. Neither appears
  // in an expected list below: no pattern may match them.
  Apps.push_back({{}, {platform::TStoreValue::TKind::Text, 0, 0, "g"}});
  Connection->ExecuteMany("Insert Into CrUseData (AppName, UserName) Values (?, ?)", Apps);
  // Users holds the expected users in alphabetical order, separated by spaces. NonAscii marks a
  // pattern that itself has an accented letter.
  struct TCase {
    std::string Pattern;
    std::string Users;
    bool NonAscii = false;
  };
  const TCase Cases[] = {
      {"dispatchdesk*", "a b"}, {"DispatchDesk", "a"},        {"desk", "d"},
      {"Dispatch Desk", "d"},   {"café dispatch", "e", true}, {"caf* dispatch*", "e f"},
  };
  for (const TCase& Case : Cases) {
    // unixODBC narrows the statement text of a wide call byte by byte for
    // a driver without wide calls, as the SQLite driver is under wine.
    if (Case.NonAscii && testing_support::kOdbcThroughWine &&
        GetParam() == testing_support::TStoreTransport::Odbc) {
      // Skips this one pattern only. "caf* dispatch*" is plain ASCII and still runs, so the
      // accented names in the table are searched on that transport as well.
      continue;
    }
    std::string Found;
    for (const auto& Row : Rows("Select UserName From CrUseData Where Contains(AppName, '" +
                                Case.Pattern + "') Order By UserName")) {
      // The space goes before every name but the first, so two hits give "a b" and no hit leaves
      // the text empty.
      Found += (Found.empty() ? "" : " ") + Row[0].second;
    }
    EXPECT_EQ(Found, Case.Users) << Case.Pattern;
  }
}

// One row read in different ways. The size is 32 + 4 * 32 + 1 = 161 for the header plus 3 records
// of 41 bytes, 123, which makes 284. NULL reads as empty text and not as "0" or "NULL".
TEST_P(StatementsTest, NumbersReadAsFloatsAndNullAsEmptyText) {
  auto Result = Connection->Open(
      "Select Cast(TableHeaderSize+(RecordLength*RawRecordCount) AS SQL_DOUBLE) Tmpcalc_Size, "
      "NULL NoValue, 1.5 Half From (Execute Procedure sp_GetTableSizeInfo('TmpCalc')) a");
  EXPECT_EQ(Result->AsFloat(0), 284.0);
  EXPECT_EQ(Result->AsString(1), "");
  EXPECT_EQ(Result->AsString(2), "1.5");
}

TEST_P(StatementsTest, WithoutSyncClientsTheScriptsAnswerZeroAndOneEmptyName) {
  // With the table gone, the statement in each Try part fails and the Catch All part answers. Both
  // parts name their column alike, so a reader of the result sees the same shape either way.
  Connection->Execute("Drop Table Sync_Comp;");
  EXPECT_EQ(Rows("Try Select Count(*) SyncClientCount From Sync_Comp; Catch All Select 0 "
                 "SyncClientCount From System.Iota; End;"),
            (std::vector<TRow>{{{"SyncClientCount", "0"}}}));
  EXPECT_EQ(Rows("Try Select Trim(Comp) SyncClients From Sync_Comp; Catch All Select '' "
                 "SyncClients From System.Iota; End;"),
            (std::vector<TRow>{{{"SyncClients", ""}}}));
  // Removes the only row of group K, so Count(*) is 0 and IIF takes its second branch. The answer
  // is still one row, with the text "False".
  Connection->Execute("Delete From PayList Where PayGroup='K'");
  EXPECT_EQ(Rows("Select IIF(Count(*)>0, True, False) eWIC From PayList Where PayGroup='K' And "
                 "UseInReg>0"),
            (std::vector<TRow>{{{"eWIC", "False"}}}));
  // With every event handled, the count is still one row with 0, but Min over no rows is NULL and
  // so is the difference computed from it. FirstUnhandledEvent is therefore empty text, which code
  // that expects a number of minutes has to allow for.
  Connection->Execute("Update Notify Set Handled = True");
  EXPECT_EQ(Rows("Select Count(*) UnhandledEvents,  TimeStampDiff(SQL_TSI_MINUTE, Min(CreatedOn), "
                 "Now()) FirstUnhandledEvent From Notify Where Not Handled"),
            (std::vector<TRow>{{{"UnhandledEvents", "0"}, {"FirstUnhandledEvent", ""}}}));
}

TEST_P(StatementsTest, TheStartUpAndProductListStatementsRun) {
  // The statement gives nothing to compare; the check is that it runs without throwing.
  Connection->Execute(storedb::kStartupStatement);
  // Covers a unit that is shortened, one that stays as it is, one with parentheses in its name,
  // and LITRE, which no update of the fix-up mentions and which must come through unchanged.
  Connection->Execute(
      "Insert Into WicCat (LineID, UOM) Values ('a', 'OUNCE'), ('b', 'JAR'), "
      "('c', 'CASH VALUE BENEFIT(CVB)'), ('d', 'LITRE')");
  Connection->Execute(actions::kCategories.FixUp);
  EXPECT_EQ(
      Rows("Select UOM From WicCat Order By LineID"),
      (std::vector<TRow>{{{"UOM", "OZ"}}, {{"UOM", "JAR"}}, {{"UOM", "$$$"}}, {{"UOM", "LITRE"}}}));
  Connection->Execute(actions::kCategories.Delete);
  // An empty result still has to describe its columns: their number and names are available with
  // Eof already true on the first row.
  auto Empty = Connection->Open(actions::kCategories.OpenTarget);
  EXPECT_TRUE(Empty->Eof());
  EXPECT_EQ(Empty->FieldCount(), 6u);
  EXPECT_EQ(Empty->FieldName(5), "UOM");
  // 250 / 100 gives 2.5, so the division must not drop the fraction. Unlike the unit updates, this
  // fix-up changes the value again each time it runs: a second run would leave 0.025. Broad is not
  // in the Insert and reads as "False", not as empty text.
  Connection->Execute("Insert Into WicApl (LineID, Size) Values ('x', 250)");
  Connection->Execute(actions::kProducts.FixUp);
  EXPECT_EQ(Rows("Select Size, Broad From WicApl"),
            (std::vector<TRow>{{{"Size", "2.5"}, {"Broad", "False"}}}));
}

TEST_P(StatementsTest, FailuresNameTheirCauseAndATryRunsItsCatchPart) {
  try {
    // The message must carry both SQLite's own cause and the alias of the database, so that a log
    // line alone tells what failed and where.
    Connection->Open("Select Count(*) From NoSuchTable");
    // FAIL returns from the test and does not throw, so the handler below does not catch it.
    FAIL();
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("no such table: NoSuchTable"), std::string::npos)
        << E.what();
    EXPECT_NE(std::string(E.what()).find("ZelkWin3DD"), std::string::npos) << E.what();
  }
  // Open is for statements that give rows. An Update gives none, so it throws here, while Execute
  // accepts it.
  EXPECT_THROW(Connection->Open("Update FsData Set Tel = '1'"), std::runtime_error);
  // The first statement of the Try part fails; the catch part runs in its place.
  Connection->Execute(
      "Try Insert Into Missing Values (1); Insert Into ModuleList Values ('A', 1); "
      "Catch All Insert Into ModuleList Values ('Caught', 1); End; "
      "Insert Into ModuleList Values ('After', 0);");
  // 'A' is missing because the failed Insert before it ended the Try part. 'After' is there
  // because the script goes on behind End once the Catch All part has run.
  EXPECT_EQ(
      Rows("Select List From ModuleList Where List In ('A', 'Caught', 'After') Order By List"),
      (std::vector<TRow>{{{"List", "After"}}, {{"List", "Caught"}}}));
  // Outside a Try a failure ends the script.
  EXPECT_THROW(Connection->Execute("Insert Into ModuleList Values ('B', 1); Select * From Missing; "
                                   "Insert Into ModuleList Values ('C', 1);"),
               std::runtime_error);
  // 'B' stays: a script is not one transaction, so what ran before the failure is kept, and 'C'
  // behind it does not run. A caller that needs all or nothing has to begin a transaction itself.
  EXPECT_EQ(Rows("Select List From ModuleList Where List In ('B', 'C')"),
            (std::vector<TRow>{{{"List", "B"}}}));
}

TEST_P(StatementsTest, ARunawayStatementIsStoppedAtItsTimeLimit) {
  // Changes a copy of the settings and opens a second connection with it, so the fixture's
  // connection keeps its own limit.
  auto Server = testing_support::ServerSettings(GetParam());
  Server.StatementTimeout = std::chrono::seconds(1);
  auto Limited =
      Client->Connect({"ZelkWin3DD", "User1", "secret", platform::TTableType::Default, Server});
  const auto Started = std::chrono::steady_clock::now();
  try {
    // The recursion has no end condition, and Count(*) cannot give its row before the recursion
    // ends. Only the time limit can stop it.
    Limited->Open(
        "Select Count(*) n From (With Recursive r(i) As (Select 1 Union All Select i+1 From r) "
        "Select i From r) a");
    FAIL() << "the statement ran to an end";
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("time limit of 1 s"), std::string::npos) << E.what();
    EXPECT_NE(std::string(E.what()).find("ZelkWin3DD"), std::string::npos) << E.what();
  }
  // The bound is far above the limit of 1 s to allow for a slow machine; it catches a stop that
  // comes much too late.
  EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::seconds(10));
  // The connection serves the next statement.
  EXPECT_EQ(Limited->Open("Select Count(*) From ModuleList")->AsString(0), "4");
}

TEST_P(StatementsTest, ARollbackLeavesTheTablesAsTheyWere) {
  // The Delete and the parameterized Insert must both belong to the transaction. From 4 rows,
  // undoing only the Delete would leave 5 and undoing only the Insert would leave 0; the rollback
  // has to bring back exactly 4.
  Connection->BeginTransaction();
  Connection->Execute("Delete From ModuleList;");
  Connection->ExecuteMany("Insert Into ModuleList (List, Action) Values (?, ?)",
                          {{{platform::TStoreValue::TKind::Text, 0, 0, "New"},
                            {platform::TStoreValue::TKind::Integer, 1, 0, ""}}});
  Connection->Rollback();
  EXPECT_EQ(Rows("Select Count(*) n From ModuleList"), (std::vector<TRow>{{{"n", "4"}}}));
  Connection->BeginTransaction();
  Connection->Execute("Delete From ModuleList Where List = 'Fuel';");
  Connection->Commit();
  EXPECT_EQ(Rows("Select Count(*) n From ModuleList"), (std::vector<TRow>{{{"n", "3"}}}));
  // The commit has already ended the transaction, so this call must return without throwing.
  Connection->Rollback();  // no transaction: nothing to undo
}

TEST_P(StatementsTest, AReadOnlyConnectionReadsButWritesNothing) {
  platform::TStoreConnectionParams Params{"ZelkWin3DD", "User1", "", platform::TTableType::Default,
                                          testing_support::ServerSettings(GetParam())};
  Params.ReadOnly = true;
  // Opens the same store a second time, beside the fixture's writable connection. The query on
  // System.Dictionary shows that the System database can be read on a read-only connection too.
  auto ReadOnly = Client->Connect(Params);
  EXPECT_EQ(ReadOnly->Open("Select Count(*) From ModuleList")->AsString(0), "4");
  EXPECT_EQ(ReadOnly->Open("Select Name From System.Dictionary")->AsString(0), "ZelkWin3DD");
  for (const char* Write : {"Delete From ModuleList", "Create Table Scratch (A INTEGER)",
                            "Update FsData Set StoreID = 'x'"}) {
    EXPECT_THROW(ReadOnly->Execute(Write), std::runtime_error) << Write;
  }
  // Counts over the fixture's connection and not the read-only one, so it sees what is really in
  // the store.
  EXPECT_EQ(Rows("Select Count(*) n From ModuleList"), (std::vector<TRow>{{{"n", "4"}}}));
}

TEST_P(StatementsTest, ADictionaryFileNameIsNeverRunAsSql) {
  Connection->Execute("Create Table audit_log (Entry TEXT); Insert Into audit_log Values ('kept')");
  // The first name has a single quote, which would end a quoted SQL text early. The second goes on
  // from such a quote to close a parenthesis, spell out a Delete on audit_log and comment out the
  // rest.
  for (const std::string Name : {"O'Hare.add", "a',0,0);DELETE FROM audit_log;--.add"}) {
    SCOPED_TRACE(Name);
    const auto Copy = Program / "data" / Name;
    std::filesystem::copy_file(Program / "data" / "ZelkWin3DD.add", Copy);
    // Points the alias at the copy. The existing client picks this up because Connect looks at
    // Ads.ini after the client was made; the fixture's connection stays on the original file.
    Program.Write("Ads.ini", "[Databases]\nZelkWin3DD=" +
                                 testing_support::AdsIniPath(GetParam(), Copy) + ";D\n");
    const platform::TStoreConnectionParams Params{"ZelkWin3DD", "User1", "",
                                                  platform::TTableType::Default,
                                                  testing_support::ServerSettings(GetParam())};
    if (GetParam() == testing_support::TStoreTransport::Odbc && Name.find(';') != Name.npos) {
      // The path is braced in the connection string, but the SQLite driver
      // reads its keywords without regard to braces: it cannot open it.
      EXPECT_THROW(Client->Connect(Params), std::runtime_error);
    } else {
      auto Named = Client->Connect(Params);
      // The dictionary's name is its file name without the four characters of ".add", with the
      // quote kept as it is: "O'Hare.add" gives "O'Hare".
      EXPECT_EQ(Named->Open("Select Name From System.Dictionary")->AsString(0),
                Name.substr(0, Name.size() - 4));
    }
    EXPECT_EQ(Connection->Open("Select Count(*) From audit_log")->AsString(0), "1");
  }
}

TEST_P(StatementsTest, AnAliasThatCannotBeReachedFailsTheConnect) {
  // Replaces the whole file, so the fixture's working alias is gone too. The aliases fail for
  // different reasons: a path on a server, a folder that does not exist, a file that does not
  // exist, and Unknown, which has no entry at all.
  Program.Write("Ads.ini",
                "[Databases]\nZelkWin3DD=\\\\192.0.2.10:6262\\Share\\ZelkWin3DD.add;D\n"
                "ZelkWin3Path=" +
                    (Program / "nowhere").string() +
                    "/;C\n"
                    "RepDefs=" +
                    (Program / "missing.add").string() + ";D\n");
  for (const char* Alias : {"ZelkWin3DD", "ZelkWin3Path", "RepDefs", "Unknown"}) {
    SCOPED_TRACE(Alias);
    try {
      Client->Connect({Alias, "User1", "", platform::TTableType::Default,
                       testing_support::ServerSettings(GetParam())});
      FAIL();
    } catch (const std::runtime_error& E) {
      // Whatever the cause, the message has to name the alias, the one thing the caller passed in
      // that tells the databases apart.
      EXPECT_NE(std::string(E.what()).find(Alias), std::string::npos) << E.what();
    }
  }
}

// Runs each TEST_P above once per transport, with the transport's name in the test's name.
// StatementTextsTest is a plain TEST that needs no store, so it runs once.
INSTANTIATE_TEST_SUITE_P(Transports, StatementsTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor::storedb
