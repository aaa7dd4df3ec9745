// One collection cycle: connect the dashboard, run the pending action, save
// every status value of the store in a fixed order, record "error" when the
// gathering stopped early, upload, and close the dashboard's query.
#pragma once

#include <string>

#include "Probes.h"
#include "ValueQueries.h"
#include "Version.h"
#include "actions/PendingActions.h"
#include "dashboard/ChangeTracker.h"
#include "dashboard/hwMongo.h"
#include "platform/EventLog.h"
#include "platform/Network.h"
#include "platform/Processes.h"
#include "storedb/StoreDatabase.h"

namespace veltor::collect {

// What a cycle works with; all of it belongs to the service module.
struct TCycleParts {
  dashboard::ThwMongo& hwMongo;
  dashboard::TChangeTracker& Changes;
  actions::TPendingActions& Actions;
  storedb::TStoreDatabase& Store;
  platform::IEventLog& EventLog;
  platform::INetwork& Network;
  platform::IProcesses& Processes;
  const std::string& CollectionName;
  const std::string& ZelkUpgradePath;
};

class TCollectionCycle {
 public:
  explicit TCollectionCycle(TCycleParts AParts);

  // Returns normally whatever the collection and the upload do; each of
  // their failures is logged once.
  void PushValuesToDashboard();

 private:
  // Every value of the store, in order; the first failure ends it.
  void CollectValues();
  void SaveCurrentValue(const std::string& AKey, const std::string& AValue);
  // "Zelk01_ver": the file version of the point-of-sale program in the
  // upgrade folder, when the folder is set and the program is there.
  void SavePointOfSaleVersion();

  TCycleParts FParts;
  TValueQueries FQueries;
  TProgramProbes FProbes;
};

}  // namespace veltor::collect
