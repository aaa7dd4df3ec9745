// The service settings file: the program's name with ".ini", beside it.
#include <algorithm>

#include "VeltorService.h"
#include "platform/Credentials.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

namespace veltor {

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kOptions = "Options";
constexpr const char* kStatus = "Status";
constexpr const char* kDashboard = "Dashboard";
constexpr const char* kZelkUpgradePath = "ZelkUpgradePath";
constexpr const char* kUploadIntervalMinutes = "UploadIntervalMinutes";
constexpr int kDefaultUploadIntervalMinutes = 30;
constexpr const char* kStartSpreadSeconds = "StartSpreadSeconds";
constexpr int kDefaultStartSpreadSeconds = 120;
// A spread past an hour is a typo that would silence a store for long.
constexpr int kMostStartSpreadSeconds = 3600;
constexpr const char* kStoreDatabase = "StoreDatabase";
// The code page of the store's text: the point-of-sale programs' Windows
// code page unless the settings say otherwise.
constexpr const char* kCodePage = "CodePage";
constexpr const char* kDefaultCodePage = "1252";

// A time limit on the store database, in whole seconds: its key and default.
struct TTimeLimit {
  const char* Key;
  int Default;
};
constexpr TTimeLimit kLoginTimeout{"LoginTimeoutSeconds", 15};
constexpr TTimeLimit kStatementTimeout{"StatementTimeoutSeconds", 60};
constexpr TTimeLimit kActionTimeout{"ActionTimeoutSeconds", storedb::kDefaultActionTimeoutSeconds};

int WrittenSeconds(const platform::TIniFile& ASettings, TTimeLimit ALimit) {
  return ASettings.ReadInteger(kStoreDatabase, ALimit.Key, ALimit.Default);
}

// A value below one gives the default, so that no wait on the store
// database is unbounded.
std::chrono::seconds SecondsInEffect(int AWritten, TTimeLimit ALimit) {
  return std::chrono::seconds(AWritten < 1 ? ALimit.Default : AWritten);
}

}  // namespace

std::filesystem::path TVeltorService::CredentialsFolderSetting(
    const platform::TIniFile& ASettings) const {
  return platform::CredentialsFolder(FEnvironment.ProgramPath.parent_path(),
                                     ASettings.ReadString(kSettings, "CredentialsFolder", ""));
}

std::filesystem::path TVeltorService::SettingsFilePath() const {
  return std::filesystem::path(FEnvironment.ProgramPath).replace_extension(".ini");
}

TVeltorService::TSettingsRead TVeltorService::ReadSettings(
    const platform::TIniFile& ASettings) const {
  TSettingsRead Read;
  Read.Store = ReadStoreSettings(ASettings);
  Read.ZelkUpgradePath = ASettings.ReadString(kSettings, kZelkUpgradePath, "");
  Read.UploadIntervalWritten =
      ASettings.ReadInteger(kOptions, kUploadIntervalMinutes, kDefaultUploadIntervalMinutes);
  Read.UploadIntervalMinutes = Read.UploadIntervalWritten < 1 || Read.UploadIntervalWritten > 120
                                   ? kFallbackUploadIntervalMinutes
                                   : Read.UploadIntervalWritten;
  Read.StartSpreadSeconds =
      std::clamp(ASettings.ReadInteger(kOptions, kStartSpreadSeconds, kDefaultStartSpreadSeconds),
                 0, kMostStartSpreadSeconds);
  Read.LoginTimeoutWritten = WrittenSeconds(ASettings, kLoginTimeout);
  Read.StatementTimeoutWritten = WrittenSeconds(ASettings, kStatementTimeout);
  Read.ActionTimeoutWritten = WrittenSeconds(ASettings, kActionTimeout);
  Read.CodePageWritten = ASettings.ReadString(kStoreDatabase, kCodePage, kDefaultCodePage);
  Read.DashboardUri = ASettings.ReadString(kDashboard, "Uri", "");
  Read.Actions = actions::TActionPolicy::FromSetting(ASettings.Find("Actions", "Allowed"));
  return Read;
}

