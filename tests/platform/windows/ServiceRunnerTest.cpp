// The service's side of the service control manager's protocol, with the
// test playing the manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fakes/RecordingEventLog.h"
#include "platform/Finally.h"
#include "platform/Stop.h"
#include "platform/windows/ServiceRunner.h"

namespace veltor::platform {
namespace {

using namespace std::chrono_literals;

class TRecordingSink final : public IServiceStatusSink {
 public:
  void Report(const SERVICE_STATUS& AStatus) override {
    std::lock_guard Lock(FMutex);
    FReports.push_back(AStatus);
  }
  std::vector<SERVICE_STATUS> Reports() {
    std::lock_guard Lock(FMutex);
    return FReports;
  }
  // Waits until the last report is in AState; false after two seconds.
  bool WaitFor(DWORD AState) {
    for (int I = 0; I < 200; ++I) {
      {
        std::lock_guard Lock(FMutex);
        if (!FReports.empty() && FReports.back().dwCurrentState == AState) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  std::mutex FMutex;
  std::vector<SERVICE_STATUS> FReports;
};

// The checkpoints of the reports in AState, in order.
std::vector<DWORD> CheckPointsOf(const std::vector<SERVICE_STATUS>& AReports, DWORD AState) {
  std::vector<DWORD> CheckPoints;
  for (const auto& Status : AReports) {
    if (Status.dwCurrentState == AState) CheckPoints.push_back(Status.dwCheckPoint);
  }
  return CheckPoints;
}

// The runner never ends the test program: its end of the process only
// takes note. A stop marks the whole process, so each test forgets it.
class ServiceRunnerTest : public testing::Test {
 protected:
  void TearDown() override { ForgetStopRequest(); }

  std::unique_ptr<IEventLoop> Loop = CreateEventLoop();
  fakes::TRecordingEventLog Log;
  TRecordingSink Sink;
  std::promise<void> ProcessEnded;
  std::atomic<int> ProcessEnds{0};
  std::function<void()> EndProcess = [this] {
    if (++ProcessEnds == 1) ProcessEnded.set_value();
  };
};

TEST_F(ServiceRunnerTest, StartsPendingWithoutControlsThenRunsAndStopsAfterTheRunningCycle) {
  std::thread::id StartThread;
  auto Timer = Loop->CreateTimer();
  std::thread::id TimerThread;
  std::promise<void> TimerFired;
  Timer->SetInterval(10ms);
  Timer->SetOnTimer([&] {
    Timer->SetEnabled(false);
    TimerThread = std::this_thread::get_id();
    TimerFired.set_value();
  });
  TServiceRunner Runner(
      *Loop, Log,
      [&] {
        StartThread = std::this_thread::get_id();
        Timer->SetEnabled(true);  // armed from the control thread
      },
      Sink, kStopGrace, EndProcess);
  std::thread Manager([&] {
    Runner.Main();
    ASSERT_TRUE(Sink.WaitFor(SERVICE_RUNNING));
    // Nothing to do for an interrogation; a code the service does not
    // handle is refused.
    EXPECT_EQ(Runner.Control(SERVICE_CONTROL_INTERROGATE), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(Runner.Control(SERVICE_CONTROL_PARAMCHANGE),
              static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_EQ(Runner.Control(200), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    Runner.Control(SERVICE_CONTROL_PAUSE);
    ASSERT_TRUE(Sink.WaitFor(SERVICE_PAUSED));
    Runner.Control(SERVICE_CONTROL_CONTINUE);
    ASSERT_TRUE(Sink.WaitFor(SERVICE_RUNNING));
    // The cycle the start armed has run before the stop comes.
    ASSERT_EQ(TimerFired.get_future().wait_for(10s), std::future_status::ready);
    Runner.Control(SERVICE_CONTROL_STOP);
  });
  Loop->Run();  // until the stop
  Runner.Finish();
  Manager.join();

  const auto Reports = Sink.Reports();
  ASSERT_GE(Reports.size(), 6u);
  EXPECT_EQ(Reports.front().dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
  EXPECT_EQ(Reports.front().dwControlsAccepted, 0u);  // none while the start is pending
  EXPECT_EQ(Reports.front().dwWaitHint, 5000u);
  EXPECT_EQ(Reports[1].dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Reports[1].dwControlsAccepted,
            static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE |
                               SERVICE_ACCEPT_SHUTDOWN));
  EXPECT_EQ(Reports[Reports.size() - 2].dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
  EXPECT_EQ(Reports.back().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(Reports.back().dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
  EXPECT_NE(StartThread, std::this_thread::get_id());  // the start ran on the control thread
  EXPECT_EQ(TimerThread, std::this_thread::get_id());  // the timer on the loop's thread
  EXPECT_TRUE(Log.Entries.empty());
  EXPECT_TRUE(StopRequested());  // what runs is cut, not waited for
  EXPECT_EQ(ProcessEnds, 0);
}

// A cycle that runs long when the stop comes, and ends within the grace:
// the manager keeps hearing that the stop is under way, with a new
// checkpoint each time, and the service stops as usual.
TEST_F(ServiceRunnerTest, AStopWaitingForALongCycleKeepsReportingProgress) {
  TServiceRunner Runner(
      *Loop, Log, [] {}, Sink, kStopGrace, EndProcess);
  Loop->Post([&] {  // the running cycle, which ends once the manager heard twice
    Runner.Main();
    ASSERT_TRUE(Sink.WaitFor(SERVICE_RUNNING));
    Runner.Control(SERVICE_CONTROL_STOP);
    for (int I = 0; I < 500 && CheckPointsOf(Sink.Reports(), SERVICE_STOP_PENDING).size() < 2;
         ++I) {
      std::this_thread::sleep_for(10ms);
    }
  });
  Loop->Run();
  Runner.Finish();
  const auto CheckPoints = CheckPointsOf(Sink.Reports(), SERVICE_STOP_PENDING);
  ASSERT_GE(CheckPoints.size(), 2u);
  EXPECT_GT(CheckPoints[1], CheckPoints[0]);
  EXPECT_EQ(Sink.Reports().back().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(ProcessEnds, 0);
  EXPECT_TRUE(Log.Entries.empty());
}

// A cycle that does not end, though the stop reached it (its statement
// ignores the cancel): once the grace has passed, the service says so in
// its log, tells the manager it stopped, and ends the process.
TEST_F(ServiceRunnerTest, AStopThatTheRunningWorkOutlastsEndsTheProcessAfterTheGrace) {
  constexpr auto Grace = 1000ms;
  TServiceRunner Runner(
      *Loop, Log, [] {}, Sink, Grace, EndProcess);
  std::mutex Mutex;
  std::condition_variable Wake;
  bool Released = false;
  std::promise<void> Running;
  std::promise<void> Cancelled;
  Loop->Post([&] {  // the running cycle: it returns only when the test lets it
    TStopCancel Cancel([&] { Cancelled.set_value(); });
    Running.set_value();
    std::unique_lock Lock(Mutex);
    Wake.wait(Lock, [&] { return Released; });
  });
  Runner.Main();
  std::chrono::steady_clock::duration StopToEnd{};
  std::thread Manager([&] {
    const TFinally Release([&] {  // whatever was seen: the loop ends
      {
        std::lock_guard Lock(Mutex);
        Released = true;
      }
      Wake.notify_all();
      Loop->Quit();
    });
    ASSERT_TRUE(Sink.WaitFor(SERVICE_RUNNING));
    ASSERT_EQ(Running.get_future().wait_for(10s), std::future_status::ready);
    const auto Stop = std::chrono::steady_clock::now();
    Runner.Control(SERVICE_CONTROL_STOP);
    Runner.Control(SERVICE_CONTROL_PAUSE);  // queued behind the stop
    EXPECT_EQ(Cancelled.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ProcessEnded.get_future().wait_for(10s), std::future_status::ready);
    StopToEnd = std::chrono::steady_clock::now() - Stop;
    EXPECT_TRUE(StopRequested());
  });
  Loop->Run();
  Runner.Finish();
  Manager.join();

  EXPECT_EQ(ProcessEnds, 1);
  EXPECT_GE(StopToEnd, Grace);
  // From the stop on: progress with rising checkpoints, then one stop
  // without an error (a stop asked for is no failure to restart after).
  auto Reports = Sink.Reports();
  const auto FirstStop = std::find_if(Reports.begin(), Reports.end(), [](const auto& Status) {
    return Status.dwCurrentState == SERVICE_STOP_PENDING;
  });
  ASSERT_NE(FirstStop, Reports.end());
  Reports.erase(Reports.begin(), FirstStop);
  ASSERT_GE(Reports.size(), 3u);
  for (std::size_t I = 0; I + 1 < Reports.size(); ++I) {
    EXPECT_EQ(Reports[I].dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING)) << I;
    EXPECT_EQ(Reports[I].dwControlsAccepted, 0u) << I;
    EXPECT_GT(Reports[I].dwWaitHint, 0u) << I;
    if (I > 0) {
      EXPECT_GT(Reports[I].dwCheckPoint, Reports[I - 1].dwCheckPoint) << I;
    }
  }
  EXPECT_EQ(Reports.back().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(Reports.back().dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
  ASSERT_EQ(Log.Entries.size(), 1u);
  EXPECT_EQ(Log.Entries[0].Type, TEventType::Warning);
  EXPECT_NE(Log.Entries[0].Text.find("stopped before its running work ended, after 1 s"),
            std::string::npos)
      << Log.Entries[0].Text;
}

TEST_F(ServiceRunnerTest, AFailingStartIsLoggedUnderTheServiceAndStopsIt) {
  TServiceRunner Runner(
      *Loop, Log, [] { throw std::runtime_error("cannot arm the timer"); }, Sink, kStopGrace,
      EndProcess);
  Runner.Main();
  Loop->Run();  // the failed start ends the loop
  Runner.Finish();
  ASSERT_EQ(Log.Entries.size(), 1u);
  EXPECT_EQ(Log.Entries[0].Text, "Service failed on start: cannot arm the timer");
  EXPECT_EQ(Sink.Reports().back().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_NE(Sink.Reports().back().dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
  EXPECT_NE(Runner.ExitCode(), static_cast<DWORD>(NO_ERROR));
}

}  // namespace
}  // namespace veltor::platform
