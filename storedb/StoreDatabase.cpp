/*
 * Finds the store's database, keeps its location entries in order and reads the store's ids from
 * it. CheckAdsIniPath fills and repairs the entries, testing the dictionary's with a real connect;
 * the queries connect on demand through the same two connections, whose connect handlers supply
 * from memory the entries that could not be saved. Both connections remember a failed connect, so
 * code that changes what they connect with must also call ForgetFailedConnects. Each connection
 * has a single work query, shared by the callers of Query.
 */
#include "StoreDatabase.h"

#include <stdexcept>

#include "MappedDrives.h"
#include "platform/Credentials.h"
#include "platform/DbfTable.h"
#include "platform/Files.h"
#include "platform/Finally.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace veltor::storedb {

namespace {

constexpr const char* kDatabases = "Databases";
constexpr const char* kDictionaryFile = "ZelkWin3DD.add";
constexpr const char* kPortText = ":6262";
// The columns of the point-of-sale path table: a folder (TargetPath) for
// each category (Cat).
constexpr const char* kPathCategoryColumn = "Cat";
constexpr const char* kPathTargetColumn = "TargetPath";

platform::TStoreConnectionParams Params(const char* AAlias, const char* AUser,
                                        platform::TTableType ATableType) {
  return {AAlias, AUser, "", ATableType, {}};
}

// The separator of a path text: '\' in a UNC path, else the platform's own.
char SeparatorOf(const std::string& APath) {
  return APath.starts_with("\\\\") ? '\\' : platform::PathSeparator();
}

// Needs the backslash too: M:\Data passes, M:Data does not. SharePath cuts the drive's root from
// these three characters.
bool OnDriveLetter(const std::string& APath) {
  return APath.size() >= 3 && APath[1] == ':' && APath[2] == '\\';
}

void ReplaceFirstText(std::string& AText, std::string_view AOld, std::string_view ANew) {
  const auto At = FindText(AText, AOld);
  if (At != std::string::npos) AText.replace(At, AOld.size(), ANew);
}

}  // namespace

// \\FILES\Store becomes \\FILES:6262\Store. A path that already holds the port text is left alone,
// so repeated saves do not add it twice; so is one with no backslash after the host.
void AddPortToPath(std::string& APath) {
  if (!APath.starts_with("\\\\") || APath.find(kPortText) != std::string::npos) return;
  const auto HostEnd = APath.find('\\', 2);
  if (HostEnd != std::string::npos) APath.insert(HostEnd, kPortText);
}

// Members are built in the order of their declaration: each query registers with a connection that
// already exists, and on destruction leaves its list before that connection goes. The environment
// is moved last, after both connections have taken the client from it. The handlers keep the this
// pointer, which stays valid because the class can be neither copied nor moved.
TStoreDatabase::TStoreDatabase(TStoreEnvironment AEnvironment)
    : FDictionary(AEnvironment.Client,
                  Params(kDictionaryKey, "User1", platform::TTableType::Default)),
      FFreeTables(AEnvironment.Client, Params(kFreeTablesKey, "User1", platform::TTableType::CDX)),
      FDictionaryQuery(FDictionary),
      FFreeTablesQuery(FFreeTables),
      FEnvironment(std::move(AEnvironment)) {
  FSettings.CredentialsFolder = platform::CredentialsFolder(FEnvironment.ProgramFolder, "");
  FSettings.PathTableFolder = platform::DefaultPathTableFolder();
  FDictionary.BeforeConnect = [this](TAdsConnection& S) { AdsConnectionDBBeforeConnect(S); };
  FFreeTables.BeforeConnect = [this](TAdsConnection& S) { UseUnsavedEntry(S); };
}

// A derived entry of "Ads.ini" that could not be written stands in for the
// file's, for the rest of the run.
void TStoreDatabase::UseUnsavedEntry(TAdsConnection& Sender) {
  const auto Unsaved = FUnsavedAdsEntries.find(Sender.Params.Alias);
  Sender.Params.AliasEntry = Unsaved == FUnsavedAdsEntries.end() ? "" : Unsaved->second;
}

