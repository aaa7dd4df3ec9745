// The loop of the thread that runs it on Windows: its message queue
// (windows, message boxes) and our timers and posted tasks, one at a time
// (Windows only).
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "platform/EventLoop.h"
#include "platform/TimerQueue.h"

namespace veltor::platform {

class TMessageLoop final : public IEventLoop {
 public:
  using TClock = TTimerQueue::TClock;

  TMessageLoop();
  ~TMessageLoop() override;
  TMessageLoop(const TMessageLoop&) = delete;
  TMessageLoop& operator=(const TMessageLoop&) = delete;

  std::unique_ptr<ITimer> CreateTimer() override;
  void SetErrorHandler(TErrorHandler AHandler) override;
  void Post(std::function<void()> ATask) override;
  void Quit() override;
  // Until Quit, or a WM_QUIT message on this thread's queue.
  void Run() override;

  // A window's keyboard handling (IsDialogMessage): true when it took the message.
  void SetMessageFilter(std::function<bool(MSG&)> AFilter) { FFilter = std::move(AFilter); }

  template <typename TFunc>
  void WithQueue(TFunc&& AFunc) {
    {
      std::lock_guard Lock(FMutex);
      AFunc(FQueue, TClock::now());
    }
    ::SetEvent(FWake);
  }

 private:
  // One posted task or due timer handler, if any; false when there was none.
  bool RunOne();

  HANDLE FWake;
  std::mutex FMutex;
  TTimerQueue FQueue;
  std::deque<std::function<void()>> FTasks;
  TErrorHandler FErrorHandler;
  bool FQuit = false;
  std::function<bool(MSG&)> FFilter;
};

}  // namespace veltor::platform
