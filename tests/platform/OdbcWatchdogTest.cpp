// The time limit on blocking driver calls, and the stop of the service,
// with a call that blocks until it is cancelled standing in for a driver
// that ignores its own limit.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/Stop.h"
#include "platform/odbc/Watchdog.h"

namespace veltor::platform::odbc {
namespace {

using namespace std::chrono_literals;

// A call that runs until it is cancelled (or, should nothing cancel it,
// until a bound the test fails on rather than hangs).
class TBlockingCall {
 public:
  int operator()() {
    std::unique_lock Lock(FMutex);
    return FWake.wait_for(Lock, 20s, [this] { return FCancelled; }) ? 1 : 2;
  }
  std::function<void()> Cancel() {
    return [this] {
      ++Cancels;
      {
        std::lock_guard Lock(FMutex);
        FCancelled = true;
      }
      FWake.notify_all();
    };
  }
  // A cancel that came before the driver began the call, and so was lost.
  void LoseCancel() {
    std::lock_guard Lock(FMutex);
    FCancelled = false;
  }
  std::atomic<int> Cancels = 0;

 private:
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FCancelled = false;
};

TEST(OdbcWatchdogTest, ACallPastItsLimitIsCancelledAndReportedAsTimedOut) {
  TWatchdog Watchdog(1s);
  TBlockingCall Call;
  bool TimedOut = false;
  EXPECT_EQ(Watchdog.Run(
                Call.Cancel(), [&] { return Call(); }, TimedOut),
            1);
  EXPECT_TRUE(TimedOut);
  EXPECT_EQ(Call.Cancels, 1);
}

TEST(OdbcWatchdogTest, ACallWithinItsLimitOrWithoutOneIsLeftAlone) {
  int Cancels = 0;
  const auto Cancel = [&] { ++Cancels; };
  bool TimedOut = true;
  TWatchdog Watchdog(60s);
  EXPECT_EQ(Watchdog.Run(
                Cancel, [] { return 7; }, TimedOut),
            7);
  EXPECT_FALSE(TimedOut);
  Watchdog.SetLimit(0s);  // for the calls that follow: none
  TimedOut = true;
  EXPECT_EQ(Watchdog.Run(
                Cancel, [] { return 8; }, TimedOut),
            8);
  EXPECT_FALSE(TimedOut);
  EXPECT_EQ(Cancels, 0);
}

TEST(OdbcWatchdogTest, AStopCancelsTheCallInFlightAgainUntilItEndsAndNoneStartsAfterIt) {
  struct TForgetStop {
    ~TForgetStop() { ForgetStopRequest(); }
  } ForgetStop;
  TWatchdog Watchdog(0s);  // no limit: only the stop cancels
  const TStopCancel Registration([&] { Watchdog.CancelForStop(); });
  TBlockingCall Call;
  bool TimedOut = true;
  EXPECT_EQ(Watchdog.Run(
                Call.Cancel(),
                [&] {
                  RequestStop();
                  Call.LoseCancel();
                  return Call();
                },
                TimedOut),
            1);
  EXPECT_FALSE(TimedOut);
  EXPECT_EQ(Call.Cancels, 2);

  int Calls = 0;
  EXPECT_THROW(Watchdog.Run(
                   Call.Cancel(), [&] { return ++Calls; }, TimedOut),
               TServiceStopping);
  EXPECT_EQ(Calls, 0);
}

}  // namespace
}  // namespace veltor::platform::odbc
