// The service's side of the service control manager's protocol, apart from
// the manager itself so that a test can play the manager (Windows only).
//
// Threads: the manager calls Main and Control on its dispatcher threads;
// Control only queues the code. A control thread of our own runs the start
// handler and then serves the queued codes. The timers and cycles stay on
// the thread that runs the event loop; stop and shutdown cut the running
// work (RequestStop) and end that loop after the running handler. Work that
// has not ended a grace period after the stop request is left behind: the
// service reports that it stopped and its process ends, rather than stay
// "stopping" past what the manager and a shutting-down Windows allow.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/EventLog.h"
#include "platform/EventLoop.h"
#include "platform/Stop.h"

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
  // While a stop waits for the running work, the manager hears from us this
  // often (more often with a grace shorter than four of these), so that it
  // does not give the service up.
  static constexpr std::chrono::milliseconds kStopProgressEvery{2000};

  // Ends the process at once, as a kill would: ExitProcess would first run
  // the libraries' detach code, which may wait for the very work that hangs.
  static void EndThisProcess() { ::TerminateProcess(::GetCurrentProcess(), 0); }

  // AStopGrace: how long the running work may take to end after a stop
  // request; then the service reports SERVICE_STOPPED and AEndProcess ends
  // the process (a test passes one that only takes note).
  TServiceRunner(IEventLoop& ALoop, IEventLog& AServiceLog, std::function<void()> AStart,
                 IServiceStatusSink& ASink, std::chrono::milliseconds AStopGrace = kStopGrace,
                 std::function<void()> AEndProcess = EndThisProcess)
      : FLoop(ALoop),
        FServiceLog(AServiceLog),
        FStart(std::move(AStart)),
        FSink(ASink),
        FStopGrace(AStopGrace),
        FEndProcess(std::move(AEndProcess)) {}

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

  // The control handler: queues the code for the control thread. A code
  // the service does not handle is refused, as the manager expects;
  // interrogate needs nothing, since the manager keeps the state last
  // reported.
  DWORD Control(DWORD ACode) {
    switch (ACode) {
      case SERVICE_CONTROL_STOP:
      case SERVICE_CONTROL_SHUTDOWN:
      case SERVICE_CONTROL_PAUSE:
      case SERVICE_CONTROL_CONTINUE:
        break;
      case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
      default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
    {
      std::lock_guard Lock(FMutex);
      FQueue.push_back(ACode);
    }
    FWake.notify_all();
    return NO_ERROR;
  }

  // After the loop has ended: the service has stopped (unless it has
  // already said so, ending the process without the running work).
  void Finish() {
    {
      std::lock_guard Lock(FMutex);
      FFinished = true;
    }
    FWake.notify_all();
    JoinControlThread();
    if (!FEndedWithoutWork) Report(SERVICE_STOPPED, 0, 0, FExitCode);
  }

  DWORD ExitCode() const { return FExitCode; }

 private:
  using TClock = std::chrono::steady_clock;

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
    const auto ProgressEvery = std::min(kStopProgressEvery, FStopGrace / 4);
    const auto Ready = [this] { return FFinished || !FQueue.empty(); };
    std::unique_lock Lock(FMutex);
    bool Stopping = false;
    TClock::time_point Deadline;
    TClock::time_point NextProgress;
    for (;;) {
      if (!Stopping) {
        FWake.wait(Lock, Ready);
      } else if (!FWake.wait_until(Lock, std::min(NextProgress, Deadline), Ready)) {
        if (TClock::now() >= Deadline) {
          FEndedWithoutWork = true;  // decided under the lock: Finish reports no second stop
          Lock.unlock();
          EndWithoutTheRunningWork();
          return;
        }
        Lock.unlock();
        Report(SERVICE_STOP_PENDING, 0, kWaitHint);
        NextProgress = TClock::now() + ProgressEvery;
        Lock.lock();
        continue;
      }
      if (FFinished) return;
      const DWORD Code = FQueue.front();
      FQueue.pop_front();
      Lock.unlock();
      switch (Code) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
          if (Stopping) break;  // the first request's deadline holds
          Stopping = true;
          Deadline = TClock::now() + FStopGrace;
          Report(SERVICE_STOP_PENDING, 0, kWaitHint);
          NextProgress = TClock::now() + ProgressEvery;
          FLoop.Quit();  // after the running handler
          StartStopRequest();
          break;
        // A pause or continue queued behind a stop would report the service
        // paused or running while it stops.
        case SERVICE_CONTROL_PAUSE:
          if (!Stopping) Report(SERVICE_PAUSED, kAcceptedWhileRunning, 0);  // the timers go on
          break;
        case SERVICE_CONTROL_CONTINUE:
          if (!Stopping) Report(SERVICE_RUNNING, kAcceptedWhileRunning, 0);
          break;
        default:
          break;
      }
      Lock.lock();
    }
  }

  // The cancels that RequestStop runs (a driver's SQLCancel, say) may
  // themselves block on the link that hangs, so they run on a thread of
  // their own, and the grace is counted here whatever they do.
  void StartStopRequest() {
    FStopRequest = std::thread([] { RequestStop(); });
  }

  void EndWithoutTheRunningWork() {
    const auto Grace = std::chrono::duration_cast<std::chrono::seconds>(FStopGrace);
    const std::string After = Grace == FStopGrace ? std::to_string(Grace.count()) + " s"
                                                  : std::to_string(FStopGrace.count()) + " ms";
    LogMessage(FServiceLog,
               "The service stopped before its running work ended, after " + After +
                   ": a remote action cut this way is answered as interrupted at the next start",
               TEventType::Warning);
    // A stop that was asked for, not a failure: the manager does not
    // restart the service for it.
    Report(SERVICE_STOPPED, 0, 0, FExitCode);
    FEndProcess();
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
    // Only the control thread starts it, so it is there by now if ever.
    if (FStopRequest.joinable()) FStopRequest.join();
  }

  IEventLoop& FLoop;
  IEventLog& FServiceLog;
  std::function<void()> FStart;
  IServiceStatusSink& FSink;
  std::chrono::milliseconds FStopGrace;
  std::function<void()> FEndProcess;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<DWORD> FQueue;
  bool FFinished = false;
  bool FEndedWithoutWork = false;
  std::thread FControlThread;
  std::thread FStopRequest;
  std::mutex FReportMutex;
  DWORD FCheckPoint = 0;
  DWORD FExitCode = NO_ERROR;
};

}  // namespace veltor::platform
