#include "ConfigurationCheck.h"

#include <filesystem>
#include <string>
#include <tuple>

#include "actions/ActionRecord.h"
#include "dashboard/hwMongo.h"
#include "platform/Credentials.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/PublicAddress.h"
#include "platform/Text.h"
#include "platform/Tls.h"

namespace veltor {

namespace {

class TReport {
 public:
  explicit TReport(std::FILE* AOut) : FOut(AOut) {}

  void Ok(const std::string& AWhat) { std::fprintf(FOut, "ok    %s\n", AWhat.c_str()); }
  void Note(const std::string& AWhat) { std::fprintf(FOut, "note  %s\n", AWhat.c_str()); }
  // What works but puts the store at risk: not a failure.
  void Warn(const std::string& AWhat, const std::string& AWhy, const std::string& AFix) {
    std::fprintf(FOut, "WARN  %s: %s; fix: %s\n", AWhat.c_str(), OneLine(AWhy).c_str(),
                 AFix.c_str());
  }
  // A failure of the report definitions, which the service configures and
  // never opens: a note, not a failure.
  void FailUnlessReports(bool AReports, const std::string& AWhat, const std::string& AWhy,
                         const std::string& AFix) {
    if (!AReports) return Fail(AWhat, AWhy, AFix);
    std::fprintf(FOut, "note  %s: %s (the service does not open the report definitions); %s\n",
                 AWhat.c_str(), OneLine(AWhy).c_str(), AFix.c_str());
  }
  void Fail(const std::string& AWhat, const std::string& AWhy, const std::string& AFix) {
    FFailed = true;
    std::fprintf(FOut, "FAIL  %s: %s; fix: %s\n", AWhat.c_str(), OneLine(AWhy).c_str(),
                 AFix.c_str());
  }
  bool Failed() const { return FFailed; }

 private:
  std::FILE* FOut;
  bool FFailed = false;
};

// What the service's event log was given during a step, as one text.
class TCapturedLog {
 public:
  explicit TCapturedLog(std::vector<std::string>& AEntries)
      : FEntries(AEntries), FStart(AEntries.size()) {}
  bool Empty() const { return FEntries.size() == FStart; }
  std::string Text() const {
    std::string Text;
    for (std::size_t I = FStart; I < FEntries.size(); ++I)
      Text += (Text.empty() ? "" : "; ") + FEntries[I];
    return Text;
  }