const TAdsConnection& TStoreDatabase::Connection(TStoreTables ATables) const {
  return ATables == TStoreTables::Dictionary ? FDictionary : FFreeTables;
}

// Each set of tables has one query object, so a second call for the same set closes the first
// one's result and replaces its text. Read what is needed before asking again.
TAdsQuery& TStoreDatabase::Query(std::string_view ASql, TStoreTables ATables) {
  TAdsQuery& Query = ATables == TStoreTables::Dictionary ? FDictionaryQuery : FFreeTablesQuery;
  Query.Close();
  Query.SQL = std::string(ASql);
  return Query;
}

platform::IStoreConnection& TStoreDatabase::Dictionary() {
  return FDictionary.Handle();
}

bool TStoreDatabase::Connected() const {
  return FDictionary.Connected() || FFreeTables.Connected();
}

bool TStoreDatabase::Connected(TStoreTables ATables) const {
  return Connection(ATables).Connected();
}

const platform::TStoreConnectionParams& TStoreDatabase::ConnectionParams(
    TStoreTables ATables) const {
  return Connection(ATables).Params;
}

void TStoreDatabase::Configure(TStoreSettings ASettings) {
  FSettings = std::move(ASettings);
  // A failure kept from the old settings would otherwise block the first connect with the new
  // ones.
  ForgetFailedConnects();
  for (TAdsConnection* Connection : {&FDictionary, &FFreeTables}) {
    Connection->Params.Server = FSettings.Server;
    Connection->Params.ReadOnly = FSettings.ReadOnly;
  }
}

void TStoreDatabase::AdsConnectionDBBeforeConnect(TAdsConnection& Sender) {
  UseUnsavedEntry(Sender);
  if (SameText(Sender.Params.UserName, "User1")) {
    Sender.Params.Password =
        platform::ReadCredential(FSettings.CredentialsFolder, kStorePasswordFile);
  }
}

std::string TStoreDatabase::DatabasePath() {
  std::string Path = FDictionary.ConnectionPath();
  // For example, \\FILES:6262\Store is returned as \\FILES\Store.
  if (const auto Port = Path.find(kPortText); Port != std::string::npos) {
    Path.erase(Port, std::char_traits<char>::length(kPortText));
  }
  return Path;
}

void TStoreDatabase::CloseConnections() {
  FDictionary.SetConnected(false);
  FFreeTables.SetConnected(false);
}

void TStoreDatabase::ForgetFailedConnects() {
  FDictionary.ForgetFailedConnect();
  FFreeTables.ForgetFailedConnect();
}

void TStoreDatabase::RunStartupStatement() {
  Query(kStartupStatement).ExecSQL();
}

std::string TStoreDatabase::FetchFilePathValue(const std::string& ACategory) {
  try {
    std::string Folder = FSettings.PathTableFolder;
    while (!Folder.empty() && (Folder.back() == '/' || Folder.back() == '\\')) Folder.pop_back();
    const auto TablePath = platform::JoinPathText(Folder, kPathTableFile);
    constexpr std::uintmax_t kMaxPathTableBytes = 64 * 1024 * 1024;
    const auto Bytes = platform::ReadFileBytes(TablePath, kMaxPathTableBytes);
    // Thrown so that a missing table reaches the log below like other failures; the caller sees an
    // empty text.
    if (!Bytes) throw std::runtime_error("The path table " + TablePath + " does not exist");
    const auto Table = platform::TDbfTable::Parse(*Bytes);
    // The point-of-sale system writes its categories in any letter case.
    const auto Value = Table.FindFirst(kPathCategoryColumn, ACategory, kPathTargetColumn,
                                       platform::TDbfTable::TMatch::LetterCaseAndPaddingIgnored);
    // A category that is absent or has no folder is not logged as a failure.
    if (!Value || Value->empty()) return {};
    return platform::IncludeTrailingSeparator(*Value);
  } catch (const std::exception& E) {
    platform::LogFailure(FEnvironment.EventLog, platform::TEventId::Cycle,
                         "FetchFilePathValue Error: ", E);
    return {};
  }
}

