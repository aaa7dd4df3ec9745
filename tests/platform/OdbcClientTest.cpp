// What only the ODBC transport has to get right: the types and texts the
// driver hands over, parameters of each kind, the connection string built
// from its template, and connect failures that say what went wrong without
// the password.
#include <gtest/gtest.h>

#include <string>

#include "platform/StoreClient.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"

namespace veltor::storedb {
namespace {

using platform::TStoreValue;
using TKind = platform::TStoreValue::TKind;

class OdbcClientTest : public testing::Test {
 protected:
  // A skip here returns before anything is created, and the test body does not run.
  void SetUp() override {
    if (testing_support::kSqliteOdbcDriver.empty()) GTEST_SKIP() << "no SQLite ODBC driver";
    Dictionary = testing_support::CreateStoreDictionary(Program / "data");
    Program.Write("Ads.ini", "[Databases]\nZelkWin3DD=" + AdsIniPath(Dictionary) + ";D\n");
  }

  // Spells both the entry in Ads.ini and the path expected back from a connection, so the two
  // follow one rule.
  static std::string AdsIniPath(const std::filesystem::path& APath) {
    return testing_support::AdsIniPath(testing_support::TStoreTransport::Odbc, APath);
  }

  std::unique_ptr<platform::IStoreConnection> Connect(const std::string& ATemplate,
                                                      const std::string& APassword = "") {
    auto Server = testing_support::ServerSettings(testing_support::TStoreTransport::Odbc);
    // An empty template keeps the connection string that the test settings bring along.
    if (!ATemplate.empty()) Server.DictionaryConnection = ATemplate;
    return Client->Connect(
        {"ZelkWin3DD", "User1", APassword, platform::TTableType::Default, Server});
  }

  std::string Driver() const { return std::string(testing_support::kSqliteOdbcDriver); }

