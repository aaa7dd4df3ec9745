// The store database client: alias resolution through "Ads.ini", and the
// choice of transport for each connect.
#include "platform/StoreClient.h"

#include <cstdio>
#include <stdexcept>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/odbc/OdbcStoreClient.h"
#include "platform/sqlite/SqliteStoreClient.h"

namespace veltor::platform {

TStoreAlias ResolveStoreAlias(const std::filesystem::path& AProgramFolder,
                              std::string_view AAlias) {
  const auto IniPath = AProgramFolder / "Ads.ini";
  const std::string Entry =
      TIniFile::Load(IniPath).ReadString("Databases", std::string(AAlias), "");
  if (Entry.empty()) {
    throw std::runtime_error("The alias " + std::string(AAlias) + " is not defined in " +
                             IniPath.string());
  }
  const auto Semicolon = Entry.rfind(';');
  TStoreAlias Alias;
  Alias.Path = Entry.substr(0, Semicolon);
  Alias.FreeTables =
      Semicolon != std::string::npos && AsciiUpper(Trim(Entry.substr(Semicolon + 1))) == "C";
  if (Alias.FreeTables) {
    Alias.ConnectionPath = Alias.Path;
  } else {
    const auto Separator = Alias.Path.find_last_of("/\\");
    Alias.ConnectionPath = Separator == std::string::npos ? "" : Alias.Path.substr(0, Separator);
  }
  return Alias;
}

std::string StoreRealText(double AValue) {
  char Buffer[64];
  std::snprintf(Buffer, sizeof Buffer, "%.15g", AValue);
  return Buffer;
}

double StoreTextAsFloat(const std::string& AText) {
  try {
    return std::stod(AText);
  } catch (const std::exception&) {
    throw std::runtime_error("\"" + AText + "\" is not a number");
  }
}

namespace {

class TStoreClient final : public IStoreClient {
 public:
  explicit TStoreClient(std::filesystem::path AProgramFolder)
      : FProgramFolder(std::move(AProgramFolder)) {}

  std::unique_ptr<IStoreConnection> Connect(const TStoreConnectionParams& AParams) override {
    const TStoreServerSettings& Server = AParams.Server;
    if (Trim(Server.DictionaryConnection).empty()) {
      if (!Trim(Server.FreeTableConnection).empty()) {
        throw std::runtime_error(
            "Settings error: section StoreDatabase has a FreeTableConnection but no "
            "DictionaryConnection; cannot connect " +
            AParams.Alias);
      }
      return ConnectSqliteStandIn(FProgramFolder, AParams);
    }
    return ConnectOdbc(FProgramFolder, AParams);
  }

 private:
  std::filesystem::path FProgramFolder;
};

}  // namespace

std::unique_ptr<IStoreClient> CreateStoreClient(std::filesystem::path AProgramFolder) {
  return std::make_unique<TStoreClient>(std::move(AProgramFolder));
}

}  // namespace veltor::platform
