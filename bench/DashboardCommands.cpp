// Prints how many commands a cycle sends to the dashboard server when the
// store's values did not change since the last upload: the cost of a quiet
// store. Starts its own FerretDB on a free loopback port.
//
//   build/release/bench/dashboard_commands
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "dashboard/ChangeTracker.h"
#include "fakes/TempFolder.h"
#include "platform/LocalTime.h"
#include "support/FerretDb.h"

using namespace veltor;

int main() {
  fakes::TTempFolder Temp;
  ::setenv("XDG_DATA_HOME", (Temp / "data-home").c_str(), 1);
  ::unsetenv("CREDENTIALS_DIRECTORY");
  testing_support::TFerretDb Server;
  std::filesystem::create_directories(Temp / "credentials");
  Temp.Write("credentials/dashboard-password", testing_support::TFerretDb::kPassword);
  ::chmod((Temp / "credentials" / "dashboard-password").c_str(), 0600);

  dashboard::TDashboardSettings Settings{Server.Uri(), Temp / "credentials", Temp / "x.ini"};
  dashboard::ThwMongo hwMongo(Settings);
  dashboard::TValueMap CurrentValues, UploadedValues;
  const std::string Collection = "VeltorMain", EnterpriseID = "E1", StoreID = "S1";
  dashboard::TChangeTracker Tracker(CurrentValues, UploadedValues, hwMongo,
                                    {Collection, EnterpriseID, StoreID});

  // The values of a store: about as many as a cycle gathers.
  auto Cycle = [&](int ANumber) {
    CurrentValues.clear();
    const auto Before = hwMongo.CommandsSent();
    hwMongo.DoConnect("harwick", Collection);
    Tracker.SaveCurrentValue("Checked", platform::NowTimestampText() + std::to_string(ANumber));
    for (int I = 0; I < 40; ++I) {
      Tracker.SaveCurrentValue("value_" + std::to_string(I), "text " + std::to_string(I));
    }
    Tracker.UploadCurrentValues();
    hwMongo.DoClose();
    return hwMongo.CommandsSent() - Before;
  };

  const auto First = Cycle(0);
  std::uint64_t Steady = 0;
  constexpr int kSteadyCycles = 10;
  for (int I = 1; I <= kSteadyCycles; ++I) Steady += Cycle(I);
  std::printf("first cycle (41 values, connect included): %llu commands\n",
              static_cast<unsigned long long>(First));
  std::printf("steady cycle (only \"Checked\" changed): %.1f commands\n",
              static_cast<double>(Steady) / kSteadyCycles);
  return 0;
}
