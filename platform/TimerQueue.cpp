#include "TimerQueue.h"

#include <algorithm>

namespace veltor::platform {

TTimerQueue::TTimerId TTimerQueue::Add() {
  const TTimerId Id = FNextId++;
  FEntries.emplace(Id, TEntry{});
  return Id;
}

void TTimerQueue::Remove(TTimerId AId) {
  FEntries.erase(AId);
}

void TTimerQueue::SetEnabled(TTimerId AId, bool AEnabled, TTimePoint ANow) {
  TEntry& Entry = FEntries.at(AId);
  if (AEnabled && !Entry.Enabled) Entry.Due = ANow + Entry.Interval;
  Entry.Enabled = AEnabled;
}

bool TTimerQueue::Enabled(TTimerId AId) const {
  return FEntries.at(AId).Enabled;
}

void TTimerQueue::SetInterval(TTimerId AId, TMilliseconds AInterval) {
  FEntries.at(AId).Interval = AInterval;
}

TMilliseconds TTimerQueue::Interval(TTimerId AId) const {
  return FEntries.at(AId).Interval;
}

void TTimerQueue::SetHandler(TTimerId AId, std::function<void()> AHandler) {
  FEntries.at(AId).Handler = std::move(AHandler);
}

std::optional<TTimerQueue::TTimePoint> TTimerQueue::NextDue() const {
  std::optional<TTimePoint> Result;
  for (const auto& [Id, Entry] : FEntries) {
    if (Entry.Enabled && (!Result || Entry.Due < *Result)) Result = Entry.Due;
  }
  return Result;
}

std::optional<std::function<void()>> TTimerQueue::TakeDue(TTimePoint ANow) {
  TEntry* Earliest = nullptr;
  for (auto& [Id, Entry] : FEntries) {
    if (Entry.Enabled && Entry.Due <= ANow && (!Earliest || Entry.Due < Earliest->Due)) {
      Earliest = &Entry;
    }
  }
  if (!Earliest) return std::nullopt;
  // A timer that stays enabled fires again one interval later; a zero
  // interval would spin, so it waits at least a millisecond.
  Earliest->Due = ANow + std::max(Earliest->Interval, TMilliseconds(1));
  return Earliest->Handler ? Earliest->Handler : std::function<void()>([] {});
}

}  // namespace veltor::platform
