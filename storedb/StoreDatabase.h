// The store's point-of-sale database as the service reaches it: the
// connections to the data dictionary and to the free-table folder, the
// database location kept in "Ads.ini", and the store's identity.
#pragma once

#include <filesystem>
#include <string>

#include "platform/EventLog.h"

namespace veltor::storedb {

// One connection to the store database, opened on demand.
struct TStoreConnection {
  bool Connected = false;
};

class TStoreDatabase {
 public:
  TStoreDatabase(std::filesystem::path AProgramFolder, platform::IEventLog& AEventLog);

  // The store database folder as the file system names it (no server port);
  // connects the dictionary connection when it is closed. Throws when the
  // database cannot be connected.
  std::string DatabasePath();

  // Sets the dictionary connection, then the free-table connection, to not connected.
  void CloseConnections();

  // "Try Execute Procedure sp_SetStatementLimit(0); Catch All End;"; any failure is ignored.
  void RunStartupStatement();

  // Fills and repairs the "Databases" entries of "Ads.ini".
  void CheckAdsIniPath();

  // The folder that the point-of-sale path table gives for ACommandText, with
  // a trailing separator; empty when none was found (failures are logged).
  std::string FetchFilePathValue(const std::string& ACommandText, const std::string& AFieldName);

  // Finds the store's enterprise and store ids; settles its own failures.
  void LoadEnterpriseStoreIDs(std::string& AEnterpriseID, std::string& AStoreID);

  TStoreConnection AdsConnectionDB;
  TStoreConnection AdsConnectionCDX;

 private:
  std::filesystem::path FProgramFolder;
  platform::IEventLog& FEventLog;
};

}  // namespace veltor::storedb
