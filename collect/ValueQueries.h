// Status values read out of the store database: the first row of a
// statement as one value per column, the enabled point-of-sale modules and
// the registered sync clients.
#pragma once

#include <string>

#include "dashboard/ChangeTracker.h"
#include "platform/EventLog.h"
#include "storedb/StoreDatabase.h"

namespace veltor::collect {

// Which work query a statement runs on: ttCDX the free-table connection's,
// every other type the data dictionary's.
enum class TADSTableType { ttDefault, ttCDX };

class TValueQueries {
 public:
  TValueQueries(storedb::TStoreDatabase& AStore, dashboard::TChangeTracker& AChanges,
                platform::IEventLog& AEventLog);

  // Runs AQueryS and saves its first row; a failure is logged and costs
  // only this statement's values.
  void PushDataSetValues(const std::string& AQueryS, TADSTableType ATableType);
  // Opens ADataSet (its text already set) and saves its first row, one value
  // per column under the column's name; leaves it open. Failures pass on.
  void PushDataSetValues(storedb::TAdsQuery& ADataSet);
  // "ZelkWin3_Module.<name>" = "T" for every enabled module with a name.
  // Failures pass on.
  void PushZelkWin3Modules();
  // "SyncClients.<name>" = "T" for every sync client, '.' in names as '-'.
  // Failures pass on.
  void PushSyncClients();

 private:
  storedb::TStoreDatabase& FStore;
  dashboard::TChangeTracker& FChanges;
  platform::IEventLog& FEventLog;
};

}  // namespace veltor::collect
