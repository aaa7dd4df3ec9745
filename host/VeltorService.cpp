#include "VeltorService.h"

#include <exception>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <utility>

#include "platform/Files.h"
#include "platform/Finally.h"
#include "platform/Text.h"

namespace veltor {

namespace {

constexpr platform::TMilliseconds kStartupInterval{1000};
constexpr platform::TMilliseconds kRepeatFormInterval{1800000};
constexpr const char* kCloseMarker = "Close.all";
constexpr const char* kLockMarker = "Lock.all";

// A marker is a file: a folder of that name is none.
bool MarkerExists(const std::string& AFolder, const char* AName) {
  std::error_code Ignored;  // an unreadable folder counts as no marker
  return std::filesystem::is_regular_file(platform::JoinPathText(AFolder, AName), Ignored);
}

}  // namespace

TVeltorService::TVeltorService(TServiceEnvironment AEnvironment)
    : FStoreDatabase(storedb::TStoreEnvironment{
          AEnvironment.AdsIniFolder.empty() ? AEnvironment.ProgramPath.parent_path()
                                            : AEnvironment.AdsIniFolder,
          std::filesystem::path(AEnvironment.ProgramPath)
              .replace_extension(".ini")
              .filename()
              .string(),
          AEnvironment.EventLog, AEnvironment.StoreClient, AEnvironment.Network, AEnvironment.Http,
          AEnvironment.CheckPathRun, AEnvironment.PublicIPTimeout}),
      FEnvironment(std::move(AEnvironment)),
      FhwMongo(FDashboardSettings),
      FCycle(collect::TCycleSetup{
          FhwMongo, FStoreDatabase, FEnvironment.EventLog, FEnvironment.Network,
          FEnvironment.Processes, FCurrentValues, FUploadedValues,
          dashboard::TStoreAddress{FCollectionName, FEnterpriseID, FStoreID},
          actions::TActionRecord::FileIn(FEnvironment.ProgramPath.parent_path()), FZelkUpgradePath,
          FEnvironment.Clock}) {
  FDashboardSettings.SettingsFile = SettingsFilePath();
  FStartupTimer = FEnvironment.Loop.CreateTimer();
  FStartupTimer->SetInterval(kStartupInterval);
  FStartupTimer->SetOnTimer([this] { StartupTimerTimer(); });
  FRepeatTimer = FEnvironment.Loop.CreateTimer();
  FRepeatTimer->SetInterval(kRepeatFormInterval);
  FRepeatTimer->SetOnTimer([this] { RepeatTimerTimer(); });
  ServiceCreate();
}

void TVeltorService::ServiceCreate() {
  FIniLoaded = -1;
  FUploadedValues.clear();
  FCurrentValues.clear();
}

void TVeltorService::ServiceStart(bool& AStarted) {
  FSpreadStart = true;
  StartVeltor();
  AStarted = true;
}

void TVeltorService::StartVeltor() {
  FStartupTimer->SetEnabled(true);
}

void TVeltorService::StartupTimerTimer() {
  FStartupTimer->SetEnabled(false);
  platform::TFinally EnableRepeat([this] { FRepeatTimer->SetEnabled(true); });
  LoadIniSettings();
  FRepeatTimer->SetInterval(RepeatInterval());
  if (FSpreadStart && FStartSpreadSeconds > 0) {
    // The first cycle comes from the repeat timer, after the drawn delay.
    std::random_device Random;
    std::uniform_int_distribution<std::int64_t> Delay(1, FStartSpreadSeconds * 1000LL);
    FRepeatTimer->SetInterval(platform::TMilliseconds(Delay(Random)));
    FFirstCycleWaits = true;
    return;
  }
  RunStartupStatement();
  CallPushValuesToDashboard();
}

// An interval the load did not vet (set from the window after the load)
// must not stop the cycles: below one minute it counts as the load's 5.
platform::TMilliseconds TVeltorService::RepeatInterval() const {
  const std::int64_t Minutes =
      FUploadIntervalMinutes >= 1 ? FUploadIntervalMinutes : kFallbackUploadIntervalMinutes;
  return platform::TMilliseconds(Minutes * 60000);
}

void TVeltorService::RunStartupStatement() {
  try {
    FStoreDatabase.RunStartupStatement();
  } catch (...) {
    // The statement only lifts a server limit; a server without it is fine.
  }
}

void TVeltorService::RunOneCycle() {
  LoadIniSettings();
  RunStartupStatement();
  CallPushValuesToDashboard();
}

void TVeltorService::RepeatTimerTimer() {
  FRepeatTimer->SetEnabled(false);
  platform::TFinally EnableRepeat([this] { FRepeatTimer->SetEnabled(true); });
  if (std::exchange(FFirstCycleWaits, false)) {
    FRepeatTimer->SetInterval(RepeatInterval());
    RunStartupStatement();
  }
  CallPushValuesToDashboard();
}

void TVeltorService::CallPushValuesToDashboard() {
  platform::TFinally Close([this] {
    FStoreDatabase.CloseConnections();
    FStoreDatabase.ForgetFailedConnects();
    FIdentityJustLoaded = false;
  });
  FCurrentValues.clear();
  const std::string Folder = DatabasePath();
  if (MarkerExists(Folder, kCloseMarker) || MarkerExists(Folder, kLockMarker)) return;
  // A document with an empty id would be shared by every store that
  // cannot name itself: nothing goes to the dashboard then.
  if (!HaveStoreIdentity()) return;
  PushValuesToDashboard();
}

bool TVeltorService::HaveStoreIdentity() {
  if ((FEnterpriseID.empty() || FStoreID.empty()) && !FIdentityJustLoaded) {
    LoadEnterpriseStoreIDs();
    if (!FEnterpriseID.empty() && !FStoreID.empty()) SaveStatusIds();
  }
  if (!FEnterpriseID.empty() && !FStoreID.empty()) return true;
  LogMessage("Error: the store cannot be named (enterprise id " + Quoted(FEnterpriseID) +
                 ", store id " + Quoted(FStoreID) +
                 "): nothing is read from or written to the dashboard until the store "
                 "database gives both ids",
             platform::TEventType::Error, 0, platform::TEventId::Cycle);
  return false;
}

void TVeltorService::ConfigureStoreDatabase(storedb::TStoreSettings ASettings) {
  FStoreDatabase.Configure(std::move(ASettings));
}

bool TVeltorService::StoreConnected() const {
  return FStoreDatabase.Connected();
}

std::string TVeltorService::DatabasePath() {
  return FStoreDatabase.DatabasePath();
}

void TVeltorService::CheckAdsIniPath() {
  FStoreDatabase.CheckAdsIniPath(FZelkUpgradePath);
}

std::string TVeltorService::FetchFilePathValue(const std::string& ACategory) {
  return FStoreDatabase.FetchFilePathValue(ACategory);
}

void TVeltorService::LoadEnterpriseStoreIDs() {
  FStoreDatabase.LoadEnterpriseStoreIDs(FEnterpriseID, FStoreID);
}

void TVeltorService::PushValuesToDashboard() {
  FCycle.Cycle.PushValuesToDashboard();
}

void TVeltorService::LogMessage(std::string_view AMessage, platform::TEventType AEventType,
                                std::uint16_t ACategory, platform::TEventId AID) {
  platform::LogMessage(FEnvironment.EventLog, AMessage, AEventType, ACategory, AID);
}

void TVeltorService::DoUpdateWicCat() {
  FCycle.Actions.DoUpdateWicCat();
}
void TVeltorService::DoUpdateWicAPL() {
  FCycle.Actions.DoUpdateWicAPL();
}

}  // namespace veltor
