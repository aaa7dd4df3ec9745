// A time limit on blocking calls into a driver: a call still running when
// its limit passes is cancelled from a thread of the watchdog's own, since
// some drivers accept a time-limit attribute and ignore it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace veltor::platform::odbc {

class TWatchdog {
 public:
  // ALimit of zero or less: calls run without a limit.
  explicit TWatchdog(std::chrono::seconds ALimit) : FLimit(ALimit) {}
  ~TWatchdog();
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

  // For the calls that follow; one running now keeps its deadline.
  void SetLimit(std::chrono::seconds ALimit);

  // Runs ACall, one blocking call; ACancel is what stops it from another
  // thread (SQLCancel on its statement). ATimedOut tells whether the call
  // ran into the limit: cancelled by the watchdog, or ended at or past its
  // deadline (stopped by the driver or the server under its own reading of
  // the same limit, with a code of its own: PostgreSQL's 57014, say).
  template <class TCall>
  auto Run(std::function<void()> ACancel, TCall&& ACall, bool& ATimedOut) {
    ATimedOut = false;
    if (!Arm(std::move(ACancel))) return ACall();
    auto Result = ACall();
    ATimedOut = Disarm();
    return Result;
  }

 private:
  bool Arm(std::function<void()> ACancel);
  // Once this returns, the cancel is no longer called: it runs under the lock.
  bool Disarm();
  void Watch();

  std::chrono::seconds FLimit;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::thread FThread;
  std::function<void()> FCancel;
  std::chrono::steady_clock::time_point FDeadline;
  bool FArmed = false;
  bool FFired = false;
  bool FStop = false;
};

}  // namespace veltor::platform::odbc
