// The remote actions that the dashboard posts into the store's document:
// "action" names the task and "action_value" is its argument. Once per
// cycle the handler runs a posted action and saves its outcome
// ("last_action", "last_action_timestamp", "last_action_result") with the
// cycle's values; the upload then empties the request.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "ActionClaim.h"
#include "ActionKinds.h"
#include "ActionPolicy.h"
#include "ActionRecord.h"
#include "WicRefresh.h"
#include "dashboard/ChangeTracker.h"
#include "dashboard/hwMongo.h"
#include "platform/EventLog.h"
#include "platform/Network.h"
#include "storedb/StoreDatabase.h"

namespace veltor::actions {

class TPendingActions {
 public:
  TPendingActions(dashboard::ThwMongo& AhwMongo, dashboard::TChangeTracker& AChanges,
                  storedb::TStoreDatabase& AStore, platform::IEventLog& AEventLog,
                  platform::INetwork& ANetwork, dashboard::TStoreAddress AAddress,
                  std::filesystem::path ARecordFile);

  // Looks at the record before the cycle reads the store's document: a
  // record that stands with no request in the document is dropped only as
  // this look found it, never one that another run wrote since.
  void LookAtRecord();

  // Takes the action fields from the store's document as this cycle read
  // it and runs a posted action at most once, here or on any other machine
  // that serves the store (see TActionClaim and TActionRecord): a request
  // is run only by the install that marked it as its own, and answered as
  // interrupted when its run's end is not known. Saves the outcome and has
  // the upload clear the request. A failure of the action is its outcome;
  // a request field that is not text is answered with an error that names
  // its type. Without a read document nothing runs. A stop of the service
  // leaves the action in flight recorded as started.
  void CheckForPendingActions();

  // The kinds this store runs; a request of another kind is answered as
  // refused and cleared, never run. Every kind until one is set. Without
  // ExecSQL, GetDataValue may only read.
  void UsePolicy(TActionPolicy APolicy) { FPolicy = std::move(APolicy); }
  // How long a request may stay marked as another install's, unanswered,
  // before any install answers it as interrupted: the action's time limit
  // and a cycle.
  void UseClaimLimit(std::chrono::seconds ALimit) { FClaimLimit = ALimit; }
  // The clock of the marks and of the actions' targets (the wiring gives
  // the service's; tests set their own).
  void SetClock(TActionClock ANow) { FNow = std::move(ANow); }
  // This install's id, as its marks carry it.
  const std::string& Install();

  void DoUpdateWicCat() { FWic.DoUpdateWicCat(); }
  void DoUpdateWicAPL() { FWic.DoUpdateWicAPL(); }

 private:
  dashboard::TChangeTracker& FChanges;
  storedb::TStoreDatabase& FStore;
  platform::IEventLog& FEventLog;
  platform::INetwork& FNetwork;
  void HandleRequest(std::optional<TActionRecord::TLoaded> ASeen);
  void HandleMarked(const TActionKind& AKind, const std::string& AAction, const std::string& AClaim,
                    const std::optional<TActionClaim>& AParsed,
                    const TActionRecord::TLoaded& ALoaded);
  void RunNew(const TActionKind& AKind, const std::string& AAction, const std::string& AValue);
  void DropRecordAsSeen(const std::optional<TActionRecord::TLoaded>& ASeen);
  void DropRecordOfRun(const std::string& ARun);
  void Answer(const std::string& AAction, const std::string& AResult, const std::string& ATimestamp,
              const std::string& ADropRun);
  void AnswerInterrupted(const TActionKind& AKind, const std::string& AAction,
                         const std::string& AWhy);
  void SaveOutcome(const TActionRecord::TEntry& AEntry);
  std::string RunRecorded(const TActionKind& AKind, const std::string& AValue);

  dashboard::TStoreAddress FAddress;
  TWicRefresh FWic;
  TActionRecord FRecord;
  TActionPolicy FPolicy;
  std::chrono::seconds FClaimLimit{std::chrono::minutes(90)};
  TActionClock FNow = std::chrono::system_clock::now;
  std::optional<std::string> FInstall;
  std::optional<TActionRecord::TLoaded> FSeen;
  // The outcome of this process's last run while its record cannot be
  // written.
  std::optional<TActionRecord::TEntry> FUnsaved;
  // When this process first saw each mark of another install; marks left to
  // another install, logged once.
  std::map<std::string, std::chrono::system_clock::time_point> FFirstSeen;
  std::set<std::string> FLeftAlone;
};

}  // namespace veltor::actions
