// The store's point-of-sale database as the service reaches it: its
// connections and work queries, the database location kept in "Ads.ini"
// (derived from the point-of-sale path table and repaired), and the
// store's identity.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "AdsConnection.h"
#include "platform/EventLog.h"
#include "platform/Finally.h"
#include "platform/Network.h"
#include "platform/PublicAddress.h"
#include "platform/StoreClient.h"

namespace veltor::storedb {

inline constexpr const char* kAdsIniFile = "Ads.ini";
// The point-of-sale path table, in the path table folder.
inline constexpr const char* kPathTableFile = "FilePath.dbf";
// The aliases of "Ads.ini" the service connects: the data dictionary, the
// free tables, the report definitions.
inline constexpr const char* kDictionaryKey = "ZelkWin3DD";
inline constexpr const char* kFreeTablesKey = "ZelkWin3Path";
inline constexpr const char* kReportsKey = "RepDefs";
inline constexpr const char* kStorePasswordFile = "store-password";
inline constexpr const char* kReportsPasswordFile = "reports-password";
inline constexpr const char* kDefaultPublicIPHost = "ifconfig.me";
inline constexpr int kDefaultActionTimeoutSeconds = 60 * 60;

// The statement that lifts the server's statement limit at start-up, and
// the two that name the store.
inline constexpr const char* kStartupStatement =
    "Try Execute Procedure sp_SetStatementLimit(0); Catch All End;";
inline constexpr const char* kIdentityQuery = "Select EnterpriseID, StoreID From FsData;";
inline constexpr const char* kSiteQuery =
    "Select Address Zelk01_Site_Address, Tel Zelk01_Site_Tel From FsData";

// What the store database needs of the world around it.
struct TStoreEnvironment {
  std::filesystem::path ProgramFolder;
  std::string SettingsFileName;  // the service settings file, beside the program
  platform::IEventLog& EventLog;
  platform::IStoreClient& Client;
  platform::INetwork& Network;
  platform::IHttpClient& Http;
  bool CheckPathRun = false;  // the "/checkpath" run repairs more
  std::chrono::milliseconds PublicIPTimeout = platform::kPublicIPTimeout;
};

// The settings that reach the store database from the settings file.
struct TStoreSettings {
  std::filesystem::path CredentialsFolder;
  std::string PathTableFolder;
  std::string PublicIPHost = kDefaultPublicIPHost;
  // How the aliases reach their server (section "StoreDatabase").
  platform::TStoreServerSettings Server;
  // The time limit of each statement of a remote action (a maintenance
  // script may run long); the cycle's own statements keep Server's.
  std::chrono::seconds ActionTimeout{kDefaultActionTimeoutSeconds};
  // Every connection opens the database read-only (the configuration check).
  bool ReadOnly = false;
};

// The two sets of tables the service reads: the data dictionary's, and the
// free tables of the folder.
enum class TStoreTables { Dictionary, FreeTables };

// Inserts the server port ":6262" after the host of a UNC path that lacks it.
void AddPortToPath(std::string& APath);

class TStoreDatabase {
 public:
  explicit TStoreDatabase(TStoreEnvironment AEnvironment);
  TStoreDatabase(const TStoreDatabase&) = delete;
  TStoreDatabase& operator=(const TStoreDatabase&) = delete;

  // Takes effect at the next connect of each connection.
  void Configure(TStoreSettings ASettings);

  // The store database folder as the file system names it (no server port);
  // connects the dictionary connection when it is closed, and throws when
  // the database cannot be connected.
  std::string DatabasePath();
  // Sets the dictionary connection, then the free-table connection, to not connected.
  void CloseConnections();
  // Lets each connection try again that failed to connect (see
  // TAdsConnection::SetConnected): at the end of every cycle.
  void ForgetFailedConnects();
  // Lifts the server's statement limit; throws on failure (callers ignore it).
  void RunStartupStatement();
  // Until the returned guard ends, the dictionary connection's statements
  // run under the remote actions' time limit instead of the cycle's.
  [[nodiscard]] auto UseActionTimeLimit() {
    FDictionary.SetStatementTimeout(FSettings.ActionTimeout);
    return platform::TFinally(
        [this] { FDictionary.SetStatementTimeout(FSettings.Server.StatementTimeout); });
  }
  // The work query of ATables, closed and holding ASql; it connects when it
  // is opened or run.
  TAdsQuery& Query(std::string_view ASql, TStoreTables ATables = TStoreTables::Dictionary);
  // The dictionary connection, connected; throws when it cannot be.
  platform::IStoreConnection& Dictionary();
  // Whether either connection is open, or the one to ATables.
  bool Connected() const;
  bool Connected(TStoreTables ATables) const;
  // What the connection to ATables connects with; the password is read
  // again before each connect.
  const platform::TStoreConnectionParams& ConnectionParams(TStoreTables ATables) const;
  // Fills and repairs the "Databases" entries of "Ads.ini"; in the
  // "/checkpath" run also the upgrade folder AZelkUpgradePath.
  void CheckAdsIniPath(std::string& AZelkUpgradePath);
  // The folder the point-of-sale path table (FilePath.dbf in the path
  // table folder) gives for the category ACategory ("DEFAULT", "APPPATH";
  // letter case and padding ignored), with a trailing separator; empty when
  // nothing was found. Failures are logged, never thrown.
  std::string FetchFilePathValue(const std::string& ACategory);
  // Writes APath under AKey in section ASection of AIniFile beside the
  // program, at once; entries of "Ads.ini" get the server port rule. An
  // entry of "Ads.ini" that cannot be written (outside the "/checkpath"
  // run) is logged once and used from memory by the connections.
  void SavePathToIni(const std::string& APath, const std::string& AIniFile,
                     const std::string& ASection, const std::string& AKey);
  // Finds the store's enterprise and store ids; settles its own failures
  // and closes both connections however it ends.
  void LoadEnterpriseStoreIDs(std::string& AEnterpriseID, std::string& AStoreID);
  // The machine's public address, or empty.
  std::string PublicIP();

 private:
  void AdsConnectionDBBeforeConnect(TAdsConnection& Sender);
  void UseUnsavedEntry(TAdsConnection& Sender);
  const TAdsConnection& Connection(TStoreTables ATables) const;

  TAdsConnection FDictionary;  // AdsConnectionDB
  TAdsConnection FFreeTables;  // AdsConnectionCDX
  TAdsQuery FDictionaryQuery;  // qryHelper
  TAdsQuery FFreeTablesQuery;  // qryHelperCDX
  TStoreEnvironment FEnvironment;
  // Entries of "Ads.ini" derived in this run that could not be written, by
  // alias; whether that was logged.
  std::map<std::string, std::string> FUnsavedAdsEntries;
  bool FAdsIniUnwritableLogged = false;
  TStoreSettings FSettings;
};

}  // namespace veltor::storedb
