// The store database client: alias resolution through "Ads.ini", the
// choice of transport for each connect, the server's dialect over an
// SQLite database reached through ODBC, and the stop of the service at
// the door of every connection and result.
#include "platform/StoreClient.h"

#include <cstdio>
#include <stdexcept>

#include "platform/IniFile.h"
#include "platform/Stop.h"
#include "platform/Text.h"
#include "platform/odbc/OdbcStoreClient.h"
#include "platform/odbc/OdbcSupport.h"
#include "platform/sqlite/SqliteDialect.h"
#include "platform/sqlite/SqliteStoreClient.h"
#include "platform/sqlite/StoreConfinement.h"

namespace veltor::platform {

namespace {

// An entry of "Ads.ini": "path;D" or "path;C".
TStoreAlias ParseStoreAlias(const std::string& Entry) {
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

}  // namespace

TStoreAlias ResolveStoreAlias(const std::filesystem::path& AProgramFolder,
                              std::string_view AAlias) {
  const auto IniPath = AProgramFolder / "Ads.ini";
  const std::string Entry =
      TIniFile::Load(IniPath).ReadString("Databases", std::string(AAlias), "");
  if (Entry.empty()) {
    throw std::runtime_error("The alias " + std::string(AAlias) + " is not defined in " +
                             IniPath.string());
  }
  return ParseStoreAlias(Entry);
}

TStoreAlias ResolveStoreAlias(const std::filesystem::path& AProgramFolder,
                              const TStoreConnectionParams& AParams) {
  if (!AParams.AliasEntry.empty()) return ParseStoreAlias(AParams.AliasEntry);
  return ResolveStoreAlias(AProgramFolder, AParams.Alias);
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
// transaction and column read from the ODBC connection. The driver's own
// connection to the database carries the stand-in's confinement
// (AConfinement, given to it at the connect; see ConnectThroughOdbc), so
// that the engine judges each statement the driver runs as it does the
// stand-in's: past the store database, PRAGMA, and in a read-only run every
// write.
class TSqliteOverOdbc final : public IStoreConnection, private sqlite::ISqliteTransport {
 public:
  TSqliteOverOdbc(std::unique_ptr<sqlite::TStoreConfinement> AConfinement,
                  std::unique_ptr<IOdbcConnection> AOdbc, const TStoreAlias& AEntry,
                  const TStoreConnectionParams& AParams)
      : FConfinement(std::move(AConfinement)),
        FAlias(AParams.Alias),
        FOdbc(std::move(AOdbc)),
        FDialect(*this, AParams.Alias) {
    FDialect.CreateSystemTables(std::filesystem::path(AEntry.Path).stem().string());
    FConfinement->Confine();
    if (AParams.ReadOnly) {
      FDialect.MakeReadOnly();
      FOdbc->MakeReadOnly();
      FConfinement->MakeReadOnly();
    }
  }

  // A script holding '{' or '}' is refused before any of its statements
  // goes to the driver.
  std::unique_ptr<IStoreResult> Open(std::string_view AStatement) override {
    odbc::RefuseEscapes(FAlias, AStatement);
    return FDialect.OpenScript(AStatement);
  }
  std::unique_ptr<IStoreResult> OpenReadOnly(std::string_view AStatement) override {
    odbc::RefuseEscapes(FAlias, AStatement);
    return FDialect.OpenReadOnlyScript(AStatement);
  }
  void Execute(std::string_view AStatement) override {
    odbc::RefuseEscapes(FAlias, AStatement);
    FDialect.RunScript(AStatement);
  }
  void ExecuteMany(std::string_view AStatement,
                   const std::vector<std::vector<TStoreValue>>& AParameters) override {
    odbc::RefuseEscapes(FAlias, AStatement);
    const std::string Sql = FDialect.TranslateOne(AStatement);
    Judged(false, [&] {
      FOdbc->ExecuteMany(Sql, AParameters);
      return 0;
    });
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
                                    bool AMaterialise, bool AReadOnly) override {
    return Judged(AReadOnly, [&] { return FOdbc->RunOne(ASql, AIsLogical, AMaterialise); });
  }

  // Runs ACall, a statement for the driver, under the confinement; a
  // failure that the confinement caused says why (the driver's text is
  // only "not authorized").
  template <class TCall>
  auto Judged(bool AReadOnly, TCall&& ACall) -> decltype(ACall()) {
    FConfinement->Start(AReadOnly);
    try {
      return ACall();
    } catch (const std::runtime_error&) {
      if (!StopRequested()) FConfinement->ThrowIfRefused(FAlias);
      throw;
    }
  }

  // Takes the confinement off the driver's connection before the
  // connection closes (FOdbc ends after it), so that the driver manager
  // cannot keep it calling an ended object, pooled.
  struct TRelease {
    sqlite::TStoreConfinement& Confinement;
    ~TRelease() { Confinement.Release(); }
  };

  std::unique_ptr<sqlite::TStoreConfinement> FConfinement;
  std::string FAlias;
  std::unique_ptr<IOdbcConnection> FOdbc;
  TRelease FRelease{*FConfinement};
  sqlite::TSqliteDialect FDialect;
};

// The driver's connect runs under a TDriverConfinement, so that the SQLite
// connection it opens (and no other) gets the confinement. A driver whose
// connection it did not reach runs an SQLite library of its own, where
// nothing guards the store database: refused, on a system where the
// driver shares the program's library. A connection it did reach keeps the
// confinement with it, whatever server the driver names.
std::unique_ptr<IStoreConnection> ConnectThroughOdbc(const std::filesystem::path& AProgramFolder,
                                                     const TStoreConnectionParams& AParams) {
  const TStoreAlias Entry = ResolveStoreAlias(AProgramFolder, AParams);
  auto Confinement = std::make_unique<sqlite::TStoreConfinement>();
  std::unique_ptr<IOdbcConnection> Odbc;
  bool Reached = false;
  {
    const sqlite::TDriverConfinement Hook(*Confinement);
    Odbc = ConnectOdbc(Entry, AParams);
    Reached = Hook.Reached();
  }
  if (Odbc->DriverIsSqlite() || Reached) {
    if (!Reached && sqlite::DriverSharesProgramSqlite()) {
      throw std::runtime_error(
          "Cannot connect to " + AParams.Alias +
          " through ODBC: the SQLite ODBC driver did not open the database in this program's "
          "SQLite library, so nothing would keep remote statements to the store database (use "
          "the system's driver, libsqlite3odbc)");
    }
    return std::make_unique<TSqliteOverOdbc>(std::move(Confinement), std::move(Odbc), Entry,
                                             AParams);
  }
  if (AParams.ReadOnly) Odbc->MakeReadOnly();
  return Odbc;
}

// Runs ACall unless the service is stopping; a call that fails while the
// stop is on its way was cut by it (a cancel, an interrupt), not failed.
template <class TCall>
auto UnlessStopping(TCall&& ACall) -> decltype(ACall()) {
  ThrowIfStopping();
  try {
    return ACall();
  } catch (const std::exception&) {
    if (StopRequested()) throw TServiceStopping();
    throw;
  }
}

class TStoppableResult final : public IStoreResult {
 public:
  explicit TStoppableResult(std::unique_ptr<IStoreResult> AResult) : FResult(std::move(AResult)) {}

  bool Eof() const override { return FResult->Eof(); }
  void Next() override {
    UnlessStopping([&] { FResult->Next(); });
  }
  std::size_t FieldCount() const override { return FResult->FieldCount(); }
  std::string FieldName(std::size_t AIndex) const override { return FResult->FieldName(AIndex); }
  std::string AsString(std::size_t AIndex) const override { return FResult->AsString(AIndex); }
  double AsFloat(std::size_t AIndex) const override { return FResult->AsFloat(AIndex); }

 private:
  std::unique_ptr<IStoreResult> FResult;
};

// Every connection of either transport as the callers get it: once the
// service is stopping, nothing of it starts any more. (The transports
// cancel what runs, and check again between the statements of a script.)
class TStoppableConnection final : public IStoreConnection {
 public:
  explicit TStoppableConnection(std::unique_ptr<IStoreConnection> AConnection)
      : FConnection(std::move(AConnection)) {}

  std::unique_ptr<IStoreResult> Open(std::string_view AStatement) override {
    return Stoppable([&] { return FConnection->Open(AStatement); });
  }
  std::unique_ptr<IStoreResult> OpenReadOnly(std::string_view AStatement) override {
    return Stoppable([&] { return FConnection->OpenReadOnly(AStatement); });
  }
  void Execute(std::string_view AStatement) override {
    UnlessStopping([&] { FConnection->Execute(AStatement); });
  }
  void ExecuteMany(std::string_view AStatement,
                   const std::vector<std::vector<TStoreValue>>& AParameters) override {
    UnlessStopping([&] { FConnection->ExecuteMany(AStatement, AParameters); });
  }
  std::vector<std::pair<std::string, std::string>> Columns(std::string_view ATable) override {
    return UnlessStopping([&] { return FConnection->Columns(ATable); });
  }
  std::string ConnectionPath() const override { return FConnection->ConnectionPath(); }
  void BeginTransaction() override {
    UnlessStopping([&] { FConnection->BeginTransaction(); });
  }
  void Commit() override {
    UnlessStopping([&] { FConnection->Commit(); });
  }
  // A rollback is tried whatever comes: it undoes, never starts work.
  void Rollback() override { FConnection->Rollback(); }
  void SetStatementTimeout(std::chrono::seconds ALimit) override {
    FConnection->SetStatementTimeout(ALimit);
  }

 private:
  template <class TOpen>
  static std::unique_ptr<IStoreResult> Stoppable(TOpen&& AOpen) {
    return std::make_unique<TStoppableResult>(UnlessStopping(AOpen));
  }

  std::unique_ptr<IStoreConnection> FConnection;
};

// The stand-in's connection to a store that keeps its text in another code
// page than UTF-8: what comes out is decoded, what goes in is encoded.
class TCodePageResult final : public IStoreResult {
 public:
  TCodePageResult(std::unique_ptr<IStoreResult> AResult, TCodePage ACodePage)
      : FResult(std::move(AResult)), FCodePage(ACodePage) {}

  bool Eof() const override { return FResult->Eof(); }
  void Next() override { FResult->Next(); }
  std::size_t FieldCount() const override { return FResult->FieldCount(); }
  std::string FieldName(std::size_t AIndex) const override {
    return FCodePage.ToUtf8(FResult->FieldName(AIndex));
  }
  std::string AsString(std::size_t AIndex) const override {
    return FCodePage.ToUtf8(FResult->AsString(AIndex));
  }
  double AsFloat(std::size_t AIndex) const override { return FResult->AsFloat(AIndex); }

 private:
  std::unique_ptr<IStoreResult> FResult;
  TCodePage FCodePage;
};

class TCodePageConnection final : public IStoreConnection {
 public:
  TCodePageConnection(std::unique_ptr<IStoreConnection> AConnection, TCodePage ACodePage)
      : FConnection(std::move(AConnection)), FCodePage(ACodePage) {}

  std::unique_ptr<IStoreResult> Open(std::string_view AStatement) override {
    return Decoded(FConnection->Open(FCodePage.FromUtf8(AStatement)));
  }
  std::unique_ptr<IStoreResult> OpenReadOnly(std::string_view AStatement) override {
    return Decoded(FConnection->OpenReadOnly(FCodePage.FromUtf8(AStatement)));
  }
  void Execute(std::string_view AStatement) override {
    FConnection->Execute(FCodePage.FromUtf8(AStatement));
  }
  void ExecuteMany(std::string_view AStatement,
                   const std::vector<std::vector<TStoreValue>>& AParameters) override {
    auto Encoded = AParameters;
    for (auto& Row : Encoded) {
      for (auto& Value : Row) {
        if (Value.Kind == TStoreValue::TKind::Text) Value.Text = FCodePage.FromUtf8(Value.Text);
      }
    }
    FConnection->ExecuteMany(FCodePage.FromUtf8(AStatement), Encoded);
  }
  std::vector<std::pair<std::string, std::string>> Columns(std::string_view ATable) override {
    auto Columns = FConnection->Columns(FCodePage.FromUtf8(ATable));
    for (auto& [Name, Type] : Columns) Name = FCodePage.ToUtf8(Name);
    return Columns;
  }
  std::string ConnectionPath() const override { return FConnection->ConnectionPath(); }
  void BeginTransaction() override { FConnection->BeginTransaction(); }
  void Commit() override { FConnection->Commit(); }
  void Rollback() override { FConnection->Rollback(); }
  void SetStatementTimeout(std::chrono::seconds ALimit) override {
    FConnection->SetStatementTimeout(ALimit);
  }

 private:
  std::unique_ptr<IStoreResult> Decoded(std::unique_ptr<IStoreResult> AResult) const {
    return std::make_unique<TCodePageResult>(std::move(AResult), FCodePage);
  }

  std::unique_ptr<IStoreConnection> FConnection;
  TCodePage FCodePage;
};

class TStoreClient final : public IStoreClient {
 public:
  explicit TStoreClient(std::filesystem::path AProgramFolder)
      : FProgramFolder(std::move(AProgramFolder)) {}

  std::unique_ptr<IStoreConnection> Connect(const TStoreConnectionParams& AParams) override {
    return std::make_unique<TStoppableConnection>(
        UnlessStopping([&] { return ConnectTransport(AParams); }));
  }

 private:
  std::unique_ptr<IStoreConnection> ConnectTransport(const TStoreConnectionParams& AParams) {
    const TStoreServerSettings& Server = AParams.Server;
    if (Trim(Server.DictionaryConnection).empty()) {
      if (!Trim(Server.FreeTableConnection).empty()) {
        throw std::runtime_error(
            "Settings error: section StoreDatabase has a FreeTableConnection but no "
            "DictionaryConnection; cannot connect " +
            AParams.Alias);
      }
      // The stand-in keeps the bytes it is given; over ODBC, the
      // connection converts (see OdbcResult.cpp).
      auto StandIn = ConnectSqliteStandIn(FProgramFolder, AParams);
      if (Server.CodePage == TCodePage()) return StandIn;
      return std::make_unique<TCodePageConnection>(std::move(StandIn), Server.CodePage);
    }
    return ConnectThroughOdbc(FProgramFolder, AParams);
  }

  std::filesystem::path FProgramFolder;
};

}  // namespace

std::unique_ptr<IStoreClient> CreateStoreClient(std::filesystem::path AProgramFolder) {
  return std::make_unique<TStoreClient>(std::move(AProgramFolder));
}

}  // namespace veltor::platform
