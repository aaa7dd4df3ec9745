// The remote actions that the dashboard posts into the store's document:
// "action" names the task and "action_value" is its argument. Once per
// cycle the handler runs a posted action and saves its outcome
// ("last_action", "last_action_timestamp", "last_action_result") with the
// cycle's values; the upload then empties the request.
#pragma once

#include <string>

#include "ActionKinds.h"
#include "ActionPolicy.h"
#include "ActionRecord.h"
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
                  dashboard::TStoreAddress AAddress, std::filesystem::path ARecordFile);

  // Takes the action fields from the store's document as this cycle read
  // it, runs a pending action at most once (see TActionRecord), saves its
  // outcome and has the upload clear the request. A failure of the action
  // is its outcome; a request field that is not text is answered with an
  // error that names its type. Without a read document nothing runs.
  void CheckForPendingActions();

  // The kinds this store runs; a request of another kind is answered as
  // refused and cleared, never run. Every kind until one is set.
  void UsePolicy(TActionPolicy APolicy) { FPolicy = std::move(APolicy); }

  void DoUpdateWicCat() { FWic.DoUpdateWicCat(); }
  void DoUpdateWicAPL() { FWic.DoUpdateWicAPL(); }

 private:
  dashboard::ThwMongo& FhwMongo;
  dashboard::TChangeTracker& FChanges;
  storedb::TStoreDatabase& FStore;
  platform::IEventLog& FEventLog;
  void HandleRequest();
  void DropRecordOfThisStore();
  void Answer(const std::string& AAction, const std::string& AResult, const std::string& ATimestamp,
              bool ADropRecordWhenCleared);
  std::string RunRecorded(const TActionKind& AKind, const std::string& AValue);

  dashboard::TStoreAddress FAddress;
  TWicRefresh FWic;
  TActionRecord FRecord;
  TActionPolicy FPolicy;
};

}  // namespace veltor::actions
