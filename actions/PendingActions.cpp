#include "PendingActions.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ActionKinds.h"
#include "platform/LocalTime.h"
#include "platform/ServiceHost.h"
#include "platform/Stop.h"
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
                                 platform::INetwork& ANetwork, dashboard::TStoreAddress AAddress,
                                 std::filesystem::path ARecordFile)
    : FChanges(AChanges),
      FStore(AStore),
      FEventLog(AEventLog),
      FNetwork(ANetwork),
      FAddress(AAddress),
      FWic(AhwMongo, AStore),
      FRecord(std::move(ARecordFile)) {}

namespace {

// AText as the event log records it: its secrets redacted, on one line,
// cut to the record's bound.
std::string RecordedText(std::string_view AText) {
  const std::string Line = OneLine(RedactSecrets(AText));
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

const std::string& TPendingActions::Install() {
  if (!FInstall) FInstall = InstallId(FRecord.InstallIdFile(), FNetwork.LocalHostName());
  return *FInstall;
}

void TPendingActions::LookAtRecord() {
  FSeen = FRecord.Load();
}

void TPendingActions::CheckForPendingActions() {
  try {
    HandleRequest(std::exchange(FSeen, std::nullopt));
  } catch (const std::exception& E) {
    // No request runs unrecorded or unclaimed; the rest of the cycle goes on.
    platform::LogMessage(FEventLog, "Action Error: " + RecordedText(E.what()));
  }
}

void TPendingActions::HandleRequest(std::optional<TActionRecord::TLoaded> ASeen) {
  const dashboard::TReadField Action = FChanges.FieldAsRead(dashboard::kActionField);
  const dashboard::TReadField Value = FChanges.FieldAsRead(dashboard::kActionValueField);
  const dashboard::TReadField Claim = FChanges.FieldAsRead(dashboard::kActionClaim);
  const bool Pending = !Action.Empty() && !Value.Empty();
  if (!Pending) {
    DropRecordAsSeen(ASeen);
    // The dashboard took a request back: a mark left on it would make the
    // same text, posted again, look taken.
    if (!Claim.Empty()) FChanges.ClearLeftoverClaim();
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
    platform::LogMessage(FEventLog, RecordedText(Result));
    Answer(Action.Text, Result, platform::NowTimestampText(), "");
    return;
  }

  const TActionKind* Kind = FindActionKind(Action.Text);
  if (!Kind) {
    Answer(Action.Text, kNotSupported, platform::NowTimestampText(), "");
    return;
  }
  // This posting of the request: its text as the record keeps it, and the
  // mark a run set on it (none before one did).
  const std::string Kept = dashboard::StorableText(RedactSecrets(Value.Text));
  const std::string Mark = Claim.IsText ? Claim.Text : "";
  // The record keeps the text with its passwords redacted, so a posting
  // that differs only in a password is told apart by the mark's
  // fingerprint of the text as posted: a new posting over a mark left
  // standing is a new request.
  const auto MarkParsed = TActionClaim::Parse(Mark);
  const bool MarkIsForThisPosting =
      !MarkParsed || MarkParsed->Posting == PostingOf(Action.Text, Value.Text);
  auto IsOurs = [&](const TActionRecord::TLoaded& ALoaded) {
    return ALoaded.Entry && MarkIsForThisPosting &&
           ALoaded.Entry->IsFor(FAddress.EnterpriseID, FAddress.StoreID, Action.Text, Kept, Mark);
  };
  // Only an outcome already recorded is sent without the lock: a request
  // recorded as started may still be running in another process of this
  // install, which answers it then.
  auto Loaded = FRecord.Load();
  if (IsOurs(Loaded) && Loaded.Entry->State == TActionRecord::TState::Done) {
    Answer(Action.Text, Loaded.Entry->Result, Loaded.Entry->Timestamp, Loaded.Entry->Run);
    return;
  }
  std::unique_ptr<platform::TFileLock> Lock;
  try {
    Lock = FRecord.TryLock();
  } catch (const std::exception& E) {
    // Without the lock nothing can run here, ever: the request is answered.
    const std::string Result = ActionErrorAnswer(
        Kind->Name, "the record of remote actions cannot be kept, so nothing runs here: " +
                        std::string(E.what()));
    platform::LogMessage(FEventLog, Result);
    Answer(Action.Text, Result, platform::NowTimestampText(), "");
    return;
  }
  if (!Lock) return;
  Loaded = FRecord.Load();
  if (IsOurs(Loaded)) {
    TActionRecord::TEntry Entry = *Loaded.Entry;
    if (Entry.State == TActionRecord::TState::Started && FUnsaved && FUnsaved->Run == Entry.Run) {
      // This process ran it, and could not record the outcome: it is sent
      // from memory, and its record tried again.
      Entry = *FUnsaved;
      SaveOutcome(Entry);
    } else if (Entry.State == TActionRecord::TState::Started) {
      // This install ended inside the request (a crash, a stop): what it
      // did is not known, so it is answered and cleared, never run again.
      Entry.State = TActionRecord::TState::Done;
      Entry.Result = ActionErrorAnswer(Kind->Name, "interrupted");
      Entry.Timestamp = platform::NowTimestampText();
      platform::LogMessage(FEventLog, Entry.Result);
      try {
        FRecord.Save(Entry);
      } catch (const std::exception& E) {
        platform::LogMessage(FEventLog, "Action Error: " + RecordedText(E.what()));
      }
    }
    Answer(Action.Text, Entry.Result, Entry.Timestamp, Entry.Run);
    return;
  }
  // Another process of this install wrote the record after this cycle read
  // the document: the read is stale (the request it saw may have been run,
  // and marked, since). The next cycle reads again.
  if (ASeen && Loaded.Entry && !(ASeen->Entry && ASeen->Entry->Run == Loaded.Entry->Run)) return;
  // A mark of an earlier posting, left standing, does not take this one.
  if (!Mark.empty() && MarkIsForThisPosting) {
    HandleMarked(*Kind, Action.Text, Mark, MarkParsed, Loaded);
    return;
  }

  if (!FPolicy.Allows(Kind->Name)) {
    const std::string Result =
        ActionErrorAnswer(Kind->Name, "this store does not allow " + std::string(Kind->Name) +
                                          " (it allows " + FPolicy.Text() + ")");
    platform::LogMessage(FEventLog,
                         "Remote action " + std::string(Kind->Name) + " refused: " + Result,
                         platform::TEventType::Warning, 0, platform::TEventId::ActionRecord);
    Answer(Action.Text, Result, platform::NowTimestampText(), "");
    return;
  }
  RunNew(*Kind, Action.Text, Value.Text);
}

// A request marked as taken, by a run that this install's record does not
// hold: it never runs here.
void TPendingActions::HandleMarked(const TActionKind& AKind, const std::string& AAction,
                                   const std::string& AClaim,
                                   const std::optional<TActionClaim>& AParsed,
                                   const TActionRecord::TLoaded& ALoaded) {
  if (AParsed && AParsed->Install == Install()) {
    // This install's own mark, which its record no longer holds (lost, or
    // replaced by another request): no process of this install runs it now
    // (this one holds the lock), and whether it ran is not known.
    const std::string Why = !ALoaded.Unreadable.empty() ? ALoaded.Unreadable
                            : ALoaded.Entry             ? "it holds another request"
                                                        : "there is none";
    if (!ALoaded.Unreadable.empty()) FRecord.Drop();  // of no use to anyone; the lock is held
    AnswerInterrupted(AKind, AAction,
                      "the record of remote actions " + FRecord.File().string() +
                          " no longer holds the request this install took (" + Why + ")");
    return;
  }
  // The mark's age counts from when this process first saw it: the time in
  // the mark is the owner's clock, which may be hours from this one.
  const auto FirstSeen = FFirstSeen.emplace(AClaim, FNow()).first->second;
  const std::string Owner = AParsed ? AParsed->Install : "another install";
  if (FNow() - FirstSeen < FClaimLimit) {
    // Its owner answers it.
    if (FLeftAlone.insert(AClaim).second) {
      platform::LogMessage(FEventLog,
                           "Remote action " + std::string(AKind.Name) + " is taken by " + Owner +
                               " (" + AClaim + "): it runs there, not here",
                           platform::TEventType::Information, 0, platform::TEventId::ActionRecord);
    }
    return;
  }
  // Answered only if the request still stands as read: an answer its owner
  // wrote meanwhile is the one that stays.
  const std::string Result = ActionErrorAnswer(AKind.Name, "interrupted");
  if (FChanges.AnswerRequestAsRead(AAction, Result, platform::NowTimestampText())) {
    platform::LogMessage(
        FEventLog,
        Result + ": the request taken by " + Owner + " (" + AClaim + ") stayed unanswered for " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::minutes>(FNow() - FirstSeen).count()) +
            " minutes since this install first saw it; it was not run here");
  }
}

// Answers a request as interrupted, without running it; the record stays
// as it is (it holds another request, if any).
void TPendingActions::AnswerInterrupted(const TActionKind& AKind, const std::string& AAction,
                                        const std::string& AWhy) {
  const std::string Result = ActionErrorAnswer(AKind.Name, "interrupted");
  platform::LogMessage(FEventLog, Result + ": " + AWhy);
  Answer(AAction, Result, platform::NowTimestampText(), "");
}

// A request nobody has taken: recorded as started, marked as this run's on
// the dashboard exactly as this cycle read it (a request that another run
// took, or that the dashboard changed, since the read is left alone), run,
// and answered. The caller holds the lock.
void TPendingActions::RunNew(const TActionKind& AKind, const std::string& AAction,
                             const std::string& AValue) {
  const TActionClaim Claim{NewRunId(), Install(), FNow(), PostingOf(AAction, AValue)};
  TActionRecord::TEntry Entry{FAddress.EnterpriseID,
                              FAddress.StoreID,
                              AAction,
                              RedactSecrets(AValue),
                              Claim.Text(),
                              TActionRecord::TState::Started,
                              "",
                              ""};
  // The record first: a mark that lands is then always this install's to
  // answer, and a record whose mark never landed holds no request.
  try {
    FRecord.Save(Entry);
  } catch (const std::exception& E) {
    const std::string Result = ActionErrorAnswer(
        AKind.Name, "the record of remote actions cannot be written, so nothing runs here: " +
                        std::string(E.what()));
    platform::LogMessage(FEventLog, Result);
    Answer(AAction, Result, platform::NowTimestampText(), "");
    return;
  }
  if (!FChanges.ClaimActionRequest(Entry.Run)) {
    FRecord.Drop();
    return;
  }
  Entry.Result = dashboard::StorableText(RunRecorded(AKind, AValue),
                                         FChanges.RoomFor(dashboard::kLastActionResultField));
  Entry.State = TActionRecord::TState::Done;
  Entry.Timestamp = platform::NowTimestampText();
  SaveOutcome(Entry);
  Answer(AAction, Entry.Result, Entry.Timestamp, Entry.Run);
}

// Records the outcome of a run; when the record cannot be written (a full
// disk), the outcome is kept in memory and sent from there until its
// request is cleared, and the record, which still says "started", keeps the
// request from running again.
void TPendingActions::SaveOutcome(const TActionRecord::TEntry& AEntry) {
  try {
    FRecord.Save(AEntry);
    FUnsaved.reset();
  } catch (const std::exception& E) {
    if (!FUnsaved || FUnsaved->Run != AEntry.Run) {
      platform::LogMessage(FEventLog, "Action Error: " + RecordedText(E.what()) +
                                          "; the outcome is sent without its record");
    }
    FUnsaved = AEntry;
  }
}

// With no request standing, the record of this store's last one (cleared,
// or taken back) goes, and so does a record that cannot be read; but only
// as the look before the document's read found it: a record written since
// belongs to a request this cycle did not see.
void TPendingActions::DropRecordAsSeen(const std::optional<TActionRecord::TLoaded>& ASeen) {
  if (!ASeen) return;
  const bool SeenUnreadable = !ASeen->Unreadable.empty();
  const bool SeenOurs = ASeen->Entry && ASeen->Entry->EnterpriseID == FAddress.EnterpriseID &&
                        ASeen->Entry->StoreID == FAddress.StoreID;
  if (!SeenUnreadable && !SeenOurs) return;
  const auto Lock = FRecord.TryLock();
  if (!Lock) return;
  const auto Now = FRecord.Load();
  const bool Same = SeenUnreadable ? !Now.Unreadable.empty()
                                   : Now.Entry && Now.Entry->Run == ASeen->Entry->Run &&
                                         Now.Entry->EnterpriseID == FAddress.EnterpriseID &&
                                         Now.Entry->StoreID == FAddress.StoreID;
  if (Same) FRecord.Drop();
}

// Drops the record once the request it holds was cleared, if it still
// holds that run.
void TPendingActions::DropRecordOfRun(const std::string& ARun) {
  const auto Lock = FRecord.TryLock();
  if (!Lock) return;
  const auto Now = FRecord.Load();
  if (Now.Entry && Now.Entry->Run == ARun) FRecord.Drop();
  if (FUnsaved && FUnsaved->Run == ARun) FUnsaved.reset();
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
    // A store that does not allow ExecSQL lets the dashboard only read.
    TActionTarget Target{FStore, FWic, FNow, !FPolicy.Allows("ExecSQL")};
    Result = AKind.Run(Target, AValue);
  } catch (const std::exception& E) {
    // A failure a stop caused is the stop: the record says "started".
    platform::ThrowIfStopping();
    Failed = true;
    // The answer goes into the log and the record too: a password the
    // statement held, which an error may quote, is redacted in it.
    Result = ActionErrorAnswer(Name, RedactSecrets(E.what()) + platform::ConfinementHint(E.what()));
    platform::LogMessage(FEventLog, RecordedText(Result));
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
                             const std::string& ATimestamp, const std::string& ADropRun) {
  FChanges.SaveCurrentValue(dashboard::kLastActionField, AAction);
  FChanges.SaveCurrentValue(dashboard::kLastActionTimestampField, ATimestamp);
  if (!AResult.empty()) FChanges.SaveCurrentValue(dashboard::kLastActionResultField, AResult);
  FChanges.ClearActionRequest([this, ADropRun] {
    if (!ADropRun.empty()) DropRecordOfRun(ADropRun);
  });
}

}  // namespace veltor::actions
