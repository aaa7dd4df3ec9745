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

bool TWatchdog::Arm(std::function<void()> ACancel) {
  {
    std::lock_guard Lock(FMutex);
    if (FLimit.count() <= 0) return false;
    if (!FThread.joinable()) FThread = std::thread([this] { Watch(); });
    FCancel = std::move(ACancel);
    FDeadline = std::chrono::steady_clock::now() + FLimit;
    FArmed = true;
    FFired = false;
  }
  FWake.notify_all();
  return true;
}

bool TWatchdog::Disarm() {
  std::lock_guard Lock(FMutex);
  FArmed = false;
  FCancel = nullptr;
  return FFired || std::chrono::steady_clock::now() >= FDeadline;
}

void TWatchdog::Watch() {
  std::unique_lock Lock(FMutex);
  while (!FStop) {
    if (!FArmed) {
      FWake.wait(Lock);
    } else if (std::chrono::steady_clock::now() >= FDeadline) {
      FCancel();
      FFired = true;
      FArmed = false;
    } else {
      FWake.wait_until(Lock, FDeadline);
    }
  }
}

}  // namespace veltor::platform::odbc
