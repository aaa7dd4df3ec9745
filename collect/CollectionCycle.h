// One collection cycle: the pending action, then every status value of the
// store in a fixed order, then the upload.
#pragma once

#include "actions/PendingActions.h"
#include "dashboard/ChangeTracker.h"

namespace veltor::collect {

// The service's own version, reported as "veltor_ver".
inline constexpr const char* kServiceVersion = "1.40";

class TCollectionCycle {
 public:
  TCollectionCycle(dashboard::TChangeTracker& AChanges, actions::TPendingActions& AActions);

  void PushValuesToDashboard();

 private:
  dashboard::TChangeTracker& FChanges;
  actions::TPendingActions& FActions;
};

}  // namespace veltor::collect
