/*
 * Interleaves the thread's window messages with posted tasks and timer handlers. Run empties the
 * message queue, lets RunOne do one piece of work, and sleeps once both have run dry. FMutex
 * guards the tasks, timers, error handler and quit flag; Post and Quit set FWake after their
 * change to end the sleep.
 */
#include "MessageLoop.h"

#include <algorithm>

namespace veltor::platform {

// Auto-reset: a signal set just before the wait is kept, and the wait uses it up.
TMessageLoop::TMessageLoop() : FWake(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

TMessageLoop::~TMessageLoop() {
  if (FWake) ::CloseHandle(FWake);
}

std::unique_ptr<ITimer> TMessageLoop::CreateTimer() {
  std::lock_guard Lock(FMutex);
  return std::make_unique<TQueuedTimer<TMessageLoop>>(*this, FQueue.Add());
}

void TMessageLoop::SetErrorHandler(TErrorHandler AHandler) {
  std::lock_guard Lock(FMutex);
  FErrorHandler = std::move(AHandler);
}

void TMessageLoop::Post(std::function<void()> ATask) {
  {
    std::lock_guard Lock(FMutex);
    FTasks.push_back(std::move(ATask));
  }
  ::SetEvent(FWake);
}

void TMessageLoop::Quit() {
  {
    std::lock_guard Lock(FMutex);
    FQuit = true;
  }
  ::SetEvent(FWake);
}

bool TMessageLoop::RunOne() {
  std::function<void()> Work;
  TErrorHandler OnError;
  {
    std::lock_guard Lock(FMutex);
    // Quitting goes ahead of waiting tasks, which stay queued.
    if (FQuit) return false;
    if (!FTasks.empty()) {
      Work = std::move(FTasks.front());
      FTasks.pop_front();
    } else if (auto Due = FQueue.TakeDue(TClock::now())) {
      Work = std::move(*Due);
    } else {
      return false;
    }
    // Copied under the lock and called outside it, so the work itself may call Post or CreateTimer
    // without deadlock.
    OnError = FErrorHandler;
  }
  try {
    Work();
  } catch (...) {
    if (OnError) OnError(std::current_exception());
  }
  return true;
}

void TMessageLoop::Run() {
  for (;;) {
    MSG Message;
    while (::PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
      if (Message.message == WM_QUIT) return;
      if (FFilter && FFilter(Message)) continue;
      ::TranslateMessage(&Message);
      ::DispatchMessageW(&Message);
    }
    if (RunOne()) continue;
    DWORD Timeout = INFINITE;
    {
      std::lock_guard Lock(FMutex);
      if (FQuit) {
        FQuit = false;  // the loop may be run again
        return;
      }
      if (auto Next = FQueue.NextDue()) {
        // Rounded up: 0.3 ms left waits 1 ms, where 0 would spin. An overdue timer gives 0.
        const auto Left =
            std::chrono::ceil<std::chrono::milliseconds>(*Next - TClock::now()).count();
        Timeout = static_cast<DWORD>(std::clamp<long long>(Left, 0, 0x7FFFFFFF));
      }
    }
    ::MsgWaitForMultipleObjectsEx(1, &FWake, Timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

std::unique_ptr<IEventLoop> CreateEventLoop() {
  return std::make_unique<TMessageLoop>();
}

}  // namespace veltor::platform
