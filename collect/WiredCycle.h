// The parts of a cycle wired together, in one place for the service module
// and the tests: the change tracker over the cycle's value maps, the
// pending actions and the collection cycle, built whole in one step.
#pragma once

#include <filesystem>
#include <string>

#include "CollectionCycle.h"
#include "actions/PendingActions.h"
#include "dashboard/ChangeTracker.h"

namespace veltor::collect {

// What the cycle works on; all of it outlives the wired cycle.
struct TCycleSetup {
  dashboard::ThwMongo& hwMongo;
  storedb::TStoreDatabase& Store;
  platform::IEventLog& EventLog;
  platform::INetwork& Network;
  platform::IProcesses& Processes;
  dashboard::TValueMap& CurrentValues;
  dashboard::TValueMap& UploadedValues;
  // The store's document (its ids may be found after the wiring).
  dashboard::TStoreAddress Address;
  // The record of remote actions beside the program.
  std::filesystem::path ActionRecordFile;
  const std::string& ZelkUpgradePath;
  // The time now, for the pending actions and the targets of their runs.
  actions::TActionClock Clock;
};

class TWiredCycle {
 public:
  explicit TWiredCycle(const TCycleSetup& ASetup)
      : Changes(ASetup.CurrentValues, ASetup.UploadedValues, ASetup.hwMongo, ASetup.Address,
                ASetup.EventLog),
        Actions(ASetup.hwMongo, Changes, ASetup.Store, ASetup.EventLog, ASetup.Network,
                ASetup.Address, ASetup.ActionRecordFile),
        Cycle(TCycleParts{ASetup.hwMongo, Changes, Actions, ASetup.Store, ASetup.EventLog,
                          ASetup.Network, ASetup.Processes, ASetup.Address.CollectionName,
                          ASetup.ZelkUpgradePath}) {
    Actions.SetClock(ASetup.Clock);
  }
  TWiredCycle(const TWiredCycle&) = delete;
  TWiredCycle& operator=(const TWiredCycle&) = delete;

  dashboard::TChangeTracker Changes;
  actions::TPendingActions Actions;
  TCollectionCycle Cycle;
};

}  // namespace veltor::collect
