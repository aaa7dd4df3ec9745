// The blocking calls into a driver, each with the way to cancel it from
// another thread: a call still running when its time limit passes is
// cancelled from a thread of the watchdog's own, since some drivers accept
// a time-limit attribute and ignore it; and a stop of the service cancels
// the call in flight (CancelForStop, from the connection's TStopCancel).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Stop.h"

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
  // Once a stop was requested, throws TServiceStopping instead of calling.
  // ACancel runs under the watchdog's lock and never after Run returns, so
  // the handle it cancels may be freed then.
  template <class TCall>
  auto Run(std::function<void()> ACancel, TCall&& ACall, bool& ATimedOut) {
    ATimedOut = false;
    Begin(std::move(ACancel));
    struct TEndGuard {
      TWatchdog& Watchdog;
      bool Ended = false;
      ~TEndGuard() {
        if (!Ended) Watchdog.End();
      }
    } Guard{*this};
    // After Begin: a stop that comes later finds the call to cancel.
    ThrowIfStopping();
    auto Result = ACall();
    Guard.Ended = true;
    ATimedOut = End();
    return Result;
  }

  // Cancels the call in flight, if any, for a stop of the service. A call
  // that the driver had not yet begun when the cancel came may miss it, so
  // the watchdog cancels again every kStopRecancel while a stop is on and
  // a call is in flight.
  void CancelForStop();
  static constexpr std::chrono::milliseconds kStopRecancel{500};

 private:
  void Begin(std::function<void()> ACancel);
  // Whether the call ran into its limit. Once this returns, the cancel is
  // no longer called: it runs under the lock.
  bool End();
  void StartThread();
  void Watch();

  std::chrono::seconds FLimit;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::thread FThread;
  // The call in flight: its cancel, and its deadline when it has one.
  bool FInFlight = false;
  std::function<void()> FCancel;
  bool FHasDeadline = false;
  std::chrono::steady_clock::time_point FDeadline;
  bool FFired = false;
  std::chrono::steady_clock::time_point FStopCancelled;
  bool FStop = false;
};

}  // namespace veltor::platform::odbc
