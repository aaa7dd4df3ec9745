// One collection cycle: connect the dashboard, run the pending action, save
// every status value of the store in a fixed order, record "error" when the
// gathering stopped early, upload, and close the dashboard's query.
#pragma once

#include <string>

#include "actions/PendingActions.h"
#include "dashboard/ChangeTracker.h"
#include "dashboard/hwMongo.h"
#include "platform/EventLog.h"

namespace veltor::collect {

// The service's own version, reported as "veltor_ver".
inline constexpr const char* kServiceVersion = "1.40";
// The dashboard database that holds the store documents.
inline constexpr const char* kDashboardDatabase = "harwick";

// Fields of the service module that a cycle reads.
struct TCycleSettings {
  const std::string& CollectionName;
  const std::string& ZelkUpgradePath;
};

class TCollectionCycle {
 public:
  TCollectionCycle(dashboard::ThwMongo& AhwMongo, dashboard::TChangeTracker& AChanges,
                   actions::TPendingActions& AActions, platform::IEventLog& AEventLog,
                   TCycleSettings ASettings);

  // Returns normally whatever the collection and the upload do; each of
  // their failures is logged once.
  void PushValuesToDashboard();

 private:
  void SaveCurrentValue(const std::string& AKey, const std::string& AValue);

  dashboard::ThwMongo& FhwMongo;
  dashboard::TChangeTracker& FChanges;
  actions::TPendingActions& FActions;
  platform::IEventLog& FEventLog;
  TCycleSettings FSettings;
};

}  // namespace veltor::collect
