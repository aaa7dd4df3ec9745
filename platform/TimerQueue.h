// The timer bookkeeping that every event loop shares: which timers are
// enabled and when each is due. Not thread-safe: the owning loop locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "EventLoop.h"

namespace veltor::platform {

class TTimerQueue {
 public:
  using TClock = std::chrono::steady_clock;
  using TTimePoint = TClock::time_point;
  using TTimerId = std::uint64_t;

  TTimerId Add();
  void Remove(TTimerId AId);
  void SetEnabled(TTimerId AId, bool AEnabled, TTimePoint ANow);
  bool Enabled(TTimerId AId) const;
  void SetInterval(TTimerId AId, TMilliseconds AInterval);
  TMilliseconds Interval(TTimerId AId) const;
  void SetHandler(TTimerId AId, std::function<void()> AHandler);

  // When the next enabled timer is due, if any is enabled.
  std::optional<TTimePoint> NextDue() const;
  // The handler of the earliest timer due at ANow, with its next fire time
  // already counted from ANow; none when no timer is due.
  std::optional<std::function<void()>> TakeDue(TTimePoint ANow);

 private:
  struct TEntry {
    TMilliseconds Interval{1000};
    bool Enabled = false;
    TTimePoint Due{};
    std::function<void()> Handler;
  };
  std::map<TTimerId, TEntry> FEntries;
  TTimerId FNextId = 1;
};

// A timer of a loop that keeps its timers in a TTimerQueue under a mutex.
template <typename TLoop>
class TQueuedTimer final : public ITimer {
 public:
  TQueuedTimer(TLoop& ALoop, TTimerQueue::TTimerId AId) : FLoop(ALoop), FId(AId) {}
  ~TQueuedTimer() override {
    FLoop.WithQueue([&](TTimerQueue& Q, auto) { Q.Remove(FId); });
  }
  void SetEnabled(bool AEnabled) override {
    FLoop.WithQueue([&](TTimerQueue& Q, auto Now) { Q.SetEnabled(FId, AEnabled, Now); });
  }
  bool Enabled() const override {
    bool Result = false;
    FLoop.WithQueue([&](TTimerQueue& Q, auto) { Result = Q.Enabled(FId); });
    return Result;
  }
  void SetInterval(TMilliseconds AInterval) override {
    FLoop.WithQueue([&](TTimerQueue& Q, auto) { Q.SetInterval(FId, AInterval); });
  }
  TMilliseconds Interval() const override {
    TMilliseconds Result{};
    FLoop.WithQueue([&](TTimerQueue& Q, auto) { Result = Q.Interval(FId); });
    return Result;
  }
  void SetOnTimer(std::function<void()> AHandler) override {
    FLoop.WithQueue([&](TTimerQueue& Q, auto) { Q.SetHandler(FId, std::move(AHandler)); });
  }

 private:
  TLoop& FLoop;
  TTimerQueue::TTimerId FId;
};

}  // namespace veltor::platform
