#include "CollectionCycle.h"

#include <chrono>
#include <filesystem>

#include "ValueStatements.h"
#include "platform/EventLog.h"
#include "platform/EventLoop.h"
#include "platform/LocalTime.h"
#include "platform/Stop.h"

namespace veltor::collect {

namespace {

constexpr const char* kErrorPrefix = "Error: ";
constexpr const char* kUploadErrorPrefix = "Upload Error: ";
constexpr const char* kPointOfSaleProgram = "Zelk01.exe";

// The values read from the store database, in the order they are saved:
// the first row of each statement, one value per column, on the work query
// of its table type. The point-of-sale program's file version goes after
// the row that says so.
struct TSqlValue {
  const char* Statement;
  TADSTableType TableType;
  bool ThenPointOfSaleVersion = false;
};
constexpr TSqlValue kSqlValues[] = {
    {kQ1, TADSTableType::ttDefault},  // ZelkWin3_ver, Zelk01_Site_Tel, ZelkWin3_ver_date, WtOnRcpt
    {kQ2, TADSTableType::ttDefault},  // ZelkWin3_Site_Name
    {kQ3, TADSTableType::ttDefault, true},  // db_ver, then Zelk01_ver
    {kQ4, TADSTableType::ttDefault},        // eWIC
    {kQ5, TADSTableType::ttDefault},        // Active_Registers
    {kQ6, TADSTableType::ttDefault},        // Tmpcalc_Record_Count, Tmpcalc_Size
    {kQ7, TADSTableType::ttDefault},        // CC_Engine
    {kQ8, TADSTableType::ttDefault},        // UnhandledEvents, FirstUnhandledEvent
    {kQ9, TADSTableType::ttDefault},        // DispatchDesk_Count
    {kQ10, TADSTableType::ttDefault},       // AdsVersion
    {kQ11, TADSTableType::ttDefault},       // SyncClientCount
};

// The sibling programs, in the order they are probed.
enum class TProbe { Running, Version };
struct TProgram {
  const char* Executable;
  const char* Key;
  TProbe Probe;
};
constexpr TProgram kPrograms[] = {
    {"HwBackup.exe", "HwBackup_Running", TProbe::Running},
    {"HwEventsWatcher.exe", "HwEventsWatcherVer", TProbe::Version},
    {"ZelkDsServ.exe", "ZelkDsServVer", TProbe::Version},
    {"OrvelPrintJobs.exe", "OrvelPrintJobsVer", TProbe::Version},
    {"HWSyncServ.exe", "HWSyncServ", TProbe::Running},
    {"HWSyncClient.exe", "HWSyncClient", TProbe::Running},
    {"HWRepSnapSvc.exe", "HWRepSnapSvcVer", TProbe::Version},
    {"LaneFetch.exe", "LaneFetchVer", TProbe::Version},
    {"LaneSend.exe", "LaneSendVer", TProbe::Version},
};

}  // namespace

TCollectionCycle::TCollectionCycle(TCycleParts AParts)
    : FParts(AParts),
      FQueries(AParts.Store, AParts.Changes, AParts.EventLog),
      FProbes(AParts.Processes) {}

void TCollectionCycle::SaveCurrentValue(const std::string& AKey, const std::string& AValue) {
  FParts.Changes.SaveCurrentValue(AKey, AValue);
}

void TCollectionCycle::SavePointOfSaleVersion() {
  if (FParts.ZelkUpgradePath.empty()) return;
  const std::string Program = FParts.ZelkUpgradePath + kPointOfSaleProgram;
  std::error_code Ignored;
  if (std::filesystem::is_regular_file(Program, Ignored)) {
    SaveCurrentValue("Zelk01_ver", FileVersionText(Program));
  }
}

void TCollectionCycle::CollectValues() {
  FParts.hwMongo.DoConnect(dashboard::kDashboardDatabase, FParts.CollectionName);
  FParts.Actions.LookAtRecord();
  FParts.Changes.ReadStoreDocument();
  FParts.Actions.CheckForPendingActions();
  SaveCurrentValue("veltor_ver", kServiceVersion);
  // The heartbeat: local time as the store's other programs show it, and
  // UTC for a fleet that spans time zones.
  const auto Now = std::chrono::system_clock::now();
  SaveCurrentValue(dashboard::kCheckedField, platform::TimestampText(Now));
  SaveCurrentValue(dashboard::kCheckedUtcField, platform::UtcTimestampText(Now));
  for (const TSqlValue& Value : kSqlValues) {
    FQueries.PushDataSetValues(Value.Statement, Value.TableType);
    if (Value.ThenPointOfSaleVersion) SavePointOfSaleVersion();
  }
  SaveCurrentValue("public_ip", FParts.Store.PublicIP());
  SaveCurrentValue("serevr_ip", GetOSIPAddress(FParts.Network));
  for (const TProgram& Program : kPrograms) {
    if (Program.Probe == TProbe::Running) {
      SaveCurrentValue(Program.Key, FProbes.ProcessExists(Program.Executable) ? "True" : "False");
      continue;
    }
    // Any local user can start a process under a probed program's name: a
    // version that cannot be read costs only its own value, which keeps the
    // version last read (an empty one says the program does not run).
    // The failure still says so in "error", which the dashboard shows.
    try {
      SaveCurrentValue(Program.Key, FProbes.ReadProcessVersion(Program.Executable));
    } catch (const std::exception& E) {
      platform::LogFailure(FParts.EventLog, platform::TEventId::Cycle, kErrorPrefix, E);
      SaveCurrentValue("error", platform::NowTimestampText() + ": " + kErrorPrefix + Program.Key +
                                    ": " + E.what());
    }
  }
  FQueries.PushZelkWin3Modules();
  FQueries.PushSyncClients();
}

void TCollectionCycle::PushValuesToDashboard() {
  std::string ErrorText;
  FParts.Changes.ForgetStoreDocument();
  try {
    CollectValues();
  } catch (const platform::TServiceStopping&) {
    throw;  // a stop cut the cycle: nothing to save or upload
  } catch (...) {
    ErrorText = kErrorPrefix + platform::DescribeFailure(std::current_exception());
    platform::LogMessage(FParts.EventLog, ErrorText, platform::TEventType::Error, 0,
                         platform::TEventId::Cycle);
  }
  if (!ErrorText.empty())
    SaveCurrentValue("error", platform::NowTimestampText() + ": " + ErrorText);
  try {
    FParts.Changes.UploadCurrentValues();
  } catch (const platform::TServiceStopping&) {
    throw;
  } catch (...) {
    platform::LogFailure(FParts.EventLog, platform::TEventId::Cycle, kUploadErrorPrefix,
                         std::current_exception());
  }
  FParts.hwMongo.DoClose();
}

}  // namespace veltor::collect
