// The service's side of the service control manager's protocol, with the
// test playing the manager.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fakes/RecordingEventLog.h"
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

TEST(ServiceRunnerTest, StartsPendingWithoutControlsThenRunsAndStopsAfterTheRunningCycle) {
  auto Loop = CreateEventLoop();
  fakes::TRecordingEventLog Log;
  TRecordingSink Sink;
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
      Sink);
  std::thread Manager([&] {
    Runner.Main();
    ASSERT_TRUE(Sink.WaitFor(SERVICE_RUNNING));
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
}

// A cycle that runs long when the stop comes: the manager keeps hearing
// that the stop is under way, with a new checkpoint each time.
TEST(ServiceRunnerTest, AStopWaitingForALongCycleKeepsReportingProgress) {
  auto Loop = CreateEventLoop();
  fakes::TRecordingEventLog Log;
  TRecordingSink Sink;
  TServiceRunner Runner(
      *Loop, Log, [] {}, Sink);
  const auto StopReports = [&] {
    std::vector<DWORD> CheckPoints;
    for (const auto& Status : Sink.Reports()) {
      if (Status.dwCurrentState == SERVICE_STOP_PENDING) CheckPoints.push_back(Status.dwCheckPoint);
    }
    return CheckPoints;
  };
  Loop->Post([&] {  // the running cycle, which ends once the manager heard twice
    Runner.Main();
    ASSERT_TRUE(Sink.WaitFor(SERVICE_RUNNING));
    Runner.Control(SERVICE_CONTROL_STOP);
    for (int I = 0; I < 500 && StopReports().size() < 2; ++I) std::this_thread::sleep_for(10ms);
  });
  Loop->Run();
  Runner.Finish();
  const auto CheckPoints = StopReports();
  ASSERT_GE(CheckPoints.size(), 2u);
  EXPECT_GT(CheckPoints[1], CheckPoints[0]);
  EXPECT_EQ(Sink.Reports().back().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
}

TEST(ServiceRunnerTest, AFailingStartIsLoggedUnderTheServiceAndStopsIt) {
  auto Loop = CreateEventLoop();
  fakes::TRecordingEventLog Log;
  TRecordingSink Sink;
  TServiceRunner Runner(
      *Loop, Log, [] { throw std::runtime_error("cannot arm the timer"); }, Sink);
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
