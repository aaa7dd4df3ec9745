// The service module: the one service of the process and the owner of its
// state, its timers and the store's data-access components. Every timer
// handler, settings load and collection cycle runs on the loop's thread,
// one at a time; only StartVeltor may be called from another thread.
//
// The methods live in two files: the settings (LoadIniSettings and the
// interval, ReadSettings, ReadStoreSettings, SaveStatusIds) in
// host/ServiceSettings.cpp, everything else in host/VeltorService.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "actions/PendingActions.h"
#include "collect/WiredCycle.h"
#include "dashboard/ChangeTracker.h"
#include "dashboard/DashboardSettings.h"
#include "dashboard/hwMongo.h"
#include "platform/EventLog.h"
#include "platform/EventLoop.h"
#include "platform/IniFile.h"
#include "storedb/StoreDatabase.h"

namespace veltor {

inline constexpr const char* kServiceName = "VeltorService";
inline constexpr const char* kServiceDisplayName = "VeltorService";
// The interval of cycles when the one set is out of 1..120 minutes.
inline constexpr int kFallbackUploadIntervalMinutes = 5;

// What the service module needs of the world around it.
struct TServiceEnvironment {
  platform::IEventLoop& Loop;
  platform::IEventLog& EventLog;  // the source named after the service
  std::filesystem::path ProgramPath;
  platform::IStoreClient& StoreClient;
  platform::INetwork& Network;
  platform::IHttpClient& Http;
  platform::IProcesses& Processes;
  bool CheckPathRun = false;
  std::chrono::milliseconds PublicIPTimeout = platform::kPublicIPTimeout;
  // The folder of "Ads.ini" (and what the store database derives into it),
  // when not the program's: the configuration check's scratch copy.
  std::filesystem::path AdsIniFolder = {};
  // The time now, as the remote actions read it.
  actions::TActionClock Clock = std::chrono::system_clock::now;
};

class TVeltorService {
 public:
  // Creates the components (the dashboard client among them, not yet
  // connected), then runs the creation handler.
  explicit TVeltorService(TServiceEnvironment AEnvironment);
  TVeltorService(const TVeltorService&) = delete;
  TVeltorService& operator=(const TVeltorService&) = delete;

  // Handlers.
  void ServiceCreate();
  void ServiceStart(bool& AStarted);
  void StartupTimerTimer();
  void RepeatTimerTimer();

  // Arms the one-shot start-up timer; safe from any thread.
  void StartVeltor();
  // The cycle gate: one collection cycle unless a marker file stands in the
  // store database folder; the store connections are closed however it ends.
  void CallPushValuesToDashboard();
  // The start-up work and one cycle at once, without the timers: the
  // settings load, the start-up statement and the cycle gate.
  void RunOneCycle();

  // Settings (host/ServiceSettings.cpp).
  // What the settings file says, read without changing anything: the
  // settings load and the configuration check both start from it.
  struct TSettingsRead {
    storedb::TStoreSettings Store;
    std::string ZelkUpgradePath;
    int UploadIntervalWritten = 0;  // as the file has it
    int UploadIntervalMinutes = 0;  // the value in effect: out of 1..120, the fallback
    int StartSpreadSeconds = 0;     // the bound of the first cycle's wait, 0..3600
    int LoginTimeoutWritten = 0;
    int StatementTimeoutWritten = 0;
    int ActionTimeoutWritten = 0;
    std::string CodePageWritten;  // [StoreDatabase] CodePage as the file has it
    std::string DashboardUri;
    actions::TActionPolicy Actions;  // [Actions] Allowed
  };
  TSettingsRead ReadSettings(const platform::TIniFile& ASettings) const;
  void LoadIniSettings();
  int GetUploadIntervalMinutes();
  void SetUploadIntervalMinutes(int Value);
  std::filesystem::path SettingsFilePath() const;

  // The store database's start-up statement; its failure is ignored.
  void RunStartupStatement();

