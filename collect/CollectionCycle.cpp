#include "CollectionCycle.h"

#include "platform/LocalTime.h"

namespace veltor::collect {

TCollectionCycle::TCollectionCycle(dashboard::TChangeTracker& AChanges,
                                   actions::TPendingActions& AActions)
    : FChanges(AChanges), FActions(AActions) {}

void TCollectionCycle::PushValuesToDashboard() {
  // Only the constants and the heartbeat so far: the value queries, probes
  // and the upload come with the store database and dashboard clients.
  FActions.CheckForPendingActions();
  FChanges.SaveCurrentValue("veltor_ver", kServiceVersion);
  FChanges.SaveCurrentValue("Checked", platform::NowTimestampText());
}

}  // namespace veltor::collect
