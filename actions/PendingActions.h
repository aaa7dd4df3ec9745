// The remote actions that the dashboard posts into the store's document:
// "action" names the task and "action_value" is its argument. Once per
// cycle the handler runs a posted action and saves its outcome
// ("last_action", "last_action_timestamp", "last_action_result") with the
// cycle's values; the upload then empties the request.
#pragma once

#include <string>

#include "WicRefresh.h"
#include "dashboard/ChangeTracker.h"
#include "dashboard/hwMongo.h"
#include "platform/EventLog.h"
#include "storedb/StoreDatabase.h"

namespace veltor::actions {

class TPendingActions {
 public:
  TPendingActions(dashboard::ThwMongo& AhwMongo, dashboard::TChangeTracker& AChanges,
                  storedb::TStoreDatabase& AStore, platform::IEventLog& AEventLog,
                  dashboard::TStoreAddress AAddress);

  // Reads the action fields of the store's document (creating those it
  // lacks), runs a pending action, and saves its outcome. A failure of the
  // action is its outcome; a failure to read the document passes on.
  void CheckForPendingActions();

  void DoUpdateWicCat() { FWic.DoUpdateWicCat(); }
  void DoUpdateWicAPL() { FWic.DoUpdateWicAPL(); }

 private:
  dashboard::ThwMongo& FhwMongo;
  dashboard::TChangeTracker& FChanges;
  storedb::TStoreDatabase& FStore;
  platform::IEventLog& FEventLog;
  dashboard::TStoreAddress FAddress;
  TWicRefresh FWic;
};

}  // namespace veltor::actions