void TStoreDatabase::SavePathToIni(const std::string& APath, const std::string& AIniFile,
                                   const std::string& ASection, const std::string& AKey) {
  std::string Value = APath;
  const bool AdsIni = SameText(AIniFile, kAdsIniFile);
  if (AdsIni) AddPortToPath(Value);
  try {
    auto Ini = platform::TIniFile::Load(FEnvironment.ProgramFolder / AIniFile);
    Ini.WriteString(ASection, AKey, Value);
    Ini.Save();
    // The file now holds the entry, so an older one kept in memory must no longer stand in for it.
    if (AdsIni) FUnsavedAdsEntries.erase(AKey);
  } catch (const std::exception& E) {
    // The "/checkpath" run exists to write it. A start goes on with the
    // entry from memory (a read-only install folder, a full disk): every
    // cycle still reports what it can reach.
    if (!AdsIni || FEnvironment.CheckPathRun) throw;
    FUnsavedAdsEntries[AKey] = Value;
    if (!FAdsIniUnwritableLogged) {
      FAdsIniUnwritableLogged = true;
      platform::LogMessage(FEnvironment.EventLog,
                           std::string("Error: ") + E.what() +
                               "; the entries derived for it are used from memory until the "
                               "program ends",
                           platform::TEventType::Error, 0, platform::TEventId::Cycle);
    }
  }
}

// The order matters: the dictionary entry comes first, since the free-table and report entries are
// derived from it, and the share translation precedes the connect so that the test uses the
// translated entry. Entries already present are not derived again.
void TStoreDatabase::CheckAdsIniPath(std::string& AZelkUpgradePath) {
  const auto Ads = platform::TIniFile::Load(FEnvironment.ProgramFolder / kAdsIniFile);
  std::string APath = Ads.ReadString(kDatabases, kDictionaryKey, "");
  std::string APathCDX = Ads.ReadString(kDatabases, kFreeTablesKey, "");
  std::string APathReps = Ads.ReadString(kDatabases, kReportsKey, "");
  std::string APath2;
  auto& Network = FEnvironment.Network;

  if (APath.empty()) {
    APath = FetchFilePathValue("DEFAULT");
    if (!APath.empty()) {
      APath += std::string(kDictionaryFile) + ";D";
      SavePathToIni(APath, kAdsIniFile, kDatabases, kDictionaryKey);
    }
  }
  // In the "/checkpath" run, a path on a mapped network drive as the share
  // it maps; empty when it is on none, or the drive cannot be translated.
  auto SharePath = [&](const std::string& AOnDrive) {
    std::string Share;
    if (FEnvironment.CheckPathRun && OnDriveLetter(AOnDrive) &&
        Network.IsRemoteDrive(AOnDrive.substr(0, 3))) {
      TryTranslateMAPToIP(Network, AOnDrive, Share);
    }
    return Share;
  };
  if (APath2 = SharePath(APath); !APath2.empty()) {
    // Kept in APath too, so the entries derived below also name the share.
    APath = APath2;
    SavePathToIni(APath, kAdsIniFile, kDatabases, kDictionaryKey);
  }

  const platform::TFinally CloseAtEnd([this] { CloseConnections(); });

  try {
    FDictionary.SetConnected(true);
  } catch (const std::exception&) {
    // An unreachable database is what the repair below is for.
  }
  // A UNC path already names its server, so it is not translated. Unlike SharePath, this repair
  // also runs outside the "/checkpath" run, but only after a failed connect.
  if (!FDictionary.Connected() && !APath.starts_with("\\\\")) {
    APath2.clear();
    TryTranslateMAPToIP(Network, APath, APath2);
    if (!APath2.empty()) {
      SavePathToIni(APath2, kAdsIniFile, kDatabases, kDictionaryKey);
      // The connect failed on the entry the repair replaced: the next one,
      // the identity lookup of this same load, tries the repaired entry.
      ForgetFailedConnects();
    }
  }
  if (APath2 = SharePath(AZelkUpgradePath); !APath2.empty()) {
    AZelkUpgradePath = APath2;
    SavePathToIni(AZelkUpgradePath, FEnvironment.SettingsFileName, "Settings", "ZelkUpgradePath");
  }
  if (APathCDX.empty() && !APath.empty()) {
    // C:\Store\ZelkWin3DD.add;D turns into C:\Store\;C, the same folder without the dictionary
    // file.
    APathCDX = APath;
    ReplaceFirstText(APathCDX, kDictionaryFile, "");
    ReplaceFirstText(APathCDX, ";D", ";C");
    SavePathToIni(APathCDX, kAdsIniFile, kDatabases, kFreeTablesKey);
  }
  if (APathReps.empty()) {
    const char Separator = SeparatorOf(APath);
    APathReps = APath;
    // The report folder lies beside the database folder: C:\Data\Store\ZelkWin3DD.add;D is cut to
    // C:\Data\Store;D, then at its last separator to C:\Data, which gives
    // C:\Data\RepDefs\RepEngn.add;D.
    ReplaceFirstText(APathReps, std::string(1, Separator) + kDictionaryFile, "");
    const auto Last = APathReps.rfind(Separator);
    if (Last != std::string::npos && Last != 0) {
      APathReps = APathReps.substr(0, Last) + Separator + "RepDefs" + Separator + "RepEngn.add;D";
      SavePathToIni(APathReps, kAdsIniFile, kDatabases, kReportsKey);
    }
  }
}

