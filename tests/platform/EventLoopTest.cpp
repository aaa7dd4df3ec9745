#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fakes/ManualEventLoop.h"
#include "platform/EventLog.h"
#include "platform/EventLoop.h"

namespace veltor::platform {
namespace {

using namespace std::chrono_literals;
using fakes::TManualEventLoop;

TEST(ManualEventLoopTest, ATimerCountsFromItsEnablingAndRepeatsWhileEnabled) {
  TManualEventLoop Loop;
  auto Timer = Loop.CreateTimer();
  Timer->SetInterval(100ms);
  std::vector<long> Fired;
  Timer->SetOnTimer([&] { Fired.push_back(static_cast<long>(Loop.Elapsed().count())); });

  Loop.Advance(50ms);
  Timer->SetEnabled(true);  // due at 150
  Loop.Advance(99ms);
  EXPECT_TRUE(Fired.empty());
  Loop.Advance(251ms);  // to 400: fires at 150, 250, 350
  EXPECT_EQ(Fired, (std::vector<long>{150, 250, 350}));

  Timer->SetEnabled(true);  // already enabled: the count goes on
  Timer->SetEnabled(false);
  Loop.Advance(1000ms);
  EXPECT_EQ(Fired.size(), 3u);
}

TEST(ManualEventLoopTest, AHandlerThatDisablesAndReenablesCountsFromItsOwnEnd) {
  TManualEventLoop Loop;
  auto Timer = Loop.CreateTimer();
  Timer->SetInterval(1000ms);
  std::vector<long> Started;
  Timer->SetOnTimer([&] {
    Timer->SetEnabled(false);
    Started.push_back(static_cast<long>(Loop.Elapsed().count()));
    Loop.PassTime(300ms);  // the handler's own run time
    Timer->SetEnabled(true);
  });
  Timer->SetEnabled(true);
  Loop.Advance(4000ms);
  EXPECT_EQ(Started, (std::vector<long>{1000, 2300, 3600}));
}

TEST(ManualEventLoopTest, AFailingHandlerGoesToTheErrorHandlerAndTheLoopGoesOn) {
  TManualEventLoop Loop;
  std::vector<std::string> Failures;
  Loop.SetErrorHandler([&](std::exception_ptr E) { Failures.push_back(DescribeFailure(E)); });
  auto Timer = Loop.CreateTimer();
  Timer->SetInterval(10ms);
  Timer->SetOnTimer([] { throw std::runtime_error("cycle failed"); });
  Timer->SetEnabled(true);
  Loop.Advance(30ms);
  EXPECT_EQ(Failures, (std::vector<std::string>(3, "cycle failed")));
}

TEST(SteadyEventLoopTest, TimersArmedFromAnotherThreadRunOnTheLoopThreadOneAtATime) {
  auto Loop = CreateEventLoop();
  auto First = Loop->CreateTimer();
  auto Second = Loop->CreateTimer();
  First->SetInterval(5ms);
  Second->SetInterval(5ms);
  const auto LoopThread = std::this_thread::get_id();
  std::atomic<int> Running = 0;
  std::atomic<int> Overlaps = 0;
  std::atomic<int> Count = 0;
  std::atomic<bool> OnLoopThread = true;
  auto Handler = [&] {
    if (std::this_thread::get_id() != LoopThread) OnLoopThread = false;
    if (Running++ != 0) ++Overlaps;
    std::this_thread::sleep_for(1ms);  // work, so that an overlap would show
    --Running;
    if (++Count == 10) Loop->Quit();
  };
  First->SetOnTimer(Handler);
  Second->SetOnTimer(Handler);

  std::thread Control([&] {
    First->SetEnabled(true);
    Second->SetEnabled(true);
  });
  Loop->Run();
  Control.join();
  EXPECT_TRUE(OnLoopThread);
  EXPECT_EQ(Overlaps, 0);
  EXPECT_GE(Count, 10);
}

TEST(SteadyEventLoopTest, QuitFromAnotherThreadEndsRunAfterTheRunningHandler) {
  auto Loop = CreateEventLoop();
  std::atomic<bool> HandlerFinished = false;
  std::thread Stopper;
  Loop->Post([&] {
    Stopper = std::thread([&] { Loop->Quit(); });
    Stopper.join();  // the quit request is in before the handler ends
    HandlerFinished = true;
  });
  Loop->Run();
  EXPECT_TRUE(HandlerFinished);
}

}  // namespace
}  // namespace veltor::platform