  testing_support::TTempFolder Program{
      testing_support::StoreFolderBase(testing_support::TStoreTransport::Odbc)};
  std::filesystem::path Dictionary;
  // Must stay below Program, whose path it takes, as members are initialized in order of
  // declaration. It is also created before SetUp writes Ads.ini, so the tests rely on the alias
  // being looked up no earlier than Connect.
  std::unique_ptr<platform::IStoreClient> Client = platform::CreateStoreClient(Program.Path());
};

TEST_F(OdbcClientTest, ValuesOfEveryKindGoInAsParametersAndComeBackAsTexts) {
  auto Store = Connect("");
  Store->Execute("Create Table Kinds (Id INTEGER, B BIT, N INTEGER, R DOUBLE, T TEXT, D DATE)");
  // Grows to 100005 bytes, 6667 copies of 15 bytes in UTF-8, so a text cut at a buffer's end or
  // inside a character would show.
  std::string Long;
  while (Long.size() < 100000) Long += "Zoë Café ✓ ";
  // An empty {} is a default value and has to arrive as a null. N and R hold numbers in the first
  // row and nulls in the second, so the kind bound to one parameter changes within a single
  // ExecuteMany.
  const std::vector<std::vector<TStoreValue>> Rows = {
      {{TKind::Integer, 1, 0, ""},
       {TKind::Integer, 1, 0, ""},
       {TKind::Integer, -42, 0, ""},
       {TKind::Real, 0, 2.5, ""},
       {TKind::Text, 0, 0, "Zoë Café"},
       {TKind::Text, 0, 0, "2026-11-02"}},
      {{TKind::Integer, 2, 0, ""},
       {TKind::Integer, 0, 0, ""},
       {},
       {},
       {TKind::Text, 0, 0, Long},
       {}},
  };
  Store->ExecuteMany("Insert Into Kinds Values (?, ?, ?, ?, ?, ?)", Rows);

  // The typeof columns are worked out by SQLite itself and tell a null from an empty text, which
  // AsString alone cannot, as it gives "" for a null.
  auto Result = Store->Open(
      "Select B, N, R, T, D, typeof(N) tn, typeof(R) tr, typeof(T) tt From Kinds Order By Id");
  // B was stored as 1 but reads as "True" because its column is declared BIT; the integer in N
  // stays a number.
  const std::vector<std::string> First = {"True",       "-42",     "2.5",  "Zoë Café",
                                          "2026-11-02", "integer", "real", "text"};
  for (std::size_t I = 0; I < First.size(); ++I) EXPECT_EQ(Result->AsString(I), First[I]) << I;
  EXPECT_EQ(Result->AsFloat(2), 2.5);
  Result->Next();
  const std::vector<std::string> Second = {"False", "", "", Long, "", "null", "null", "text"};
  for (std::size_t I = 0; I < Second.size(); ++I) EXPECT_EQ(Result->AsString(I), Second[I]) << I;
  EXPECT_EQ(Result->AsFloat(1), 0);
  Result->Next();
  EXPECT_TRUE(Result->Eof());

  // The same texts through the statement itself (not under wine, where
  // unixODBC narrows a wide statement byte by byte for this driver).
  if (!testing_support::kOdbcThroughWine) {
    EXPECT_EQ(Store->Open("Select 'Zoë' || ' ✓' x")->AsString(0), "Zoë ✓");
  }
  const auto Columns = Store->Columns("Kinds");
  ASSERT_EQ(Columns.size(), 6u);
  EXPECT_EQ(Columns[1], (std::pair<std::string, std::string>{"B", "BIT"}));
}

TEST_F(OdbcClientTest, ConnectFailuresSayWhatWentWrongAndNeverShowThePassword) {
  // The ';' and '}' force braces and a doubled '}', so the connection string holds {s3cr;et}}pw}.
  // Masking only the plain spelling would miss that form.
  const std::string Password = "s3cr;et}pw";
  struct TCase {
    std::string Template;
    std::string Expected;
  };
  // The last row names a driver that exists. NoCreat=1 keeps it from creating the missing database
  // file, which would let the connect succeed.
  const TCase Cases[] = {
      {"Driver=/nonexistent/libnothing.so;Database={Path};PWD={Password}",
       "the ODBC driver or data source named in the connection string is not installed"},
      {"DSN=NoSuchDataSource;PWD={Password}",
       "the ODBC driver or data source named in the connection string is not installed"},
      {"Driver=" + Driver() + ";Database={Path}.missing;NoCreat=1;PWD={Password}",
       "the driver refused the connection"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Template);
    try {
      Connect(Case.Template, Password);
      FAIL() << "connected";
    } catch (const std::runtime_error& E) {
      const std::string Message = E.what();
      EXPECT_NE(Message.find("Cannot connect to ZelkWin3DD through ODBC"), std::string::npos)
          << Message;
      EXPECT_NE(Message.find(Case.Expected), std::string::npos) << Message;
      EXPECT_NE(Message.find("PWD=***"), std::string::npos) << Message;
      // The part before the first special character is the same in the plain and the braced form,
      // so this one search covers both.
      EXPECT_EQ(Message.find("s3cr"), std::string::npos) << Message;
    }
  }
}

TEST_F(OdbcClientTest, APasswordCannotChooseTheDriverThatIsLoaded) {
  // The driver manager takes the last of two Driver keywords: an unbraced
  // password would load a library of its own choosing here. (The SQLite
  // driver reads its own keywords without regard to braces, so only the
  // driver manager's keywords can show this.)
  const std::string Template = "Driver=" + Driver() + ";Database={Path};NoCreat=1;PWD={Password}";
  // The second password also needs its '}' doubled: within plain braces the value would end right
  // after "a", and the Driver behind it would count again.
  const std::vector<std::string> Passwords = {"x;Driver=/nonexistent/evil.so",
                                              "a}b;Driver=/nonexistent/evil.so", "{braced}"};
  for (const std::string& Password : Passwords) {
    SCOPED_TRACE(Password);
    auto Store = Connect(Template, Password);
    // Connecting is not proof enough: a query has to run, and it finds the new dictionary's table
    // empty.
    EXPECT_EQ(Store->Open("Select Count(*) From FsData")->AsString(0), "0");
  }
}

TEST_F(OdbcClientTest, ADictionaryThatIsNoDatabaseFailsTheConnectNamingTheAlias) {
  // Replaces the dictionary that SetUp made. SQLite looks at a file's content only when it first
  // reads from it, so merely opening this one would succeed; Connect must notice it before a later
  // statement does.
  Program.Write("data/ZelkWin3DD.add", "not a database, but a text file of some length\n");
  try {
    Connect("");
    FAIL() << "connected";
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("ZelkWin3DD"), std::string::npos) << E.what();
  }
}

TEST_F(OdbcClientTest, TheConnectionPathIsTheAliasFolderAsAdsIniSpellsIt) {
  EXPECT_EQ(Connect("")->ConnectionPath(), AdsIniPath(Program / "data"));
}

}  // namespace
}  // namespace veltor::storedb
