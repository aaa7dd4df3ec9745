// The service's loop on Linux: one thread waits on a condition variable for
// the next due timer, a posted task or a quit request.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/EventLoop.h"
#include "platform/TimerQueue.h"

namespace veltor::platform {

namespace {

class TSteadyEventLoop final : public IEventLoop {
 public:
  using TClock = TTimerQueue::TClock;

  std::unique_ptr<ITimer> CreateTimer() override {
    std::lock_guard Lock(FMutex);
    return std::make_unique<TQueuedTimer<TSteadyEventLoop>>(*this, FQueue.Add());
  }

  void SetErrorHandler(TErrorHandler AHandler) override {
    std::lock_guard Lock(FMutex);
    FErrorHandler = std::move(AHandler);
  }

  void Post(std::function<void()> ATask) override {
    {
      std::lock_guard Lock(FMutex);
      FTasks.push_back(std::move(ATask));
    }
    FWake.notify_all();
  }

  void Quit() override {
    {
      std::lock_guard Lock(FMutex);
      FQuit = true;
    }
    FWake.notify_all();
  }

  void Run() override {
    std::unique_lock Lock(FMutex);
    while (!FQuit) {
      std::function<void()> Work;
      if (!FTasks.empty()) {
        Work = std::move(FTasks.front());
        FTasks.pop_front();
      } else if (auto Due = FQueue.TakeDue(TClock::now())) {
        Work = std::move(*Due);
      } else if (auto Next = FQueue.NextDue()) {
        FWake.wait_until(Lock, *Next);
        continue;
      } else {
        FWake.wait(Lock);
        continue;
      }
      TErrorHandler OnError = FErrorHandler;
      Lock.unlock();
      try {
        Work();
      } catch (...) {
        if (OnError) OnError(std::current_exception());
      }
      Lock.lock();
    }
  }

  // Used by TQueuedTimer: every change of a timer may move the next due time.
  template <typename TFunc>
  void WithQueue(TFunc&& AFunc) {
    {
      std::lock_guard Lock(FMutex);
      AFunc(FQueue, TClock::now());
    }
    FWake.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FWake;
  TTimerQueue FQueue;
  std::deque<std::function<void()>> FTasks;
  TErrorHandler FErrorHandler;
  bool FQuit = false;
};

}  // namespace

std::unique_ptr<IEventLoop> CreateEventLoop() {
  return std::make_unique<TSteadyEventLoop>();
}

}  // namespace veltor::platform