  // Operations of the subsystems, as the module offers them.
  // The store database's settings from now on (the settings load sets them).
  void ConfigureStoreDatabase(storedb::TStoreSettings ASettings);
  std::string DatabasePath();
  // Whether a connection to the store database is open.
  bool StoreConnected() const;
  void CheckAdsIniPath();
  // The settings that the store database needs, read from the settings file.
  storedb::TStoreSettings ReadStoreSettings(const platform::TIniFile& ASettings) const;
  std::string FetchFilePathValue(const std::string& ACategory);
  void LoadEnterpriseStoreIDs();
  // Whether both ids of the store are known; while one is empty, looks
  // them up again (once per cycle) and, found, writes them to "Status".
  // Logs why when the store still cannot be named.
  bool HaveStoreIdentity();
  // Writes the store's ids into section "Status" of the settings file; a
  // failure is logged.
  void SaveStatusIds();
  // Runs ASave, a write to the settings file; logs its failure.
  void SaveSettingsOrLog(const std::function<void()>& ASave);
  void PushValuesToDashboard();
  void DoUpdateWicCat();
  void DoUpdateWicAPL();

  // An error entry under the service's own event source.
  void LogMessage(std::string_view AMessage,
                  platform::TEventType AEventType = platform::TEventType::Error,
                  std::uint16_t ACategory = 0, platform::TEventId AID = platform::TEventId::Action);

  // Properties.
  const std::string& StoreID() const { return FStoreID; }
  const std::string& EnterpriseID() const { return FEnterpriseID; }
  const std::string& CollectionName() const { return FCollectionName; }
  const std::string& ZelkUpgradePath() const { return FZelkUpgradePath; }
  void SetZelkUpgradePath(std::string AValue) { FZelkUpgradePath = std::move(AValue); }
  int IniLoaded() const { return FIniLoaded; }
  const dashboard::TDashboardSettings& DashboardSettings() const { return FDashboardSettings; }
  const platform::ITimer& StartupTimer() const { return *FStartupTimer; }
  const platform::ITimer& RepeatTimer() const { return *FRepeatTimer; }
  // The values the last cycle read (empty once a cycle was skipped).
  const dashboard::TValueMap& CurrentValues() const { return FCurrentValues; }
  // The commands the dashboard client has sent, for the benchmarks' figures.
  std::uint64_t DashboardCommandsSent() const { return FhwMongo.CommandsSent(); }

 private:
  std::filesystem::path CredentialsFolderSetting(const platform::TIniFile& ASettings) const;

  // The store's connections and work queries (AdsConnectionDB,
  // AdsConnectionCDX, qryHelper, qryHelperCDX).
  storedb::TStoreDatabase FStoreDatabase;
  TServiceEnvironment FEnvironment;
  std::unique_ptr<platform::ITimer> FStartupTimer;
  std::unique_ptr<platform::ITimer> FRepeatTimer;
  dashboard::TValueMap FUploadedValues;
  dashboard::TValueMap FCurrentValues;

  std::string FStoreID;
  std::string FEnterpriseID;
  std::string FCollectionName;
  std::int32_t FUploadIntervalMinutes = 0;
  std::string FZelkUpgradePath;
  std::int32_t FIniLoaded = 0;
  // A service start spreads its first cycle over a random delay up to
  // FStartSpreadSeconds, so that the stores of a fleet that start together
  // (after a power cut, a patch night, an upgrade wave) do not all reach
  // the dashboard in the same seconds. The settings window and "/once" run
  // at once.
  bool FSpreadStart = false;
  int FStartSpreadSeconds = 0;
  bool FFirstCycleWaits = false;
  platform::TMilliseconds RepeatInterval() const;
  bool FIdentityJustLoaded = false;  // the settings load looked the ids up in this cycle
  dashboard::TDashboardSettings FDashboardSettings;

  // The dashboard client (hwMongo) and the parts of the cycle that work on it.
  dashboard::ThwMongo FhwMongo;
  collect::TWiredCycle FCycle;
};

}  // namespace veltor
