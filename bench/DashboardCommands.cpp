// Prints how many commands a cycle sends to the dashboard server: the first
// cycle after a start (connect included), a steady cycle in which only the
// heartbeat moved, and the first cycle after a restart of the service in
// which, as in every real restart, only the heartbeat moved. Counted with the driver's command
// monitoring; the connection handshake and authentication are not counted. Starts its own FerretDB
// on a free loopback port.
//
//   build/release/bench/dashboard_commands
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "dashboard/ChangeTracker.h"
#include "fakes/RecordingEventLog.h"
#include "platform/LocalTime.h"
#include "support/FerretDb.h"
#include "support/TempFolder.h"

using namespace veltor;

namespace {

// One run of the service: its own connection and value maps.
struct TServiceRun {
  TServiceRun(const dashboard::TDashboardSettings& ASettings, platform::IEventLog& ALog)
      : hwMongo(ASettings),
        Tracker(CurrentValues, UploadedValues, hwMongo, {Collection, EnterpriseID, StoreID}, ALog) {
  }

  // A cycle of a store with about as many values as a real one; the
  // commands it sent.
  std::uint64_t Cycle(const std::string& AHeartbeat) {
    CurrentValues.clear();
    const auto Before = hwMongo.CommandsSent();
    hwMongo.DoConnect("harwick", Collection);
    Tracker.ReadStoreDocument();
    Tracker.SaveCurrentValue("Checked", AHeartbeat);
    for (int I = 0; I < 40; ++I) {
      Tracker.SaveCurrentValue("value_" + std::to_string(I), "text " + std::to_string(I));
    }
    Tracker.UploadCurrentValues();
    hwMongo.DoClose();
    return hwMongo.CommandsSent() - Before;
  }

  const std::string Collection = "VeltorMain", EnterpriseID = "E1", StoreID = "S1";
  dashboard::TValueMap CurrentValues, UploadedValues;
  dashboard::ThwMongo hwMongo;
  dashboard::TChangeTracker Tracker;
};

}  // namespace

int main() {
  testing_support::TTempFolder Temp;
  ::setenv("XDG_DATA_HOME", (Temp / "data-home").c_str(), 1);
  ::unsetenv("CREDENTIALS_DIRECTORY");
  testing_support::TFerretDb Server;
  std::filesystem::create_directories(Temp / "credentials");
  testing_support::WriteDashboardCredential(Temp / "credentials");
  dashboard::TDashboardSettings Settings{Server.Uri(), Temp / "credentials", Temp / "x.ini"};
  fakes::TRecordingEventLog Log;

  auto Run = std::make_unique<TServiceRun>(Settings, Log);
  const auto First = Run->Cycle("2026-12-13 08:00:00");
  std::uint64_t Steady = 0;
  constexpr int kSteadyCycles = 10;
  for (int I = 1; I <= kSteadyCycles; ++I) {
    Steady += Run->Cycle("2026-12-13 08:" + std::to_string(10 + I) + ":00");
  }
  Run = std::make_unique<TServiceRun>(Settings, Log);  // a restart
  const auto Restart = Run->Cycle("2026-12-13 08:50:00");

  std::printf("first cycle after a start (41 values, connect included): %llu commands\n",
              static_cast<unsigned long long>(First));
  std::printf("steady cycle (only \"Checked\" changed): %.1f commands\n",
              static_cast<double>(Steady) / kSteadyCycles);
  std::printf("first cycle after a restart (only \"Checked\" changed): %llu commands\n",
              static_cast<unsigned long long>(Restart));
  return Log.Entries.empty() ? 0 : 1;
}
