#include "InstallValues.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "actions/ActionKinds.h"
#include "actions/ActionPolicy.h"
#include "dashboard/DashboardSettings.h"
#include "platform/Credentials.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "storedb/StoreDatabase.h"

namespace veltor::install {

const std::vector<TInstallValue> kInstallValues = {
    {"DASHBOARD_URI", "Dashboard", "Uri"},
    {"ACTIONS_ALLOWED", "Actions", "Allowed"},
    {"PATH_TABLE_FOLDER", "Settings", "PathTableFolder"},
    {"PUBLIC_IP_HOST", "Settings", "PublicIPHost"},
    {"DASHBOARD_PASSWORD", "", dashboard::kDashboardPasswordFile},
    {"STORE_PASSWORD", "", storedb::kStorePasswordFile},
    {"REPORTS_PASSWORD", "", storedb::kReportsPasswordFile},
};

namespace {

const TInstallValue* FindValue(std::string_view AProperty) {
  const auto Found = std::find_if(kInstallValues.begin(), kInstallValues.end(),
                                  [&](const TInstallValue& V) { return V.Property == AProperty; });
  return Found == kInstallValues.end() ? nullptr : &*Found;
}

std::string Refused(std::string_view AProperty, std::string_view AWhy) {
  return std::string(AProperty) + " is refused: " + std::string(AWhy) + "; nothing was written";
}

// The user part of a MongoDB Uri ("mongodb://USER:PASSWORD@HOST/..."): what
// stands before the last '@' of the hosts, which end at the first '/'.
bool UriHoldsPassword(std::string_view AUri) {
  const auto Scheme = AUri.find("://");
  if (Scheme == std::string_view::npos) return false;
  auto Hosts = AUri.substr(Scheme + 3);
  Hosts = Hosts.substr(0, std::min(Hosts.find('/'), Hosts.find('?')));
  const auto At = Hosts.rfind('@');
  return At != std::string_view::npos && Hosts.substr(0, At).find(':') != std::string_view::npos;
}

}  // namespace

// Everything is judged before anything is written: a refused value leaves
// the store as it was.
void CheckInstallValues(const TGivenValues& AGiven) {
  for (const auto& [Property, Value] : AGiven) {
    const TInstallValue* Known = FindValue(Property);
    if (!Known) throw std::runtime_error(Refused(Property, "no such install value"));
    if (Value.find_first_of("\r\n") != std::string::npos) {
      throw std::runtime_error(Refused(Property, "it holds a line break"));
    }
    if (Known->Secret() && Value.empty()) {
      throw std::runtime_error(Refused(Property, "an empty password"));
    }
    if (Known->Secret() && Value.size() > platform::kMaxSecretBytes) {
      throw std::runtime_error(
          Refused(Property, "more than " + std::to_string(platform::kMaxSecretBytes) + " bytes"));
    }
  }
  if (const auto Uri = AGiven.find("DASHBOARD_URI");
      Uri != AGiven.end() && UriHoldsPassword(Uri->second)) {
    throw std::runtime_error(
        Refused("DASHBOARD_URI", "it holds a password, which goes into DASHBOARD_PASSWORD"));
  }
  if (const auto Allowed = AGiven.find("ACTIONS_ALLOWED"); Allowed != AGiven.end()) {
    const auto Policy = actions::TActionPolicy::FromSetting(Allowed->second);
    if (!Policy.Unknown().empty()) {
      throw std::runtime_error(Refused(
          "ACTIONS_ALLOWED", "no remote action is called " + Join(Policy.Unknown(), ", ") +
                                 " (the kinds: " + Join(actions::ActionKindNames(), ", ") + ")"));
    }
  }
}

namespace {

// The settings file as it stands; when there is none, the example beside
// it becomes the settings file, as a store's administrator would start it.
platform::TIniFile LoadSettings(const std::filesystem::path& AProgramFolder) {
  const auto Path = AProgramFolder / kSettingsFileName;
  if (!platform::ReadFileBytes(Path)) {
    if (auto Example = platform::ReadFileBytes(AProgramFolder / kSettingsExampleName)) {
      platform::WriteFileAtomically(Path, *Example);
    }
  }
  return platform::TIniFile::Load(Path);
}

}  // namespace

std::vector<std::string> ApplyInstallValues(const std::filesystem::path& AProgramFolder,
                                            const TGivenValues& AGiven) {
  CheckInstallValues(AGiven);
  std::vector<std::string> Done;
  const auto SettingsPath = AProgramFolder / kSettingsFileName;
  const bool AnySetting = std::any_of(AGiven.begin(), AGiven.end(), [](const auto& Given) {
    return !FindValue(Given.first)->Secret();
  });
  auto Settings =
      AnySetting ? LoadSettings(AProgramFolder) : platform::TIniFile::Load(SettingsPath);
  for (const TInstallValue& Value : kInstallValues) {
    const auto Given = AGiven.find(Value.Property);
    if (Given == AGiven.end() || Value.Secret()) continue;
    const bool Same = Settings.Find(Value.Section, Value.Key) == Given->second;
    Settings.WriteString(Value.Section, Value.Key, Given->second);
    Done.push_back(std::string(Value.Property) + ": [" + std::string(Value.Section) + "] " +
                   std::string(Value.Key) + (Same ? " as it was in " : " written to ") +
                   SettingsPath.string());
  }
  Settings.SaveIfModified();
  // The secrets go where the program reads them, which the settings may
  // name: written after them.
  const auto Credentials = platform::CredentialsFolder(
      AProgramFolder, Settings.ReadString("Settings", "CredentialsFolder", ""));
  for (const TInstallValue& Value : kInstallValues) {
    const auto Given = AGiven.find(Value.Property);
    if (Given == AGiven.end() || !Value.Secret()) continue;
    // Protected anew, the same secret would give other bytes (Windows
    // salts it): a credential that already holds it is left as it is.
    std::string Current;
    try {
      Current = platform::ReadCredential(Credentials, Value.Key);
    } catch (const std::exception&) {
      // missing, unreadable or open to others: written anew
    }
    const bool Same = Current == Given->second;
    if (!Same) platform::WriteCredential(Credentials, Value.Key, Given->second);
    Done.push_back(std::string(Value.Property) + ": the credential " +
                   (Credentials / Value.Key).string() + (Same ? " as it was" : " written"));
  }
  return Done;
}

TGivenValues ValuesFromEnvironment(const char* (*AGet)(const char*)) {
  TGivenValues Given;
  for (const TInstallValue& Value : kInstallValues) {
    const std::string Name = std::string(kEnvironmentPrefix) + std::string(Value.Property);
    if (const char* Text = AGet(Name.c_str())) Given.emplace(Value.Property, Text);
  }
  return Given;
}

namespace {

// A file that cannot be removed (another program holds it) is reported
// and left: the rest goes all the same, and the uninstall completes.
void RemoveAll(const std::filesystem::path& APath, std::vector<std::string>& ADone) {
  std::error_code Error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(APath, Error))) return;
  std::filesystem::remove_all(APath, Error);
  ADone.push_back(Error ? "not removed: " + APath.string() + ": " + Error.message()
                        : "removed " + APath.string());
}

}  // namespace

