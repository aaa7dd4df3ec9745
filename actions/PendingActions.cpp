#include "PendingActions.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "ActionKinds.h"
#include "platform/LocalTime.h"
#include "platform/Text.h"

namespace veltor::actions {

namespace {
constexpr const char* kNotSupported = "Action not Supported";
// How much of a request's text, and of a failure, the record in the event
// log keeps.
constexpr std::size_t kRecordedTextChars = 200;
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

// AText on one line, cut to the record's bound.
std::string RecordedText(std::string_view AText) {
  const std::string Line = OneLine(AText);
  if (Line.size() <= kRecordedTextChars) return Line;
  return std::string(Utf8Prefix(Line, kRecordedTextChars)) + "... (" + std::to_string(Line.size()) +
         " bytes)";
}

// "an object", "a number", "null".
std::string WithArticle(const std::string& ATypeName) {
  if (ATypeName == "null" || ATypeName == "binary data") return ATypeName;
  const bool Vowel = std::string("aeiou").find(ATypeName.front()) != std::string::npos;
  return (Vowel ? "an " : "a ") + ATypeName;
}

}  // namespace

void TPendingActions::CheckForPendingActions() {
  try {
    HandleRequest();
  } catch (const std::exception& E) {
    // No request runs unrecorded or unclaimed; the rest of the cycle goes on.
    platform::LogFailure(FEventLog, platform::TEventId::Action, "Action Error: ", E);
  }
}

void TPendingActions::HandleRequest() {
  const dashboard::TReadField Action = FChanges.FieldAsRead(dashboard::kActionField);
  const dashboard::TReadField Value = FChanges.FieldAsRead(dashboard::kActionValueField);
  const dashboard::TReadField Claim = FChanges.FieldAsRead(dashboard::kActionClaim);
  const bool Pending = !Action.Empty() && !Value.Empty();
  if (!Pending) {
    DropRecordOfThisStore();
    return;
  }

  if (!Action.IsText || !Value.IsText) {
    const dashboard::TReadField& Wrong = Action.IsText ? Value : Action;
    const TActionKind* Kind = Action.IsText ? FindActionKind(Action.Text) : nullptr;
    const std::string Reason =
        std::string("\"") +
        (Action.IsText ? dashboard::kActionValueField : dashboard::kActionField) + "\" holds " +
        WithArticle(Wrong.TypeName) + ", not a text";
    // Without a kind the answer names none.
    const std::string Result =
        Kind ? ActionErrorAnswer(Kind->Name, Reason) : "Action Error: " + Reason;
    platform::LogMessage(FEventLog, Result);
    Answer(Action.Text, Result, platform::NowTimestampText(), false);
    return;
  }

  const TActionKind* Kind = FindActionKind(Action.Text);
  if (!Kind) {
    Answer(Action.Text, kNotSupported, platform::NowTimestampText(), false);
    return;
  }
  // This posting of the request: its texts, and the mark a run of this
  // machine set on it (none before one did).
  const std::string Kept = dashboard::StorableText(Value.Text);
  const std::string Mark = Claim.IsText ? Claim.Text : "";
  auto IsThisPosting = [&](const TActionRecord::TLoaded& ALoaded) {
    return ALoaded.Entry &&
           ALoaded.Entry->IsFor(FAddress.EnterpriseID, FAddress.StoreID, Action.Text, Kept, Mark);
  };
  // Only an outcome already recorded is sent without the lock: a request
  // recorded as started may still be running in another process of this
  // machine, which answers it then.
  auto Loaded = FRecord.Load();
  if (IsThisPosting(Loaded) && Loaded.Entry->State == TActionRecord::TState::Done) {
    Answer(Action.Text, Loaded.Entry->Result, Loaded.Entry->Timestamp, true);
    return;
  }
  const auto Lock = FRecord.TryLock();
  if (!Lock) return;
  Loaded = FRecord.Load();
  if (IsThisPosting(Loaded) || (!Loaded.Unreadable.empty() && !Mark.empty())) {
    TActionRecord::TEntry Entry = Loaded.Entry.value_or(
        TActionRecord::TEntry{FAddress.EnterpriseID, FAddress.StoreID, Action.Text, Value.Text,
                              Mark, TActionRecord::TState::Started, "", ""});
    if (!Loaded.Entry || Entry.State == TActionRecord::TState::Started) {
      // The service ended inside the request, or its record was lost: what
      // it did is not known, so it is answered and cleared, never run again.
      if (!Loaded.Entry) {
        platform::LogMessage(FEventLog,
                             "Action Error: the record of remote actions " +
                                 FRecord.File().string() + " cannot be read (" + Loaded.Unreadable +
                                 "); the request it kept is answered as interrupted",
                             platform::TEventType::Error, 0, platform::TEventId::Action);
      }
      Entry.State = TActionRecord::TState::Done;
      Entry.Result = ActionErrorAnswer(Kind->Name, "interrupted");
      Entry.Timestamp = platform::NowTimestampText();
      FRecord.Save(Entry);
      platform::LogMessage(FEventLog, Entry.Result);
    }
    Answer(Action.Text, Entry.Result, Entry.Timestamp, true);
    return;
  }

  if (!FPolicy.Allows(Kind->Name)) {
    const std::string Result =
        ActionErrorAnswer(Kind->Name, "this store does not allow " + std::string(Kind->Name) +
                                          " (it allows " + FPolicy.Text() + ")");
    platform::LogMessage(FEventLog,
                         "Remote action " + std::string(Kind->Name) + " refused: " + Result,
                         platform::TEventType::Warning, 0, platform::TEventId::ActionRecord);
    Answer(Action.Text, Result, platform::NowTimestampText(), false);
    return;
  }

  // The request runs only once it is marked as this run's on the dashboard,
  // exactly as this cycle read it: a request that another run answered, or
  // that the dashboard changed, since the read is left alone. The record
  // (of an earlier posting, or unreadable) is then replaced.
  TActionRecord::TEntry Entry{FAddress.EnterpriseID,
                              FAddress.StoreID,
                              Action.Text,
                              Value.Text,
                              TActionRecord::NewRun(),
                              TActionRecord::TState::Started,
                              "",
                              ""};
  if (!FChanges.ClaimActionRequest(Entry.Run)) return;
  FRecord.Save(Entry);
  Entry.Result = dashboard::StorableText(RunRecorded(*Kind, Value.Text));
  Entry.State = TActionRecord::TState::Done;
  Entry.Timestamp = platform::NowTimestampText();
  FRecord.Save(Entry);
  Answer(Action.Text, Entry.Result, Entry.Timestamp, true);
}

// With no request standing, the record of this store's last one (cleared,
// or taken back) goes, and so does a record that cannot be read.
// Looked at again under the lock: another run may have recorded a request
// of its own since.
void TPendingActions::DropRecordOfThisStore() {
  const auto Droppable = [this] {
    const auto Loaded = FRecord.Load();
    return !Loaded.Unreadable.empty() ||
           (Loaded.Entry && Loaded.Entry->EnterpriseID == FAddress.EnterpriseID &&
            Loaded.Entry->StoreID == FAddress.StoreID);
  };
  if (!Droppable()) return;
  const auto Lock = FRecord.TryLock();
  if (Lock && Droppable()) FRecord.Drop();
}

// Runs the action between two entries of the event log, the store's own
// record of what the dashboard ran here: its kind and text, then its
// outcome and how long it took. A failure of the action is its outcome.
std::string TPendingActions::RunRecorded(const TActionKind& AKind, const std::string& AValue) {
  const std::string Name = AKind.Name;
  platform::LogMessage(FEventLog, "Remote action " + Name + " started: " + RecordedText(AValue),
                       platform::TEventType::Information, 0, platform::TEventId::ActionRecord);
  const auto Start = std::chrono::steady_clock::now();
  bool Failed = false;
  std::string Result;
  try {
    const auto TimeLimit = FStore.UseActionTimeLimit();
    TActionTarget Target{FStore, FWic};
    Result = AKind.Run(Target, AValue);
  } catch (const std::exception& E) {
    Failed = true;
    Result = ActionErrorAnswer(Name, E.what());
    platform::LogMessage(FEventLog, Result);
  }
  const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
  char Seconds[32];
  std::snprintf(Seconds, sizeof Seconds, "%.1f s", Took.count());
  platform::LogMessage(FEventLog,
                       "Remote action " + Name + " ended after " + Seconds + ": " +
                           (Failed ? "failed: " + RecordedText(Result) : std::string("done")),
                       Failed ? platform::TEventType::Warning : platform::TEventType::Information,
                       0, platform::TEventId::ActionRecord);
  return Result;
}

void TPendingActions::Answer(const std::string& AAction, const std::string& AResult,
                             const std::string& ATimestamp, bool ADropRecordWhenCleared) {
  FChanges.SaveCurrentValue(dashboard::kLastActionField, AAction);
  FChanges.SaveCurrentValue(dashboard::kLastActionTimestampField, ATimestamp);
  if (!AResult.empty()) FChanges.SaveCurrentValue(dashboard::kLastActionResultField, AResult);
  FChanges.ClearActionRequest([this, ADropRecordWhenCleared] {
    if (ADropRecordWhenCleared) FRecord.Drop();
  });
}

}  // namespace veltor::actions
