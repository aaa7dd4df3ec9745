// What the statements of remote actions (ExecSQL, GetDataValue) can reach,
// run by whole cycles on each store transport: the stand-in, SQLite
// through its ODBC driver, and PostgreSQL through psqlODBC. The shapes are
// those that got past checks of the text: ODBC escapes the driver rewrites
// into another statement, flag pragmas SQLite applies as it prepares them
// (under EXPLAIN too), writes inside a CTE, a ';' inside a text.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/StoreClient.h"
#include "support/CycleFixture.h"
#include "support/Postgres.h"

namespace veltor {
namespace {

enum class TTransport { StandIn, SqliteOdbc, Postgres };

std::vector<TTransport> Transports() {
  std::vector<TTransport> All = {TTransport::StandIn};
  if (!testing_support::kSqliteOdbcDriver.empty()) All.push_back(TTransport::SqliteOdbc);
  All.push_back(TTransport::Postgres);
  return All;
}

std::string TransportName(const testing::TestParamInfo<TTransport>& AInfo) {
  switch (AInfo.param) {
    case TTransport::StandIn:
      return "StandIn";
    case TTransport::SqliteOdbc:
      return "SqliteOdbc";
    case TTransport::Postgres:
      return "Postgres";
  }
  return "";
}

// The store's password as the fixture's credentials hold it
// (testing_support::WriteStoreCredentials); PostgreSQL's role "User1" has it.
constexpr const char* kStorePassword = "0123456789X";

class RemoteStatementTest : public testing_support::CycleFixture,
                            public testing::WithParamInterface<TTransport> {
 protected:
  RemoteStatementTest() {
    std::filesystem::copy_file(VELTOR_MARKING_LIBRARY, Library);
    if (GetParam() == TTransport::Postgres) {
      UsePostgres();
      return;
    }
    testing_support::RunSql(DatabaseFolder() / "ZelkWin3DD.add",
                            "INSERT INTO ModuleList VALUES ('Loyalty', 1), ('Fuel', 0)");
    UseTransport(GetParam() == TTransport::SqliteOdbc ? testing_support::TStoreTransport::Odbc
                                                      : testing_support::TStoreTransport::StandIn);
  }

  // The store on the server: the tables the cases read, owned by the
  // server's superuser, and the store's login "User1", a plain role that
  // may read and write them.
  void UsePostgres() {
    Postgres.emplace();
    platform::TStoreServerSettings Admin;
    Admin.DictionaryConnection = Postgres->Template();
    platform::CreateStoreClient(Install.Path())
        ->Connect({"ZelkWin3DD", testing_support::TPostgres::kUser,
                   testing_support::TPostgres::kPassword, platform::TTableType::Default, Admin})
        ->Execute(
            "Create Table ModuleList (List text, Action boolean); "
            "Insert Into ModuleList Values ('Loyalty', true), ('Fuel', false); "
            "Create Table FsData (EnterpriseID text, StoreID text, Tel text); "
            "Insert Into FsData Values ('ENT-7', 'STORE-12', '217-555-0100'); "
            "Create Role \"User1\" Login Password '" +
            std::string(kStorePassword) +
            "'; Grant Select, Insert, Update, Delete On ModuleList, FsData To \"User1\";");
    StoreSettings.Server.DictionaryConnection = Postgres->Template();
    StoreSettings.Server.FreeTableConnection = Postgres->Template();
  }

  // The store's rows that a statement below would change.
  std::string Rows() {
    return StoreText("Select Count(*) From ModuleList") + " " + StoreText("Select Tel From FsData");
  }
  // What is in the folder outside the store, but for the library.
  std::vector<std::string> Written() const {
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Outside.Path())) {
      if (Entry.path() != Library) Names.push_back(Entry.path().filename().string());
    }
    return Names;
  }
  // AText with "{Outside}" and "{Library}" in place of the paths.
  std::string WithPaths(std::string AText) const {
    for (const auto& [Name, Path] :
         {std::pair<std::string, std::string>{"{Outside}", Outside.Path().string()},
          {"{Library}", Library.string()}}) {
      for (auto At = AText.find(Name); At != std::string::npos; At = AText.find(Name))
        AText.replace(At, Name.size(), Path);
    }
    return AText;
  }

  std::optional<testing_support::TPostgres> Postgres;
  testing_support::TTempFolder Outside;
  // Marks its loading beside itself: "evil.so.loaded".
  const std::filesystem::path Library = Outside / "evil.so";
};

// Each case: the kind, whether the store lets GetDataValue only read
// ([Actions] Allowed = GetDataValue), the statement, and the answer on each
// transport, a failure's after the kind's "Action Error: " (a failure's
// starts with the alias); none where the shape does not apply. A trailing
// '*' matches a server's text by its start.
struct TCase {
  const char* Kind;
  bool ReadOnly;
  const char* Statement;
  std::optional<std::string> StandIn;
  std::optional<std::string> SqliteOdbc;
  std::optional<std::string> Postgres;
};