void TVeltorService::LoadIniSettings() {
  if (FIniLoaded == 1) return;
  FIniLoaded = 1;  // set first: the load is neither repeated nor re-entered

  auto Settings = platform::TIniFile::Load(SettingsFilePath());
  const TSettingsRead Read = ReadSettings(Settings);
  FStoreDatabase.Configure(Read.Store);
  FZelkUpgradePath = Read.ZelkUpgradePath;
  if (FZelkUpgradePath.empty()) {
    const std::string Found = FetchFilePathValue("APPPATH");
    if (!Found.empty()) {
      Settings.WriteString(kSettings, kZelkUpgradePath, Found);
      FZelkUpgradePath = Found;
    }
  }
  FZelkUpgradePath = platform::IncludeTrailingSeparator(FZelkUpgradePath);
  FUploadIntervalMinutes = Read.UploadIntervalMinutes;
  FStartSpreadSeconds = Read.StartSpreadSeconds;
  if (Read.UploadIntervalWritten != Read.UploadIntervalMinutes) {
    Settings.WriteInteger(kOptions, kUploadIntervalMinutes, FUploadIntervalMinutes);
  }
  FDashboardSettings.Uri = Read.DashboardUri;
  FDashboardSettings.CredentialsFolder = Read.Store.CredentialsFolder;
  FCycle.Actions.UsePolicy(Read.Actions);
  // Another install's request is its own until it has had its action's time
  // limit and a whole cycle to answer.
  FCycle.Actions.UseClaimLimit(Read.Store.ActionTimeout +
                               std::chrono::minutes(FUploadIntervalMinutes) +
                               std::chrono::minutes(1));
  FCollectionName = dashboard::kStoreCollection;
  SaveSettingsOrLog([&] { Settings.SaveIfModified(); });

  CheckAdsIniPath();
  LoadEnterpriseStoreIDs();
  FIdentityJustLoaded = true;
  // Empty ids are not kept: the cycles look them up again.
  if (!FEnterpriseID.empty() && !FStoreID.empty()) SaveStatusIds();
}

void TVeltorService::SaveStatusIds() {
  SaveSettingsOrLog([this] {
    auto Status = platform::TIniFile::Load(SettingsFilePath());
    Status.WriteString(kStatus, "EnterpriseID", FEnterpriseID);
    Status.WriteString(kStatus, "StoreID", FStoreID);
    Status.Save();
  });
}

// What the service writes into its settings file is for reference and
// repair: a folder it cannot write (read-only, a full disk) is logged, and
// the service goes on with what it read.
void TVeltorService::SaveSettingsOrLog(const std::function<void()>& ASave) {
  try {
    ASave();
  } catch (const std::exception& E) {
    LogMessage(std::string("Error: ") + E.what(), platform::TEventType::Error, 0,
               platform::TEventId::Cycle);
  }
}

storedb::TStoreSettings TVeltorService::ReadStoreSettings(
    const platform::TIniFile& ASettings) const {
  storedb::TStoreSettings Result;
  Result.CredentialsFolder = CredentialsFolderSetting(ASettings);
  Result.PathTableFolder =
      ASettings.ReadString(kSettings, "PathTableFolder", platform::DefaultPathTableFolder());
  Result.PublicIPHost =
      ASettings.ReadString(kSettings, "PublicIPHost", storedb::kDefaultPublicIPHost);
  Result.Server.DictionaryConnection =
      ASettings.ReadString(kStoreDatabase, "DictionaryConnection", "");
  Result.Server.FreeTableConnection =
      ASettings.ReadString(kStoreDatabase, "FreeTableConnection", "");
  Result.Server.LoginTimeout =
      SecondsInEffect(WrittenSeconds(ASettings, kLoginTimeout), kLoginTimeout);
  Result.Server.StatementTimeout =
      SecondsInEffect(WrittenSeconds(ASettings, kStatementTimeout), kStatementTimeout);
  Result.ActionTimeout = SecondsInEffect(WrittenSeconds(ASettings, kActionTimeout), kActionTimeout);
  // A code page the program does not know reads as the default ("/check"
  // says so).
  Result.Server.CodePage = platform::TCodePage::FromSetting(
                               ASettings.ReadString(kStoreDatabase, kCodePage, kDefaultCodePage))
                               .value_or(*platform::TCodePage::FromSetting(kDefaultCodePage));
  return Result;
}

int TVeltorService::GetUploadIntervalMinutes() {
  if (FIniLoaded == -1) LoadIniSettings();
  return FUploadIntervalMinutes;
}

void TVeltorService::SetUploadIntervalMinutes(int Value) {
  if (FIniLoaded == -1) LoadIniSettings();
  if (Value == FUploadIntervalMinutes) return;
  auto Settings = platform::TIniFile::Load(SettingsFilePath());
  FUploadIntervalMinutes = Value;
  Settings.WriteInteger(kOptions, kUploadIntervalMinutes, Value);
  Settings.Save();
}

}  // namespace veltor
