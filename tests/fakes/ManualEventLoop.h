// An event loop whose clock moves only when the test says so. Advance runs
// every timer that falls due, in order, each at its own due time.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>

#include "platform/EventLoop.h"
#include "platform/TimerQueue.h"

namespace veltor::fakes {

class TManualEventLoop final : public platform::IEventLoop {
 public:
  using TTimePoint = platform::TTimerQueue::TTimePoint;

  std::unique_ptr<platform::ITimer> CreateTimer() override {
    return std::make_unique<platform::TQueuedTimer<TManualEventLoop>>(*this, FQueue.Add());
  }
  void SetErrorHandler(platform::TErrorHandler AHandler) override {
    FErrorHandler = std::move(AHandler);
  }
  void Post(std::function<void()> ATask) override { FTasks.push_back(std::move(ATask)); }
  void Quit() override { FQuitRequested = true; }
  void Run() override { RunPosted(); }

  // Moves the clock by ADuration, firing what falls due on the way.
  void Advance(platform::TMilliseconds ADuration) {
    const TTimePoint End = FNow + ADuration;
    RunPosted();
    while (auto Due = FQueue.NextDue()) {
      if (*Due > End) break;
      FNow = std::max(FNow, *Due);
      if (auto Handler = FQueue.TakeDue(FNow)) Dispatch(*Handler);
      RunPosted();
    }
    FNow = End;
  }
  // Moves the clock without firing anything: time spent inside a handler.
  void PassTime(platform::TMilliseconds ADuration) { FNow += ADuration; }

  TTimePoint Now() const { return FNow; }
  platform::TMilliseconds Elapsed() const {
    return std::chrono::duration_cast<platform::TMilliseconds>(FNow - TTimePoint{});
  }
  bool QuitRequested() const { return FQuitRequested; }

  template <typename TFunc>
  void WithQueue(TFunc&& AFunc) {
    AFunc(FQueue, FNow);
  }

 private:
  void RunPosted() {
    while (!FTasks.empty()) {
      auto Task = std::move(FTasks.front());
      FTasks.pop_front();
      Dispatch(Task);
    }
  }
  void Dispatch(const std::function<void()>& AWork) {
    try {
      AWork();
    } catch (...) {
      if (!FErrorHandler) throw;
      FErrorHandler(std::current_exception());
    }
  }

  platform::TTimerQueue FQueue;
  std::deque<std::function<void()>> FTasks;
  platform::TErrorHandler FErrorHandler;
  TTimePoint FNow{};
  bool FQuitRequested = false;
};

}  // namespace veltor::fakes
