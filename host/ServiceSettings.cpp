// The service settings file: the program's name with ".ini", beside it.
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
constexpr int kOutOfRangeUploadIntervalMinutes = 5;
constexpr const char* kAppPathQuery = "Select TargetPath From FilePath.dbf Where Cat='APPPATH'";
constexpr const char* kCollectionName = "VeltorMain";
constexpr const char* kStoreDatabase = "StoreDatabase";
constexpr int kDefaultLoginTimeoutSeconds = 15;
constexpr int kDefaultStatementTimeoutSeconds = 60;

// A time limit in whole seconds; a value below one gives the default, so
// that no wait on the store database is unbounded.
std::chrono::seconds ReadSeconds(const platform::TIniFile& ASettings, const char* AKey,
                                 int ADefault) {
  const int Value = ASettings.ReadInteger(kStoreDatabase, AKey, ADefault);
  return std::chrono::seconds(Value < 1 ? ADefault : Value);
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

void TVeltorService::LoadIniSettings() {
  if (FIniLoaded == 1) return;
  FIniLoaded = 1;  // set first: the load is neither repeated nor re-entered

  auto Settings = platform::TIniFile::Load(SettingsFilePath());
  StoreDatabase.Configure(ReadStoreSettings(Settings));
  FZelkUpgradePath = Settings.ReadString(kSettings, kZelkUpgradePath, "");
  if (FZelkUpgradePath.empty()) {
    const std::string Found = FetchFilePathValue(kAppPathQuery, "TargetPath");
    if (!Found.empty()) {
      Settings.WriteString(kSettings, kZelkUpgradePath, Found);
      FZelkUpgradePath = Found;
    }
  }
  FZelkUpgradePath = platform::IncludeTrailingSeparator(FZelkUpgradePath);
  FUploadIntervalMinutes =
      Settings.ReadInteger(kOptions, kUploadIntervalMinutes, kDefaultUploadIntervalMinutes);
  if (FUploadIntervalMinutes < 1 || FUploadIntervalMinutes > 120) {
    FUploadIntervalMinutes = kOutOfRangeUploadIntervalMinutes;
    Settings.WriteInteger(kOptions, kUploadIntervalMinutes, FUploadIntervalMinutes);
  }
  FDashboardSettings.Uri = Settings.ReadString(kDashboard, "Uri", "");
  FDashboardSettings.CredentialsFolder = CredentialsFolderSetting(Settings);
  Settings.SaveIfModified();

  CheckAdsIniPath();
  FCollectionName = kCollectionName;
  LoadEnterpriseStoreIDs();
  FIdentityJustLoaded = true;
  // Empty ids are not kept: the cycles look them up again.
  if (!FEnterpriseID.empty() && !FStoreID.empty()) SaveStatusIds();
}

void TVeltorService::SaveStatusIds() {
  auto Status = platform::TIniFile::Load(SettingsFilePath());
  Status.WriteString(kStatus, "EnterpriseID", FEnterpriseID);
  Status.WriteString(kStatus, "StoreID", FStoreID);
  Status.Save();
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
      ReadSeconds(ASettings, "LoginTimeoutSeconds", kDefaultLoginTimeoutSeconds);
  Result.Server.StatementTimeout =
      ReadSeconds(ASettings, "StatementTimeoutSeconds", kDefaultStatementTimeoutSeconds);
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
