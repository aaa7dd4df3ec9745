// The service's side of the service control manager's protocol, apart from
// the manager itself so that a test can play the manager (Windows only).
//
// Threads: the manager calls Main and Control on its dispatcher threads;
// Control only queues the code. A control thread of our own runs the start
// handler and then serves the queued codes. The timers and cycles stay on
// the thread that runs the event loop; stop and shutdown end that loop
// after the running handler.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/EventLog.h"
#include "platform/EventLoop.h"

namespace veltor::platform {

// What the manager is told: SetServiceStatus in the real host.
class IServiceStatusSink {
 public:
  virtual ~IServiceStatusSink() = default;
  virtual void Report(const SERVICE_STATUS& AStatus) = 0;
};

class TServiceRunner {
 public:
  static constexpr DWORD kWaitHint = 5000;
  static constexpr DWORD kAcceptedWhileRunning =
      SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;

  TServiceRunner(IEventLoop& ALoop, IEventLog& AServiceLog, std::function<void()> AStart,
                 IServiceStatusSink& ASink)
      : FLoop(ALoop), FServiceLog(AServiceLog), FStart(std::move(AStart)), FSink(ASink) {}

  ~TServiceRunner() { JoinControlThread(); }
  TServiceRunner(const TServiceRunner&) = delete;
  TServiceRunner& operator=(const TServiceRunner&) = delete;

  // The service's main function: reports the pending start (no controls
  // accepted yet) and hands the start to the control thread.
  void Main() {
    Report(SERVICE_START_PENDING, 0, kWaitHint);
    std::lock_guard Lock(FMutex);
    if (FControlThread.joinable()) return;
    FControlThread = std::thread([this] { ServeControls(); });
  }

  // The control handler: queues the code for the control thread.
  DWORD Control(DWORD ACode) {
    {
      std::lock_guard Lock(FMutex);
      FQueue.push_back(ACode);
    }
    FWake.notify_all();
    return NO_ERROR;
  }

  // After the loop has ended: the service has stopped.
  void Finish() {
    {
      std::lock_guard Lock(FMutex);
      FFinished = true;
    }
    FWake.notify_all();
    JoinControlThread();
    Report(SERVICE_STOPPED, 0, 0, FExitCode);
  }

  DWORD ExitCode() const { return FExitCode; }

 private:
  void ServeControls() {
    try {
      FStart();
    } catch (...) {
      LogFailure(FServiceLog, TEventId::Action,
                 "Service failed on start: ", std::current_exception());
      FExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
      FLoop.Quit();
      return;
    }
    Report(SERVICE_RUNNING, kAcceptedWhileRunning, 0);
    std::unique_lock Lock(FMutex);
    bool Stopping = false;
    for (;;) {
      // While a stop waits for the running cycle, the manager hears from us
      // every two seconds, so that it does not give the service up.
      if (Stopping) {
        if (!FWake.wait_for(Lock, std::chrono::seconds(2),
                            [this] { return FFinished || !FQueue.empty(); })) {
          Lock.unlock();
          Report(SERVICE_STOP_PENDING, 0, kWaitHint);
          Lock.lock();
          continue;
        }
      } else {
        FWake.wait(Lock, [this] { return FFinished || !FQueue.empty(); });
      }
      if (FFinished) return;
      const DWORD Code = FQueue.front();
      FQueue.pop_front();
      Lock.unlock();
      switch (Code) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
          Stopping = true;
          Report(SERVICE_STOP_PENDING, 0, kWaitHint);
          FLoop.Quit();  // after the running cycle
          break;
        case SERVICE_CONTROL_PAUSE:
          Report(SERVICE_PAUSED, kAcceptedWhileRunning, 0);  // the timers go on
          break;
        case SERVICE_CONTROL_CONTINUE:
          Report(SERVICE_RUNNING, kAcceptedWhileRunning, 0);
          break;
        default:  // interrogate: the manager keeps the state last reported
          break;
      }
      Lock.lock();
    }
  }

  void Report(DWORD AState, DWORD AAccepted, DWORD AWaitHint, DWORD AExitCode = NO_ERROR) {
    std::lock_guard Lock(FReportMutex);
    SERVICE_STATUS Status{};
    Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    Status.dwCurrentState = AState;
    Status.dwControlsAccepted = AAccepted;
    Status.dwWin32ExitCode = AExitCode;
    Status.dwServiceSpecificExitCode = AExitCode == ERROR_SERVICE_SPECIFIC_ERROR ? 1 : 0;
    Status.dwCheckPoint = AWaitHint ? ++FCheckPoint : 0;
    Status.dwWaitHint = AWaitHint;
    FSink.Report(Status);
  }

  void JoinControlThread() {
    std::thread Thread;
    {
      std::lock_guard Lock(FMutex);
      Thread = std::move(FControlThread);
    }
    if (Thread.joinable()) Thread.join();
  }

  IEventLoop& FLoop;
  IEventLog& FServiceLog;
  std::function<void()> FStart;
  IServiceStatusSink& FSink;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<DWORD> FQueue;
  bool FFinished = false;
  std::thread FControlThread;
  std::mutex FReportMutex;
  DWORD FCheckPoint = 0;
  DWORD FExitCode = NO_ERROR;
};

}  // namespace veltor::platform