 private:
  std::vector<std::string>& FEntries;
  std::size_t FStart;
};

// How the link to the dashboard is protected. A plain or unverified link
// beyond this machine works, and is a warning with its fix.
void CheckLink(TReport& AReport, const dashboard::TLinkProtection& ALink) {
  using TKind = dashboard::TLinkProtection::TKind;
  const std::string What = "dashboard link to " + ALink.Hosts;
  const std::string TrustFix =
      "trust the dashboard's CA: tlsCAFile=PATH in the Uri, or the system's trusted "
      "certificates";
  switch (ALink.Kind) {
    case TKind::Verified:
      AReport.Ok(
          What + ": encrypted (TLS), the server's certificate and name verified against " +
          (ALink.CaFile.empty() ? std::string("the system's trusted certificates") : ALink.CaFile));
      if (!ALink.CaFile.empty() && !platform::CaFileNote().empty()) {
        AReport.Note("[Dashboard] Uri tlsCAFile: " + std::string(platform::CaFileNote()));
      }
      return;
    case TKind::Unverified:
      if (ALink.LoopbackOnly) {
        AReport.Ok(What + ": encrypted (TLS) but not verified (" + ALink.Unverifying +
                   "), on this machine only");
      } else {
        AReport.Warn(What,
                     "encrypted (TLS) but the server is not verified (" + ALink.Unverifying +
                         "): whoever sits on the network path can pose as the dashboard, read "
                         "the store's status and post remote actions",
                     "remove " + ALink.Unverifying + " from the Uri and " + TrustFix);
      }
      return;
    case TKind::Plain:
      if (ALink.LoopbackOnly) {
        AReport.Ok(What + ": plain (no TLS), on this machine only");
      } else {
        AReport.Warn(What,
                     "plain (no TLS): whoever sits on the network path can read the store's "
                     "status, and change or post remote actions",
                     "add tls=true to the Uri (options after '?', joined by '&') and " + TrustFix);
      }
      return;
  }
}

}  // namespace

int RunConfigurationCheck(TVeltorService& AService, TCheckEventLog& ALog,
                          platform::IHttpClient& AHttp, std::FILE* AOut) {
  TReport Report(AOut);
  const auto SettingsPath = AService.SettingsFilePath();
  const auto ProgramFolder = SettingsPath.parent_path();

  // 1. The settings file.
  platform::TIniFile Settings = platform::TIniFile::Parse("");
  std::error_code Error;
  if (!std::filesystem::is_regular_file(SettingsPath, Error)) {
    Report.Fail("settings file " + SettingsPath.string(), "it is missing",
                "create it with at least [Dashboard] Uri=mongodb://USER@HOST/harwick");
  } else {
    try {
      Settings = platform::TIniFile::Load(SettingsPath);
      Report.Ok("settings file " + SettingsPath.string());
    } catch (const std::exception& E) {
      Report.Fail("settings file " + SettingsPath.string(), E.what(),
                  "make it readable by the account the service runs under");
    }
  }
  const TVeltorService::TSettingsRead Read = AService.ReadSettings(Settings);
  if (Read.UploadIntervalWritten != Read.UploadIntervalMinutes) {
    Report.Fail("[Options] UploadIntervalMinutes",
                std::to_string(Read.UploadIntervalWritten) +
                    " is outside 1..120; the service will use " +
                    std::to_string(Read.UploadIntervalMinutes),
                "set it to a number of minutes from 1 to 120");
  } else {
    Report.Ok("[Options] UploadIntervalMinutes " + std::to_string(Read.UploadIntervalMinutes));
  }
  for (const auto& [Key, Written, InEffect] :
       {std::tuple{"LoginTimeoutSeconds", Read.LoginTimeoutWritten,
                   static_cast<int>(Read.Store.Server.LoginTimeout.count())},
        std::tuple{"StatementTimeoutSeconds", Read.StatementTimeoutWritten,
                   static_cast<int>(Read.Store.Server.StatementTimeout.count())},
        std::tuple{"ActionTimeoutSeconds", Read.ActionTimeoutWritten,
                   static_cast<int>(Read.Store.ActionTimeout.count())}}) {
    if (Written != InEffect) {
      Report.Fail(
          std::string("[StoreDatabase] ") + Key,
          std::to_string(Written) + " is below 1; the service will use " + std::to_string(InEffect),
          "set it to a number of seconds of 1 or more");
    }
  }
  // The dashboard's own reading of the Uri: a Uri that holds a password is
  // refused there and never shown here.
  bool UriUsable = false;
  const std::string ShownUri = dashboard::ShownUri(Read.DashboardUri);
  if (Read.DashboardUri.empty()) {
    Report.Fail("[Dashboard] Uri", "no dashboard server is configured",
                "set Uri=mongodb://USER@HOST/harwick?tls=true in section [Dashboard]");
  } else {
    try {
      auto Credentials = dashboard::DashboardCredentials(Read.Store.CredentialsFolder);
      Credentials.ReadPassword = [] { return std::string(); };  // checked with the credentials
      dashboard::BuildDashboardUri(Read.DashboardUri, Credentials);
      UriUsable = true;
      Report.Ok("[Dashboard] Uri " + ShownUri);
      CheckLink(Report, dashboard::LinkProtection(Read.DashboardUri));
    } catch (const std::exception& E) {
      Report.Fail("[Dashboard] Uri", E.what(),
                  "write it as mongodb://USER@HOST/harwick?tls=true, with the password in the "
                  "credential dashboard-password and a client certificate, if any, in the "
                  "credentials folder");
    }
  }
  if (Read.Actions.Unknown().empty()) {
    Report.Ok("[Actions] Allowed: the remote actions this store runs: " + Read.Actions.Text());
  } else {
    std::string Unknown;
    for (const auto& Name : Read.Actions.Unknown()) Unknown += (Unknown.empty() ? "" : ", ") + Name;
    Report.Fail("[Actions] Allowed",
                "not an action kind: " + Unknown + " (the store runs " + Read.Actions.Text() + ")",
                "list the kinds to run, separated by commas, from UpdateWicAPL, ExecSQL and "
                "GetDataValue; leave it empty to run none");
  }

  // 2. The credentials.
  const auto& Credentials = Read.Store.CredentialsFolder;
  for (const char* Name : {dashboard::kDashboardPasswordFile, storedb::kStorePasswordFile,
                           storedb::kReportsPasswordFile}) {
    try {
      platform::ReadCredential(Credentials, Name);
      Report.Ok(std::string("credential ") + Name);
    } catch (const std::exception& E) {
      Report.FailUnlessReports(Name == std::string_view(storedb::kReportsPasswordFile),
                               std::string("credential ") + Name, E.what(),
                               std::string("write it with VeltorCredential ") +
                                   Quoted(Credentials.string()) + " " + Name + " < FILE");
    }
  }

  // 3. "Ads.ini" and the aliases the program needs.
  const auto AdsIni = ProgramFolder / storedb::kAdsIniFile;
  if (!std::filesystem::exists(AdsIni, Error)) {
    const auto PathTable = std::filesystem::path(Read.Store.PathTableFolder) / "FilePath.dbf";
    if (std::filesystem::is_regular_file(PathTable, Error)) {
      Report.Ok(std::string(storedb::kAdsIniFile) +
                " is not there yet: the first start derives it from " + PathTable.string());
    } else {
      Report.Fail(AdsIni.string(), "it is missing, and so is the path table " + PathTable.string(),
                  "set [Settings] PathTableFolder to the point-of-sale folder that holds "
                  "FilePath.dbf, or write Ads.ini");
    }
  } else {
    for (const char* Alias :
         {storedb::kDictionaryKey, storedb::kFreeTablesKey, storedb::kReportsKey}) {
      const auto Fail = [&](const std::string& AWhy, const std::string& AFix) {
        Report.FailUnlessReports(Alias == std::string_view(storedb::kReportsKey),
                                 std::string("alias ") + Alias, AWhy, AFix);
      };
      try {
        const auto Entry = platform::ResolveStoreAlias(ProgramFolder, Alias);
        if (Entry.Path.starts_with("\\\\")) {
          Report.Ok(std::string("alias ") + Alias + " " + Entry.Path +
                    " (on a server: tried below)");
        } else if (std::filesystem::exists(Entry.Path, Error)) {
          Report.Ok(std::string("alias ") + Alias + " " + Entry.Path);
        } else {
          Fail(Entry.Path + " does not exist",
               "correct the entry in Ads.ini, or run VeltorSvc /checkpath");
        }
      } catch (const std::exception& E) {
        Fail(E.what(), "run VeltorSvc /checkpath");
      }
    }
  }

  // 4. The store database, read-only, and the identity the service would find.
  std::string EnterpriseID;
  std::string StoreID;
  {
    storedb::TStoreSettings Store = Read.Store;
    Store.ReadOnly = true;
    AService.StoreDatabase.Configure(Store);
    const TCapturedLog Log(ALog.Entries);
    try {
      const std::string Path = AService.StoreDatabase.DatabasePath();
      AService.StoreDatabase.LoadEnterpriseStoreIDs(EnterpriseID, StoreID);
      if (!Log.Empty()) throw std::runtime_error(Log.Text());
      if (EnterpriseID.empty() || StoreID.empty()) {
        Report.Fail("store database " + Path,
                    "it names no store (enterprise " + Quoted(EnterpriseID) + ", store " +
                        Quoted(StoreID) + ")",
                    "fill EnterpriseID and StoreID in table FsData");
      } else {
        Report.Ok("store database " + Path + ": enterprise " + Quoted(EnterpriseID) + ", store " +
                  Quoted(StoreID));
      }
    } catch (const std::exception& E) {
      Report.Fail("store database", E.what(),
                  "check the Ads.ini entries, the store password and section [StoreDatabase]");
    }
  }

  // 5. The dashboard: connects, signs in, reads the store's document.
  if (UriUsable) {
    dashboard::TDashboardSettings Dashboard{Read.DashboardUri, Read.Store.CredentialsFolder,
                                            SettingsPath};
    try {
      dashboard::ThwMongo hwMongo(Dashboard);
      hwMongo.DoConnect(dashboard::kDashboardDatabase, dashboard::kStoreCollection);
      if (EnterpriseID.empty() || StoreID.empty()) {
        Report.Ok("dashboard " + ShownUri + ": connected and signed in (no store to look up)");
      } else {
        dashboard::TBson Document;
        const bool Found = hwMongo.FindFirstDocument(
            dashboard::kDashboardDatabase, dashboard::kStoreCollection,
            dashboard::ThwMongo::StoreFilter(EnterpriseID, StoreID).get(), Document);
        Report.Ok("dashboard " + ShownUri + ": connected and signed in; " +
                  (Found
                       ? std::string("the store's document is there")
                       : std::string("no document for this store yet (the first cycle makes it)")));
      }
    } catch (const std::exception& E) {
      Report.Fail("dashboard " + ShownUri, E.what(),
                  "check the Uri, the dashboard-password credential, and that the server admits "
                  "this machine");
    }
  }

  // 6. The public address service.
  const auto Timeout = platform::kPublicIPTimeout;
  const std::string Address = platform::GetPublicIP(AHttp, Read.Store.PublicIPHost, Timeout);
  if (Address.empty()) {
    Report.Fail(
        "public address service " + Read.Store.PublicIPHost,
        "no usable answer to GET /ip within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Timeout).count()) +
            " s",
        "set [Settings] PublicIPHost to a service that answers GET /ip, or let "
        "this machine reach it");
  } else {
    Report.Ok("public address service " + Read.Store.PublicIPHost + ": " + Address);
  }

  // 7. The record of the remote action run last, when one stands.
  const actions::TActionRecord Record(actions::TActionRecord::FileIn(ProgramFolder));
  const auto Loaded = Record.Load();
  const std::string RecordName = "remote action record " + Record.File().string();
  if (!Loaded.Unreadable.empty()) {
    Report.Fail(RecordName, Loaded.Unreadable,
                "delete it; else the next cycle replaces it, and answers a request it may have "
                "kept as interrupted");
  } else if (Loaded.Entry && Loaded.Entry->State == actions::TActionRecord::TState::Done) {
    Report.Ok(RecordName + ": " + Loaded.Entry->Action + " ran at " + Loaded.Entry->Timestamp +
              "; its answer goes to the dashboard at the next cycle");
  } else if (Loaded.Entry) {
    Report.Ok(RecordName + ": " + Loaded.Entry->Action +
              " started and has not ended: it runs now, or the next cycle answers it as "
              "interrupted");
  }
  return Report.Failed() ? 1 : 0;
}

}  // namespace veltor