// Tries three sources in turn: the identity query, the site query for the store id, and the public
// address for the enterprise id. An id the caller passed in survives when the first query fails
// before assigning it. If the connect itself failed, the kept error makes the second query fail at
// once instead of waiting for another login.
void TStoreDatabase::LoadEnterpriseStoreIDs(std::string& AEnterpriseID, std::string& AStoreID) {
  const platform::TFinally CloseAtEnd([this] { CloseConnections(); });
  auto Log = [this](const char* APrefix, const std::exception& AError) {
    platform::LogFailure(FEnvironment.EventLog, platform::TEventId::Cycle, APrefix, AError);
  };

  try {
    TAdsQuery& Identity = Query(kIdentityQuery);
    Identity.Open();
    // No row clears both ids, which sends the search on to the steps below.
    AEnterpriseID = Identity.Eof() ? "" : Identity.FieldByName("EnterpriseID");
    AStoreID = Identity.Eof() ? "" : Identity.FieldByName("StoreID");
    Identity.Close();
  } catch (const std::exception& E) {
    Log("LoadSettings GetID 1 Error: ", E);
  }
  if (AEnterpriseID.empty() || AStoreID.empty()) {
    try {
      TAdsQuery& Site = Query(kSiteQuery);
      Site.Open();
      if (!Site.IsEmpty()) {
        const std::string Address = Site.FieldByName("Zelk01_Site_Address");
        AStoreID = Trim(Address.empty() ? Site.FieldByName("Zelk01_Site_Tel") : Address);
      }
    } catch (const std::exception& E) {
      Log("LoadSettings GetID 2 Error: ", E);
    }
  }
  // The answer's line break is no part of an id.
  if (AEnterpriseID.empty()) AEnterpriseID = Trim(PublicIP());
}

// The answer is passed on untrimmed; LoadEnterpriseStoreIDs removes its line break.
std::string TStoreDatabase::PublicIP() {
  return platform::GetPublicIP(FEnvironment.Http, FSettings.PublicIPHost,
                               FEnvironment.PublicIPTimeout);
}

}  // namespace veltor::storedb
