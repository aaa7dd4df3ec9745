#include "PendingActions.h"

#include <functional>
#include <memory>
#include <optional>

#include "platform/LocalTime.h"
#include "platform/Text.h"

namespace veltor::actions {

namespace {
constexpr const char* kNotSupported = "Action not Supported";
}  // namespace

TPendingActions::TPendingActions(dashboard::ThwMongo& AhwMongo, dashboard::TChangeTracker& AChanges,
                                 storedb::TStoreDatabase& AStore, platform::IEventLog& AEventLog,
                                 dashboard::TStoreAddress AAddress,
                                 std::filesystem::path ARecordFile)
    : FhwMongo(AhwMongo),
      FChanges(AChanges),
      FStore(AStore),
      FEventLog(AEventLog),
      FAddress(AAddress),
      FWic(AhwMongo, AStore),
      FRecord(std::move(ARecordFile)) {}

namespace {

// A request field of the document as read.
struct TRequestField {
  bool Present = false;
  bool IsText = false;
  std::string Text;
  std::string TypeName;

  bool Empty() const { return !Present || (IsText && Text.empty()); }
};

TRequestField RequestField(const bson_t* ADocument, const char* AName) {
  TRequestField Field;
  bson_iter_t Iter;
  if (!ADocument || !bson_iter_init_find(&Iter, ADocument, AName)) return Field;
  Field.Present = true;
  Field.IsText = BSON_ITER_HOLDS_UTF8(&Iter);
  Field.Text = dashboard::FieldText(Iter);
  Field.TypeName = dashboard::BsonTypeName(bson_iter_type(&Iter));
  return Field;
}

// The action's name as it runs ("ExecSQL"), or empty when none has it.
std::string ActionName(const std::string& AAction) {
  for (const char* Name : {"UpdateWicAPL", "ExecSQL", "GetDataValue"}) {
    if (SameText(AAction, Name)) return Name;
  }
  return {};
}

}  // namespace

void TPendingActions::CheckForPendingActions() {
  try {
    HandleRequest();
  } catch (const std::exception& E) {
    // The record cannot be kept: no request runs unrecorded, and the rest
    // of the cycle goes on.
    platform::LogFailure(FEventLog, platform::TEventId::Action,
                         "Action Error: the record of remote actions cannot be kept: ", E);
  }
}

void TPendingActions::HandleRequest() {
  const bson_t* Document = FChanges.DocumentAsRead();
  const TRequestField Action = RequestField(Document, "action");
  const TRequestField Value = RequestField(Document, "action_value");
  auto Record = FRecord.Load();
  const bool Pending = !Action.Empty() && !Value.Empty();
  if (!Pending) {
    // The request the record speaks of was cleared, or taken back.
    if (Record && Record->EnterpriseID == FAddress.EnterpriseID &&
        Record->StoreID == FAddress.StoreID) {
      FRecord.Drop();
    }
    return;
  }

  if (!Action.IsText || !Value.IsText) {
    const TRequestField& Wrong = Action.IsText ? Value : Action;
    const std::string Name = Action.IsText ? ActionName(Action.Text) : "";
    const std::string Result = (Name.empty() ? std::string() : Name + " ") + "Action Error: \"" +
                               (Action.IsText ? "action_value" : "action") + "\" holds " +
                               (Wrong.TypeName == "null" ? "null" : "a " + Wrong.TypeName) +
                               ", not a text";
    platform::LogMessage(FEventLog, Result);
    Answer(Action.Text, Result, platform::NowTimestampText(), false);
    return;
  }

  const std::string Name = ActionName(Action.Text);
  if (Name.empty()) {
    Answer(Action.Text, kNotSupported, platform::NowTimestampText(), false);
    return;
  }
  auto IsThisRequest = [&](const std::optional<TActionRecord::TEntry>& AEntry) {
    return AEntry &&
           AEntry->IsFor(FAddress.EnterpriseID, FAddress.StoreID, Action.Text, Value.Text);
  };
  // Only an outcome already recorded is sent without the lock: a request
  // recorded as started may still be running in another process of this
  // machine, which answers it then.
  std::unique_ptr<platform::TFileLock> Lock;
  if (!IsThisRequest(Record) || Record->State != TActionRecord::TState::Done) {
    Lock = FRecord.TryLock();
    if (!Lock) return;
    Record = FRecord.Load();
  }
  if (IsThisRequest(Record)) {
    if (Record->State == TActionRecord::TState::Started) {
      // The service ended inside the request: what it did is not known,
      // so it is answered and cleared, never run again.
      Record->State = TActionRecord::TState::Done;
      Record->Result = Name + " Action Error: interrupted";
      Record->Timestamp = platform::NowTimestampText();
      FRecord.Save(*Record);
      platform::LogMessage(FEventLog, Record->Result);
    }
    Answer(Action.Text, Record->Result, Record->Timestamp, true);
    return;
  }

  TActionRecord::TEntry Entry{FAddress.EnterpriseID,
                              FAddress.StoreID,
                              Action.Text,
                              Value.Text,
                              TActionRecord::TState::Started,
                              "",
                              ""};
  FRecord.Save(Entry);
  Entry.Result = Run(Name, Value.Text);
  Entry.State = TActionRecord::TState::Done;
  Entry.Timestamp = platform::NowTimestampText();
  FRecord.Save(Entry);
  Answer(Action.Text, Entry.Result, Entry.Timestamp, true);
}

// Runs one branch; its failure is the action's outcome.
std::string TPendingActions::Run(const std::string& AName, const std::string& AValue) {
  std::string Result;
  storedb::TAdsQuery& Query = FStore.qryHelper;
  try {
    if (AName == "UpdateWicAPL") {
      DoUpdateWicCat();
      DoUpdateWicAPL();
    } else if (AName == "ExecSQL") {
      Query.Close();
      Query.SQL = AValue;
      Query.ExecSQL();
    } else {
      Query.Close();
      Query.SQL = AValue;
      Query.Open();
      if (!Query.IsEmpty()) Result = Query.AsString(0);
    }
  } catch (const std::exception& E) {
    Result = AName + " Action Error: " + E.what();
    platform::LogMessage(FEventLog, Result);
  }
  return Result;
}

void TPendingActions::Answer(const std::string& AAction, const std::string& AResult,
                             const std::string& ATimestamp, bool ADropRecordWhenCleared) {
  FChanges.SaveCurrentValue("last_action", AAction);
  FChanges.SaveCurrentValue("last_action_timestamp", ATimestamp);
  if (!AResult.empty()) FChanges.SaveCurrentValue("last_action_result", AResult);
  FChanges.ClearActionRequest([this, ADropRecordWhenCleared] {
    if (ADropRecordWhenCleared) FRecord.Drop();
  });
}

}  // namespace veltor::actions
