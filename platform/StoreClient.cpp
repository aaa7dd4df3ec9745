// The store database client: alias resolution through "Ads.ini", the
// choice of transport for each connect, and the server's dialect over an
// SQLite database reached through ODBC.
#include "platform/StoreClient.h"

#include <cstdio>
#include <stdexcept>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/odbc/OdbcStoreClient.h"
#include "platform/sqlite/SqliteDialect.h"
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

// An SQLite database through its ODBC driver, made to speak the server's
// dialect as the stand-in does: scripts, the system tables and procedures
// and the translation come from the dialect, each single statement,
// transaction and column read from the ODBC connection.
class TSqliteOverOdbc final : public IStoreConnection, private sqlite::ISqliteTransport {
 public:
  TSqliteOverOdbc(std::unique_ptr<IOdbcConnection> AOdbc, const TStoreAlias& AEntry,
                  const TStoreConnectionParams& AParams)
      : FOdbc(std::move(AOdbc)), FDialect(*this, AParams.Alias) {
    FDialect.CreateSystemTables(std::filesystem::path(AEntry.Path).stem().string());
    if (AParams.ReadOnly) {
      FDialect.MakeReadOnly();
      FOdbc->MakeReadOnly();
    }
  }

  std::unique_ptr<IStoreResult> Open(std::string_view AStatement) override {
    return FDialect.OpenScript(AStatement);
  }
  void Execute(std::string_view AStatement) override { FDialect.RunScript(AStatement); }
  void ExecuteMany(std::string_view AStatement,
                   const std::vector<std::vector<TStoreValue>>& AParameters) override {
    FOdbc->ExecuteMany(FDialect.TranslateOne(AStatement), AParameters);
  }
  std::vector<std::pair<std::string, std::string>> Columns(std::string_view ATable) override {
    return FDialect.Columns(ATable);
  }
  std::string ConnectionPath() const override { return FOdbc->ConnectionPath(); }
  void BeginTransaction() override { FOdbc->BeginTransaction(); }
  void Commit() override { FOdbc->Commit(); }
  void Rollback() override { FOdbc->Rollback(); }
  void SetStatementTimeout(std::chrono::seconds ALimit) override {
    FOdbc->SetStatementTimeout(ALimit);
  }

 private:
  std::unique_ptr<IStoreResult> Run(const std::string& ASql, const std::vector<bool>& AIsLogical,
                                    bool AMaterialise) override {
    return FOdbc->RunOne(ASql, AIsLogical, AMaterialise);
  }

  std::unique_ptr<IOdbcConnection> FOdbc;
  sqlite::TSqliteDialect FDialect;
};

std::unique_ptr<IStoreConnection> ConnectThroughOdbc(const std::filesystem::path& AProgramFolder,
                                                     const TStoreConnectionParams& AParams) {
  const TStoreAlias Entry = ResolveStoreAlias(AProgramFolder, AParams.Alias);
  auto Odbc = ConnectOdbc(Entry, AParams);
  if (Odbc->DriverIsSqlite())
    return std::make_unique<TSqliteOverOdbc>(std::move(Odbc), Entry, AParams);
  if (AParams.ReadOnly) Odbc->MakeReadOnly();
  return Odbc;
}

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
    return ConnectThroughOdbc(FProgramFolder, AParams);
  }

 private:
  std::filesystem::path FProgramFolder;
};

}  // namespace

std::unique_ptr<IStoreClient> CreateStoreClient(std::filesystem::path AProgramFolder) {
  return std::make_unique<TStoreClient>(std::move(AProgramFolder));
}

}  // namespace veltor::platform
