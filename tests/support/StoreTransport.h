// The two ways to the store database that the store tests run over: the
// embedded stand-in, and ODBC to the same SQLite dictionary through the
// SQLite ODBC driver (where the build found the driver).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StoreClient.h"

namespace veltor::testing_support {

enum class TStoreTransport { StandIn, Odbc };

// The driver's library or registered name; empty where the build has none.
inline constexpr std::string_view kSqliteOdbcDriver = VELTOR_SQLITE_ODBC_DRIVER;
// The Windows build reaches the driver under wine, whose odbc32 hands the
// calls to the host's unixODBC: the driver opens host paths.
inline constexpr bool kOdbcThroughWine = VELTOR_ODBC_THROUGH_WINE;

inline std::vector<TStoreTransport> StoreTransports() {
  if (kSqliteOdbcDriver.empty()) return {TStoreTransport::StandIn};
  return {TStoreTransport::StandIn, TStoreTransport::Odbc};
}

inline std::string TransportName(const testing::TestParamInfo<TStoreTransport>& AInfo) {
  return AInfo.param == TStoreTransport::Odbc ? "Odbc" : "StandIn";
}

// The SQLite ODBC driver's connection string for a dictionary file; it
// must not create a missing file.
inline std::string SqliteOdbcTemplate() {
  return "Driver=" + std::string(kSqliteOdbcDriver) + ";Database={Path};NoCreat=1";
}

inline platform::TStoreServerSettings ServerSettings(TStoreTransport ATransport) {
  platform::TStoreServerSettings Settings;
  if (ATransport == TStoreTransport::Odbc) {
    Settings.DictionaryConnection = SqliteOdbcTemplate();
    // SQLite opens no folder: a database file in it stands for the free
    // tables, and a missing folder fails the connect as on the stand-in.
    Settings.FreeTableConnection = SqliteOdbcTemplate().substr(0, SqliteOdbcTemplate().find(';')) +
                                   ";Database={Path}FreeTables.sqlite";
  }
  return Settings;
}

// Where a test keeps the store files that ATransport reaches. Under wine
// the host's driver and the Windows side must name the same file: a folder
// below Z:\tmp, which both spell "/tmp/..." (the current drive is Z:).
inline std::filesystem::path StoreFolderBase(TStoreTransport ATransport) {
  if (kOdbcThroughWine && ATransport == TStoreTransport::Odbc) return "Z:\\tmp";
  return std::filesystem::temp_directory_path();
}

// APath as "Ads.ini" spells it for ATransport.
inline std::string AdsIniPath(TStoreTransport ATransport, const std::filesystem::path& APath) {
  std::string Text = APath.string();
  if (!kOdbcThroughWine || ATransport != TStoreTransport::Odbc) return Text;
  if (Text.size() > 1 && Text[1] == ':') Text.erase(0, 2);
  for (char& C : Text) {
    if (C == '\\') C = '/';
  }
  return Text;
}

// The failure text of a statement that SQLite refuses with AMessage.
inline std::string StatementError(TStoreTransport ATransport, const std::string& AAlias,
                                  const std::string& AMessage) {
  if (ATransport == TStoreTransport::StandIn) return AAlias + ": " + AMessage;
  return AAlias + ": the statement failed: [HY000] [SQLite]" + AMessage + " (1)";
}

// The section of the service settings file that selects ATransport.
inline std::string StoreDatabaseSection(TStoreTransport ATransport) {
  const auto Settings = ServerSettings(ATransport);
  if (Settings.DictionaryConnection.empty()) return {};
  return "[StoreDatabase]\nDictionaryConnection=" + Settings.DictionaryConnection +
         "\nFreeTableConnection=" + Settings.FreeTableConnection + "\n";
}

}  // namespace veltor::testing_support
