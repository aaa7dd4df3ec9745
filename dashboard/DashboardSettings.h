// Where the dashboard server is and how to sign in to it.
#pragma once

#include <filesystem>
#include <string>

namespace veltor::dashboard {

// The dashboard's database, and the collection of the stores' documents.
inline constexpr const char* kDashboardDatabase = "harwick";
inline constexpr const char* kStoreCollection = "VeltorMain";
// Where the dashboard account is checked when "Uri" names no database.
inline constexpr const char* kDefaultAuthenticationDatabase = "harwick";

struct TDashboardSettings {
  // A MongoDB connection string without a password ("Dashboard"/"Uri").
  std::string Uri;
  // The folder of the file "dashboard-password".
  std::filesystem::path CredentialsFolder;
  // The settings file, named in the error when no server is configured.
  std::filesystem::path SettingsFile;
};

inline constexpr int kDefaultDashboardPort = 63650;
inline constexpr const char* kDashboardPasswordFile = "dashboard-password";
// The password of the client certificate's key, when it has one.
inline constexpr const char* kTlsKeyPasswordFile = "tls-key-password";
// The mirror's folder in the account's data folder.
inline constexpr const char* kMirrorFolderName = "Veltor";

}  // namespace veltor::dashboard
