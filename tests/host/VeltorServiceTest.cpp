#include <gtest/gtest.h>

#include "host/ServiceFixture.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;

class TimerProtocolTest : public ServiceFixture {
 protected:
  // True when a cycle ran since the last call: each cycle logs that no
  // dashboard server is configured.
  bool CycleRan() {
    int Cycles = 0;
    for (const auto& Entry : Log.Entries) {
      Cycles += Entry.Text.starts_with("Error: No dashboard server is configured");
    }
    const bool Ran = Cycles > FCyclesSeen;
    FCyclesSeen = Cycles;
    return Ran;
  }

 private:
  int FCyclesSeen = 0;
};

TEST_F(TimerProtocolTest, FirstCycleOneSecondAfterStartThenEveryIntervalAfterTheLastEnds) {
  Install.Write("VeltorSvc.ini", "[Options]\nUploadIntervalMinutes=2\nStartSpreadSeconds=0\n");
  bool Started = false;
  Service().ServiceStart(Started);
  EXPECT_TRUE(Started);  // reported at once, before any settings work
  EXPECT_EQ(Service().IniLoaded(), -1);

  Loop.Advance(999ms);
  EXPECT_FALSE(CycleRan());
  Loop.Advance(1ms);
  EXPECT_TRUE(CycleRan());
  EXPECT_EQ(Service().CollectionName(), "VeltorMain");
  EXPECT_FALSE(Service().StartupTimer().Enabled());
  EXPECT_TRUE(Service().RepeatTimer().Enabled());
  EXPECT_EQ(Service().RepeatTimer().Interval(), 120000ms);

  Loop.Advance(119999ms);
  EXPECT_FALSE(CycleRan());
  Loop.Advance(1ms);
  EXPECT_TRUE(CycleRan());
  Loop.Advance(120000ms);
  EXPECT_TRUE(CycleRan());
  EXPECT_TRUE(EscapedFailures.empty());
  // Each cycle settled its own failures: no dashboard server is configured.
  int Errors = 0, UploadErrors = 0;
  for (const auto& Entry : Log.Entries) {
    Errors += Entry.Text.starts_with("Error: No dashboard server is configured");
    UploadErrors += Entry.Text.starts_with("Upload Error: ");
  }
  EXPECT_EQ(Errors, 3);
  EXPECT_EQ(UploadErrors, 3);
}

// A service start waits a random delay up to StartSpreadSeconds before its
// first cycle (the stores of a fleet that start together spread out); the
// settings window's start does not.
TEST_F(TimerProtocolTest, AServiceStartSpreadsItsFirstCycleWithinTheBound) {
  for (const auto& [Settings, Bound] :
       {std::pair{"[Options]\nUploadIntervalMinutes=2\n", 120000ms},
        std::pair{"[Options]\nUploadIntervalMinutes=2\nStartSpreadSeconds=7\n", 7000ms},
        std::pair{"[Options]\nUploadIntervalMinutes=2\nStartSpreadSeconds=99999\n", 3600000ms}}) {
    SCOPED_TRACE(Settings);
    Install.Write("VeltorSvc.ini", Settings);
    ResetService();
    bool Started = false;
    Service().ServiceStart(Started);
    Loop.Advance(1000ms);
    EXPECT_FALSE(CycleRan());  // the settings are loaded; the cycle waits
    EXPECT_EQ(Service().IniLoaded(), 1);
    ASSERT_TRUE(Service().RepeatTimer().Enabled());
    const auto Delay = Service().RepeatTimer().Interval();
    EXPECT_GE(Delay, 1ms);
    EXPECT_LE(Delay, Bound);
    Loop.Advance(Delay - 1ms);
    EXPECT_FALSE(CycleRan());
    Loop.Advance(1ms);
    EXPECT_TRUE(CycleRan());
    EXPECT_EQ(Service().RepeatTimer().Interval(), 120000ms);  // then the interval
    Loop.Advance(120000ms);
    EXPECT_TRUE(CycleRan());
  }
  // The settings window starts at once.
  ResetService();
  Service().StartVeltor();
  Loop.Advance(1000ms);
  EXPECT_TRUE(CycleRan());
}