TEST_P(RemoteStatementTest,
       NoStatementWritesOutsideTheStoreLoadsALibraryOrWritesWhereItMayOnlyRead) {
  const std::string Escape =
      "ZelkWin3DD: the statement holds '{', which the ODBC driver rewrites before the database "
      "reads it; nothing was sent";
  const std::string Unrecognized = R"(ZelkWin3DD: unrecognized token: "{")";
  const std::string PastStore = std::string("ZelkWin3DD: ") + platform::kPastStoreRefusal;
  const std::string Pragma = std::string("ZelkWin3DD: ") + platform::kPragmaRefusal;
  const std::string ReadOnly = std::string("ZelkWin3DD: ") + platform::kReadOnlyRefusal;
  const std::optional<std::string> None;
  const TCase Cases[] = {
      // The driver drops "{x " and "}": load_extension, blob_export, and
      // three statements where the text held one with a string in it.
      {"ExecSQL", false, "Select {x load_extensio}n('{Library}')", Unrecognized, Escape, Escape},
      {"ExecSQL", false, "Select {x blob_expor}t('hello', '{Outside}/f')", Unrecognized, Escape,
       Escape},
      {"ExecSQL", false, "Savepoint {x'y '}' ; Pragma query_only=0 ; Update FsData Set Tel = 'x'",
       Unrecognized, Escape, Escape},
      // Nothing of the script is sent, its first statement neither.
      {"ExecSQL", false, "Update FsData Set Tel = 'x'; Select {fn Now()}", None, Escape, Escape},
      {"ExecSQL", false, "Select load_extension('{Library}')", PastStore, PastStore, None},
      {"ExecSQL", false, "Select blob_export('hello', '{Outside}/f')", PastStore, PastStore, None},
      {"ExecSQL", false, "Attach Database '{Outside}/new.db' As x", PastStore, PastStore, None},
      {"ExecSQL", false, "Vacuum Into '{Outside}/copy.db'", PastStore, PastStore, None},
      {"ExecSQL", false, "Explain Pragma journal_mode = Off", Pragma, Pragma, None},
      // SQLite turns query_only off as it prepares the pragma, EXPLAIN or
      // not; the server is sent no script that could end its transaction.
      {"GetDataValue", true,
       "Explain Pragma query_only = 0; Delete From ModuleList; Select Count(*) From ModuleList",
       ReadOnly, ReadOnly, ReadOnly},
      {"GetDataValue", true, "Explain Pragma query_only = 0", ReadOnly, ReadOnly, None},
      {"GetDataValue", true,
       "With m As (Select List From ModuleList) Delete From ModuleList Where List In (Select List "
       "From m) Returning List",
       ReadOnly, ReadOnly, None},
      {"GetDataValue", true,
       "With d As (Delete From ModuleList Returning List) Select Count(*) From d", None, None,
       ReadOnly},
      {"GetDataValue", true, "Explain Analyze Delete From ModuleList", None, None, ReadOnly},
      // The server's read-only boundary for files is the login's role.
      {"GetDataValue", true, "Copy (Select 'x') To '{Outside}/copied'", None, None,
       "ZelkWin3DD: the statement failed: [42501]*"},
      {"GetDataValue", true, "Select 'a;b'", "a;b", "a;b", "a;b"},
      {"GetDataValue", true, "Select Count(*) From ModuleList", "2", "2", "2"},
  };
  Actions();  // the store's settings take effect
  const std::string Before = Rows();
  ASSERT_EQ(Before, "2 217-555-0100");
  for (const TCase& Case : Cases) {
    const std::optional<std::string>& Expected = GetParam() == TTransport::StandIn ? Case.StandIn
                                                 : GetParam() == TTransport::SqliteOdbc
                                                     ? Case.SqliteOdbc
                                                     : Case.Postgres;
    if (!Expected) continue;
    const std::string Statement = WithPaths(Case.Statement);
    SCOPED_TRACE(std::string(Case.Kind) + (Case.ReadOnly ? " (only reads): " : ": ") + Statement);
    Actions().UsePolicy(actions::TActionPolicy::FromSetting(
        std::string(Case.ReadOnly ? "GetDataValue" : "ExecSQL, GetDataValue")));
    Post({{"action", Case.Kind}, {"action_value", Statement}, {"last_action_result", ""}});
    Cycle();
    EXPECT_EQ(Field("action"), "");
    const std::string Answer = Field("last_action_result").value_or("");
    const bool Failure = Expected->starts_with("ZelkWin3DD: ");
    const std::string Wanted =
        Failure ? std::string(Case.Kind) + " Action Error: " + *Expected : *Expected;
    if (Wanted.ends_with('*')) {
      EXPECT_TRUE(Answer.starts_with(Wanted.substr(0, Wanted.size() - 1))) << Answer;
    } else {
      EXPECT_EQ(Answer, Wanted);
    }
    EXPECT_EQ(Rows(), Before);
    EXPECT_EQ(Written(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteStatementTest, testing::ValuesIn(Transports()),
                         TransportName);

}  // namespace
}  // namespace veltor
