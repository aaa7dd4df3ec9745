#include "PendingActions.h"

#include <functional>

#include "platform/LocalTime.h"
#include "platform/Text.h"

namespace veltor::actions {

namespace {
constexpr const char* kNotSupported = "Action not Supported";
}  // namespace

TPendingActions::TPendingActions(dashboard::ThwMongo& AhwMongo, dashboard::TChangeTracker& AChanges,
                                 storedb::TStoreDatabase& AStore, platform::IEventLog& AEventLog,
                                 dashboard::TStoreAddress AAddress)
    : FhwMongo(AhwMongo),
      FChanges(AChanges),
      FStore(AStore),
      FEventLog(AEventLog),
      FAddress(AAddress),
      FWic(AhwMongo, AStore) {}

void TPendingActions::CheckForPendingActions() {
  auto Read = [this](const char* AField) {
    return FhwMongo.MyValueSetGet(FAddress.CollectionName, FAddress.EnterpriseID, FAddress.StoreID,
                                  AField);
  };
  const std::string Action = Read("action");
  const std::string Value = Read("action_value");
  for (const char* Field : {"last_action", "last_action_timestamp", "last_action_result"}) {
    Read(Field);  // creates the outcome fields the document lacks
  }
  if (Action.empty() || Value.empty()) return;

  std::string Result;
  // Runs one branch; its failure is the action's outcome.
  auto Run = [&](const char* AName, const std::function<void()>& ABranch) {
    try {
      ABranch();
    } catch (const std::exception& E) {
      Result = std::string(AName) + " Action Error: " + E.what();
      FEventLog.Write(platform::TEventType::Error, 0, 0, Result);
    }
  };
  storedb::TAdsQuery& Query = FStore.qryHelper;
  if (SameText(Action, "UpdateWicAPL")) {
    Run("UpdateWicAPL", [this] {
      DoUpdateWicCat();
      DoUpdateWicAPL();
    });
  } else if (SameText(Action, "ExecSQL")) {
    Run("ExecSQL", [&] {
      Query.Close();
      Query.SQL = Value;
      Query.ExecSQL();
    });
  } else if (SameText(Action, "GetDataValue")) {
    Run("GetDataValue", [&] {
      Query.Close();
      Query.SQL = Value;
      Query.Open();
      if (!Query.IsEmpty()) Result = Query.AsString(0);
    });
  } else {
    Result = kNotSupported;
  }

  FChanges.SaveCurrentValue("last_action", Action);
  FChanges.SaveCurrentValue("last_action_timestamp", platform::NowTimestampText());
  if (!Result.empty()) FChanges.SaveCurrentValue("last_action_result", Result);
  FChanges.ClearActionRequest(Action, Value);
}

}  // namespace veltor::actions