TEST_F(TimerProtocolTest, AFailingCycleIsReportedAndTheNextComesAtItsTime) {
  std::filesystem::remove(Install / "Ads.ini");  // the store database cannot be found
  Service().StartVeltor();
  Loop.Advance(1000ms);
  ASSERT_EQ(EscapedFailures.size(), 1u);
  EXPECT_NE(EscapedFailures[0].find("ZelkWin3DD"), std::string::npos) << EscapedFailures[0];
  EXPECT_TRUE(Service().CurrentValues().empty());
  EXPECT_FALSE(Service().StoreConnected());
  EXPECT_TRUE(Service().RepeatTimer().Enabled());

  Loop.Advance(1800000ms);  // fails again, and is re-armed again
  EXPECT_EQ(EscapedFailures.size(), 2u);
  Install.Write("Ads.ini",
                "[Databases]\nZelkWin3DD=" + DatabaseFolder().string() + "/ZelkWin3DD.add;D\n");
  Loop.Advance(1800000ms);
  EXPECT_TRUE(CycleRan());
  EXPECT_EQ(EscapedFailures.size(), 2u);
}

TEST_F(TimerProtocolTest, AFailedSettingsLoadSkipsTheFirstCycleAndLeavesTheFormInterval) {
  std::filesystem::create_directory(Install / "VeltorSvc.ini");  // cannot be read
  Service().StartVeltor();
  Loop.Advance(1000ms);
  ASSERT_EQ(EscapedFailures.size(), 1u);
  EXPECT_NE(EscapedFailures[0].find("VeltorSvc.ini"), std::string::npos);
  EXPECT_FALSE(CycleRan());
  EXPECT_EQ(Service().RepeatTimer().Interval(), 1800000ms);
  EXPECT_EQ(Service().IniLoaded(), 1);  // not retried during the run

  Loop.Advance(1799999ms);
  EXPECT_FALSE(CycleRan());
  Loop.Advance(1ms);
  EXPECT_TRUE(CycleRan());
}

class CycleGateTest : public ServiceFixture {};

TEST_F(CycleGateTest, AMarkerFileSkipsTheCycleSilentlyUntilItIsRemoved) {
  for (const char* Marker : {"Close.all", "Lock.all"}) {
    SCOPED_TRACE(Marker);
    Service().CallPushValuesToDashboard();  // a cycle's values to clear
    ASSERT_FALSE(Service().CurrentValues().empty());
    Log.Entries.clear();
    Install.Write((std::filesystem::path("data") / Marker).string(), "");
    Service().CallPushValuesToDashboard();
    EXPECT_TRUE(Service().CurrentValues().empty());
    EXPECT_FALSE(Service().StoreConnected());
    EXPECT_TRUE(Log.Entries.empty());

    std::filesystem::remove(DatabaseFolder() / Marker);
    Service().CallPushValuesToDashboard();
    EXPECT_EQ(Service().CurrentValues().count("error"), 1u);
    EXPECT_FALSE(Service().StoreConnected());
  }
}

TEST_F(CycleGateTest, AFolderNamedLikeAMarkerIsNoMarker) {
  for (const char* Marker : {"Close.all", "Lock.all"}) {
    std::filesystem::create_directories(DatabaseFolder() / Marker);
  }
  Service().CallPushValuesToDashboard();
  EXPECT_EQ(Service().CurrentValues().count("error"), 1u);  // the cycle ran (no dashboard here)
}

TEST_F(CycleGateTest, AMarkerThatIsALinkCountsByItsTarget) {
  Install.Write("target", "");
  std::error_code Error;
  std::filesystem::create_symlink(Install / "target", DatabaseFolder() / "Lock.all", Error);
  if (Error) GTEST_SKIP() << "no symbolic links here: " << Error.message();
  Service().CallPushValuesToDashboard();
  EXPECT_TRUE(Service().CurrentValues().empty());
  std::filesystem::remove(Install / "target");  // a dangling link is no marker
  Service().CallPushValuesToDashboard();
  EXPECT_FALSE(Service().CurrentValues().empty());
}

}  // namespace
}  // namespace veltor
