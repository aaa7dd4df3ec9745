#include "Watchdog.h"

namespace veltor::platform::odbc {

TWatchdog::~TWatchdog() {
  {
    std::lock_guard Lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TWatchdog::SetLimit(std::chrono::seconds ALimit) {
  std::lock_guard Lock(FMutex);
  FLimit = ALimit;
}

// Under the lock.
void TWatchdog::StartThread() {
  if (!FThread.joinable()) FThread = std::thread([this] { Watch(); });
}

void TWatchdog::Begin(std::function<void()> ACancel) {
  {
    std::lock_guard Lock(FMutex);
    FCancel = std::move(ACancel);
    FInFlight = true;
    FFired = false;
    FHasDeadline = FLimit.count() > 0;
    if (!FHasDeadline) return;
    FDeadline = std::chrono::steady_clock::now() + FLimit;
    StartThread();
  }
  FWake.notify_all();
}

bool TWatchdog::End() {
  std::lock_guard Lock(FMutex);
  FInFlight = false;
  FCancel = nullptr;
  return FFired || (FHasDeadline && std::chrono::steady_clock::now() >= FDeadline);
}

void TWatchdog::CancelForStop() {
  {
    std::lock_guard Lock(FMutex);
    if (!FInFlight) return;
    FCancel();
    FStopCancelled = std::chrono::steady_clock::now();
    StartThread();
  }
  FWake.notify_all();
}

void TWatchdog::Watch() {
  std::unique_lock Lock(FMutex);
  while (!FStop) {
    const auto Now = std::chrono::steady_clock::now();
    if (!FInFlight) {
      FWake.wait(Lock);
    } else if (StopRequested()) {
      if (Now >= FStopCancelled + kStopRecancel) {
        FCancel();
        FStopCancelled = Now;
      }
      FWake.wait_until(Lock, FStopCancelled + kStopRecancel);
    } else if (FHasDeadline && !FFired && Now >= FDeadline) {
      FCancel();
      FFired = true;
    } else if (FHasDeadline && !FFired) {
      FWake.wait_until(Lock, FDeadline);
    } else {
      FWake.wait(Lock);
    }
  }
}

}  // namespace veltor::platform::odbc
