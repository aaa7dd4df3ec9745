// The store's text in its code page, over both SQLite transports: what the
// point-of-sale programs wrote in Windows-1252 reads as UTF-8, what the
// program writes back goes in Windows-1252, and a UTF-8 store passes as it is.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/CodePage.h"
#include "platform/StoreClient.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"

namespace veltor::storedb {
namespace {

using platform::TCodePage;

// Texts as the store keeps them in Windows-1252, and as UTF-8.
const struct {
  const char* Stored;
  const char* Read;
} kWindows1252Texts[] = {
    {"Lane 4", "Lane 4"},
    {"Caf\xE9 \xC9lan", "Caf\xC3\xA9 \xC3\x89lan"},  // accents
    {"\x80 5,00", "\xE2\x82\xAC 5,00"},              // the euro sign
    {"a\x81"
     "b\x8D"
     "c",
     "a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"
     "c"},  // bytes 1252 leaves undefined
    {"\x93quoted\x94 \x96 \xFF", "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x93 \xC3\xBF"},
};

TEST(CodePageTest, Windows1252DecodesEveryByteAndEncodesWhatItHolds) {
  const TCodePage Windows1252(TCodePage::TKind::Windows1252);
  for (const auto& Text : kWindows1252Texts) {
    SCOPED_TRACE(Text.Read);
    EXPECT_EQ(Windows1252.ToUtf8(Text.Stored), Text.Read);
  }
  EXPECT_EQ(Windows1252.FromUtf8("Caf\xC3\xA9 \xE2\x82\xAC \xC5\xBD"), "Caf\xE9 \x80 \x8E");
  // What 1252 cannot hold, and what is no UTF-8, is a question mark.
  EXPECT_EQ(Windows1252.FromUtf8("\xE2\x9C\x93 \xF0\x9F\x98\x80 \xFF!"), "? ? ?!");
  // UTF-8 passes as it is.
  EXPECT_EQ(TCodePage().ToUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(TCodePage().FromUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");

  for (const auto& [Setting, Kind] :
       {std::pair{"1252", TCodePage::TKind::Windows1252},
        std::pair{" Windows-1252 ", TCodePage::TKind::Windows1252},
        std::pair{"CP1252", TCodePage::TKind::Windows1252},
        std::pair{"utf-8", TCodePage::TKind::Utf8}, std::pair{"UTF8", TCodePage::TKind::Utf8},
        std::pair{"65001", TCodePage::TKind::Utf8}}) {
    ASSERT_TRUE(TCodePage::FromSetting(Setting).has_value()) << Setting;
    EXPECT_EQ(TCodePage::FromSetting(Setting)->Kind(), Kind) << Setting;
  }
  for (const char* Unknown : {"", "1250", "latin1", "932"}) {
    EXPECT_FALSE(TCodePage::FromSetting(Unknown).has_value()) << Unknown;
  }
}

class StoreCodePageTest : public testing::TestWithParam<testing_support::TStoreTransport> {
 protected:
  StoreCodePageTest() {
    Dictionary = testing_support::CreateStoreDictionary(Program / "data");
    testing_support::RunSql(Dictionary, "CREATE TABLE SiteNames (Id INTEGER, Name VARCHAR(40))");
    Program.Write("Ads.ini", "[Databases]\nZelkWin3DD=" +
                                 testing_support::AdsIniPath(GetParam(), Dictionary) + ";D\n");
  }

  std::unique_ptr<platform::IStoreConnection> Connect(TCodePage ACodePage) {
    auto Settings = testing_support::ServerSettings(GetParam());
    Settings.CodePage = ACodePage;
    return Client->Connect({"ZelkWin3DD", "User1", "", platform::TTableType::Default, Settings});
  }

  // The bytes the store keeps in row AId, read past the program.
  std::string StoredBytes(int AId) {
    sqlite3* Db = nullptr;
    sqlite3_open_v2(Dictionary.string().c_str(), &Db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* Statement = nullptr;
    sqlite3_prepare_v2(Db, "SELECT CAST(Name AS BLOB) FROM SiteNames WHERE Id = ?", -1, &Statement,
                       nullptr);
    sqlite3_bind_int(Statement, 1, AId);
    std::string Bytes;
    if (sqlite3_step(Statement) == SQLITE_ROW) {
      Bytes.assign(static_cast<const char*>(sqlite3_column_blob(Statement, 0)),
                   static_cast<std::size_t>(sqlite3_column_bytes(Statement, 0)));
    }
    sqlite3_finalize(Statement);
    sqlite3_close(Db);
    return Bytes;
  }

  testing_support::TTempFolder Program{testing_support::StoreFolderBase(GetParam())};
  std::filesystem::path Dictionary;
  std::unique_ptr<platform::IStoreClient> Client = platform::CreateStoreClient(Program.Path());
};

TEST_P(StoreCodePageTest, AWindows1252StoreReadsAsUtf8AndIsWrittenInItsCodePage) {
  if (GetParam() == testing_support::TStoreTransport::Odbc && testing_support::kOdbcThroughWine) {
    GTEST_SKIP()
        << "on Windows every ODBC text goes wide, and SQLite's driver converts it as UTF-8";
  }
  int Id = 0;
  for (const auto& Text : kWindows1252Texts) {
    testing_support::RunSql(Dictionary, "INSERT INTO SiteNames VALUES (" + std::to_string(++Id) +
                                            ", '" + Text.Stored + "')");
  }
  auto Store = Connect(TCodePage(TCodePage::TKind::Windows1252));
  auto Rows = Store->Open("Select Name From SiteNames Order By Id");
  for (const auto& Text : kWindows1252Texts) {
    ASSERT_FALSE(Rows->Eof());
    EXPECT_EQ(Rows->AsString(0), Text.Read);
    Rows->Next();
  }
  // A statement's text, a bound text and a condition go in Windows-1252.
  Store->Execute("INSERT INTO SiteNames VALUES (10, 'Caf\xC3\xA9 \xE2\x82\xAC')");
  Store->ExecuteMany("INSERT INTO SiteNames VALUES (?, ?)",
                     {{{platform::TStoreValue::TKind::Integer, 11, 0, ""},
                       {platform::TStoreValue::TKind::Text, 0, 0, "\xC3\x89lan \xE2\x9C\x93"}}});
  EXPECT_EQ(StoredBytes(10), "Caf\xE9 \x80");
  EXPECT_EQ(StoredBytes(11), "\xC9lan ?");
  EXPECT_EQ(
      Store->Open("Select Id From SiteNames Where Name = 'Caf\xC3\xA9 \xC3\x89lan'")->AsString(0),
      "2");
}

TEST_P(StoreCodePageTest, AUtf8StorePassesAsItIs) {
  testing_support::RunSql(
      Dictionary, "INSERT INTO SiteNames VALUES (1, 'Caf\xC3\xA9 \xE2\x82\xAC \xE2\x9C\x93')");
  auto Store = Connect(TCodePage(TCodePage::TKind::Utf8));
  EXPECT_EQ(Store->Open("Select Name From SiteNames")->AsString(0),
            "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x9C\x93");
  Store->Execute("INSERT INTO SiteNames VALUES (2, '\xC3\x89lan')");
  EXPECT_EQ(StoredBytes(2), "\xC3\x89lan");
}

INSTANTIATE_TEST_SUITE_P(Transports, StoreCodePageTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor::storedb
