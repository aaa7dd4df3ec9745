#include "StoreDatabase.h"

#include <stdexcept>

#include "platform/IniFile.h"
#include "platform/Text.h"

namespace veltor::storedb {

namespace {
constexpr const char* kAdsIni = "Ads.ini";
constexpr const char* kPortText = ":6262";
}  // namespace

TStoreDatabase::TStoreDatabase(std::filesystem::path AProgramFolder, platform::IEventLog& AEventLog)
    : FProgramFolder(std::move(AProgramFolder)), FEventLog(AEventLog) {}

std::string TStoreDatabase::DatabasePath() {
  // Until the store database client exists, the dictionary's folder is read
  // straight from its "Ads.ini" entry, which is where the client finds it.
  const auto IniPath = FProgramFolder / kAdsIni;
  const auto Entry = platform::TIniFile::Load(IniPath).ReadString("Databases", "ZelkWin3DD", "");
  if (Entry.empty()) {
    throw std::runtime_error("The alias ZelkWin3DD is not defined in " + IniPath.string());
  }
  AdsConnectionDB.Connected = true;
  std::string Path = Entry.substr(0, Entry.rfind(';'));
  const auto Separator = Path.find_last_of("/\\");
  Path = Separator == std::string::npos ? std::string() : Path.substr(0, Separator);
  if (const auto Port = Path.find(kPortText); Port != std::string::npos) {
    Path.erase(Port, std::char_traits<char>::length(kPortText));
  }
  return Path;
}

void TStoreDatabase::CloseConnections() {
  AdsConnectionDB.Connected = false;
  AdsConnectionCDX.Connected = false;
}

void TStoreDatabase::RunStartupStatement() {
  // The store database client does not exist yet: nothing to run.
}

void TStoreDatabase::CheckAdsIniPath() {
  // Location discovery comes with the store database client; nothing to check yet.
}

std::string TStoreDatabase::FetchFilePathValue(const std::string&, const std::string&) {
  // The path table reader comes with the store database client; it finds nothing yet.
  return {};
}

void TStoreDatabase::LoadEnterpriseStoreIDs(std::string&, std::string&) {
  // The identity lookup comes with the store database client; it finds nothing yet.
  CloseConnections();
}

}  // namespace veltor::storedb
