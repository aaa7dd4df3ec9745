// A stop of the service reaches the work that runs: the service manager
// allows a stopping service a few seconds (systemd kills it at 90 s, a
// stopping Windows gives less), so the store statement in flight is
// cancelled, no new statement or dashboard command starts, and the cycle
// unwinds without logging each of its steps as a failure. A remote action
// cut this way stays recorded as started, and is answered as interrupted
// at the next start.
#pragma once

#include <chrono>
#include <exception>
#include <functional>

namespace veltor::platform {

// What the work that a stop cut throws. It is no std::exception on purpose:
// the places that log a failed step and go on let it pass, so it ends the
// running handler; the loop's error handler drops it.
class TServiceStopping {
 public:
  const char* what() const noexcept { return "the service is stopping"; }
};

// Whether AFailure is the cut of a stop (which nobody need be told of).
bool IsServiceStopping(std::exception_ptr AFailure);

// How long the running work may take to end after a stop request; then the
// process ends without it (its files are written whole or not at all).
inline constexpr std::chrono::seconds kStopGrace{10};

// Asks the running work to stop: marks the stop and runs every cancel that
// is registered. Safe from any thread, and more than once.
void RequestStop();
bool StopRequested();
// Throws TServiceStopping once a stop was requested.
void ThrowIfStopping();
// For tests, which run many stops in one process.
void ForgetStopRequest();

// Registers ACancel, the way to stop a blocking call from another thread
// (sqlite3_interrupt, SQLCancel), for as long as it lives. A stop already
// requested runs it at once. Once the registration has ended, ACancel is
// no longer called, so what it cancels may be freed then.
class TStopCancel {
 public:
  explicit TStopCancel(std::function<void()> ACancel);
  ~TStopCancel();
  TStopCancel(const TStopCancel&) = delete;
  TStopCancel& operator=(const TStopCancel&) = delete;

 private:
  friend void RequestStop();
  std::function<void()> FCancel;
};

}  // namespace veltor::platform