std::vector<std::string> RemoveStoreData(const std::filesystem::path& AProgramFolder,
                                         const std::filesystem::path& AStateFolder) {
  std::vector<std::string> Done;
  // The credentials first, while the settings can still say where they are:
  // a folder of the settings' own keeps what else it holds.
  platform::TIniFile Settings;
  try {
    Settings = platform::TIniFile::Load(AProgramFolder / kSettingsFileName);
  } catch (const std::exception& E) {
    Done.push_back(std::string("the settings cannot be read (") + E.what() +
                   "): the credentials are looked for in the program folder");
  }
  const auto Configured = Settings.ReadString("Settings", "CredentialsFolder", "");
  if (Configured.empty()) {
    RemoveAll(AProgramFolder / "credentials", Done);
  } else {
    for (const TInstallValue& Value : kInstallValues) {
      if (Value.Secret()) RemoveAll(std::filesystem::path(Configured) / Value.Key, Done);
    }
  }
  for (const char* Name : {kSettingsFileName, storedb::kAdsIniFile, "PendingAction.ini",
                           "PendingAction.ini.lock", "Install.id"}) {
    RemoveAll(AProgramFolder / Name, Done);
  }
  std::error_code Error;
  for (const auto& Entry : std::filesystem::directory_iterator(AProgramFolder, Error)) {
    if (Entry.path().filename().string().find(".tmp-") != std::string::npos) {
      RemoveAll(Entry.path(), Done);
    }
  }
  RemoveAll(AStateFolder, Done);
  if (std::filesystem::is_empty(AProgramFolder, Error) && !Error) {
    std::filesystem::remove(AProgramFolder, Error);
  }
  return Done;
}

}  // namespace veltor::install
