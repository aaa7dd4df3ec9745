/*
 * Runs the service's own settings reader, store database and dashboard client over this machine's
 * configuration and prints a tagged line for what each step finds. RunConfigurationCheck builds
 * one TCheck and passes it through a fixed list of steps, which hand their results on through its
 * fields. The settings read first feed the later steps, the Uri step decides whether the dashboard
 * is contacted, and the store database gives the two ids looked up there. The order of the steps
 * therefore matters. A step that finds a fault reports it and the next one still runs; a FAIL line
 * alone turns the result to 1.
 */
#include "ConfigurationCheck.h"

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "actions/ActionKinds.h"
#include "actions/ActionRecord.h"
#include "dashboard/hwMongo.h"
#include "platform/Credentials.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Processes.h"
#include "platform/PublicAddress.h"
#include "platform/Text.h"
#include "platform/Tls.h"

namespace veltor {

namespace {

// Each line is printed as soon as it is found; the one thing kept between lines is whether a Fail
// was among them. Notes and warnings leave that untouched.
class TReport {
 public:
  // The stream is borrowed: it is not closed here and must outlive the report.
  explicit TReport(std::FILE* AOut) : FOut(AOut) {}

  // The text goes in as an argument and not as the format, so a percent sign in a path or Uri
  // prints as itself.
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
    // Fail sets the flag that decides the exit value, and the note below does not. A missing
    // reports password thus leaves the result at 0, while a missing store password makes it 1.
    if (!AReports) return Fail(AWhat, AWhy, AFix);
    std::fprintf(FOut, "note  %s: %s (the service does not open the report definitions); %s\n",
                 AWhat.c_str(), OneLine(AWhy).c_str(), AFix.c_str());
  }
  void Fail(const std::string& AWhat, const std::string& AWhy, const std::string& AFix) {
    // The flag is set here and never cleared, so one failure holds whatever the later steps find.
    FFailed = true;
    // The reason passes through OneLine because it is often an exception's or the event log's
    // text, which this code does not word itself.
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
  // Keeps the log's length at the start instead of a copy. With 3 entries at construction and 2
  // added during the step, Text joins the entries at indexes 3 and 4 with "; ". The vector is
  // borrowed and must only grow while this object is in use.
  explicit TCapturedLog(std::vector<std::string>& AEntries)
      : FEntries(AEntries), FStart(AEntries.size()) {}
  bool Empty() const { return FEntries.size() == FStart; }
  std::string Text() const {
    std::string Text;
    // An index stays good when the vector reallocates as entries are added; a stored iterator
    // would not.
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
  // Each case prints its line and returns. There is no default, so a kind added to TKind without a
  // case here would print nothing about the link.
  switch (ALink.Kind) {
    case TKind::Verified:
      AReport.Ok(
          What + ": encrypted (TLS), the server's certificate and name verified against " +
          (ALink.CaFile.empty() ? std::string("the system's trusted certificates") : ALink.CaFile));
      // The note concerns a CA file named in the Uri, so it is left out when the system's
      // certificates are used or the platform has nothing to say.
      if (!ALink.CaFile.empty() && !platform::CaFileNote().empty()) {
        AReport.Note("[Dashboard] Uri tlsCAFile: " + std::string(platform::CaFileNote()));
      }
      return;
    case TKind::Unverified:
      // The same protection is judged by where the traffic goes: on loopback it does not leave the
      // machine and is ok, beyond it the line becomes a warning. Neither outcome changes the exit
      // value.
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

// What the steps of the check share: what they look at, what they found,
// and the report they write to.
struct TCheck {
  TCheck(TVeltorService& AService, TCheckEventLog& ALog, platform::IHttpClient& AHttp,
         std::FILE* AOut)
      : Service(AService), Log(ALog), Http(AHttp), Report(AOut) {}

  // The three references are borrowed from the caller of RunConfigurationCheck and must outlive
  // the check.
  TVeltorService& Service;
  TCheckEventLog& Log;
  platform::IHttpClient& Http;
  TReport Report;
  // Members are initialised in the order they are declared. This one calls Service and
  // ProgramFolder is taken from this one, so moving either above what it reads would use an
  // uninitialised member.
  std::filesystem::path SettingsPath = Service.SettingsFilePath();
  std::filesystem::path ProgramFolder = SettingsPath.parent_path();
  std::filesystem::path AdsIniFolder;  // the scratch copy of "Ads.ini"
  // Filled by CheckSettingsFile; every step that looks at a setting relies on that step having
  // run.
  TVeltorService::TSettingsRead Read;
  std::string Shown;  // the dashboard Uri as shown
  // Stays false for an empty or refused Uri, which keeps CheckDashboard from connecting.
  bool UriUsable = false;
  // Both ids stay empty until CheckStoreDatabase reads them, and CheckDashboard takes an empty one
  // as no store to look up.
  std::string EnterpriseID;
  std::string StoreID;
};

// The settings file, and what it says.
void CheckSettingsFile(TCheck& A) {
  // Starts as an empty file, so that a missing or unreadable one still gives ReadSettings
  // something to read and the later steps have settings to work with.
  platform::TIniFile Settings = platform::TIniFile::Parse("");
  std::error_code Error;
  // The overload with an error code does not throw: a path that cannot be examined gives false and
  // takes the same branch as a missing file.
  if (!std::filesystem::is_regular_file(A.SettingsPath, Error)) {
    A.Report.Fail("settings file " + A.SettingsPath.string(), "it is missing",
                  "create it with at least [Dashboard] Uri=mongodb://USER@HOST/harwick");
  } else {
    try {
      Settings = platform::TIniFile::Load(A.SettingsPath);
      A.Report.Ok("settings file " + A.SettingsPath.string());
    } catch (const std::exception& E) {
      A.Report.Fail("settings file " + A.SettingsPath.string(), E.what(),
                    "make it readable by the account the service runs under");
    }
  }
  // Runs on every path, also after a failure above, since no later step checks whether the file
  // was there.
  A.Read = A.Service.ReadSettings(Settings);
}

// The interval and the time limits on the store database.
void CheckIntervalAndLimits(TCheck& A) {
  // The settings keep both the number written and the one in effect, and a difference means the
  // written one was not accepted. 15 written and 15 in effect is ok; 0 written differs from
  // whatever replaces it and fails.
  if (A.Read.UploadIntervalWritten != A.Read.UploadIntervalMinutes) {
    A.Report.Fail("[Options] UploadIntervalMinutes",
                  std::to_string(A.Read.UploadIntervalWritten) +
                      " is outside 1..120; the service will use " +
                      std::to_string(A.Read.UploadIntervalMinutes),
                  "set it to a number of minutes from 1 to 120");
  } else {
    A.Report.Ok("[Options] UploadIntervalMinutes " + std::to_string(A.Read.UploadIntervalMinutes));
  }
  // Each row holds the key, the number written and the number in effect. The casts to int give the
  // three tuples one type, which a braced list in a range loop needs.
  for (const auto& [Key, Written, InEffect] :
       {std::tuple{"LoginTimeoutSeconds", A.Read.LoginTimeoutWritten,
                   static_cast<int>(A.Read.Store.Server.LoginTimeout.count())},
        std::tuple{"StatementTimeoutSeconds", A.Read.StatementTimeoutWritten,
                   static_cast<int>(A.Read.Store.Server.StatementTimeout.count())},
        std::tuple{"ActionTimeoutSeconds", A.Read.ActionTimeoutWritten,
                   static_cast<int>(A.Read.Store.ActionTimeout.count())}}) {
    // A limit used as written prints no line.
    if (Written != InEffect) {
      A.Report.Fail(
          std::string("[StoreDatabase] ") + Key,
          std::to_string(Written) + " is below 1; the service will use " + std::to_string(InEffect),
          "set it to a number of seconds of 1 or more");
    }
  }
  const std::string CodePage = A.Read.Store.Server.CodePage.Name();
  // The written name is looked up again here because the code page in effect is already a usable
  // one and would not show that the setting was refused.
  if (!platform::TCodePage::FromSetting(A.Read.CodePageWritten)) {
    A.Report.Fail("[StoreDatabase] CodePage",
                  Quoted(A.Read.CodePageWritten) +
                      " is no code page this program knows; the service will use " + CodePage,
                  "set it to 1252 (the Windows code page of the point-of-sale programs) or UTF-8");
  } else {
    A.Report.Ok("[StoreDatabase] CodePage " + CodePage +
                ": the code page of the store's text where its database gives bytes (the "
                "embedded stand-in, SQLite through ODBC on Linux; a server's ODBC driver converts "
                "its own)");
  }
}

// The dashboard Uri, as the dashboard client reads it: a Uri that holds a
// password is refused there and never shown here.
void CheckDashboardUri(TCheck& A) {
  // Set before any branch, because CheckDashboard puts the same shown form into its own lines.
  A.Shown = dashboard::ShownUri(A.Read.DashboardUri);
  if (A.Read.DashboardUri.empty()) {
    A.Report.Fail("[Dashboard] Uri", "no dashboard server is configured",
                  "set Uri=mongodb://USER@HOST/harwick?tls=true in section [Dashboard]");
  } else {
    try {
      auto Credentials = dashboard::DashboardCredentials(A.Read.Store.CredentialsFolder);
      // Both checked with the credentials.
      Credentials.ReadPassword = [] { return std::string(); };
      Credentials.ReadKeyPassword = [] { return std::optional<std::string>(); };
      // The built Uri is dropped; the call is made for the exception it throws on a Uri it
      // refuses. With the two readers replaced, no credential file is read for the passwords, so a
      // missing one does not count against the Uri and is not reported twice.
      dashboard::BuildDashboardUri(A.Read.DashboardUri, Credentials);
      // Reached only when the build did not throw, so CheckDashboard never tries a Uri that was
      // refused here.
      A.UriUsable = true;
      A.Report.Ok("[Dashboard] Uri " + A.Shown);
      CheckLink(A.Report, dashboard::LinkProtection(A.Read.DashboardUri));
    } catch (const std::exception& E) {
      A.Report.Fail("[Dashboard] Uri", E.what(),
                    "write it as mongodb://USER@HOST/harwick?tls=true, with the password in the "
                    "credential dashboard-password and a client certificate, if any, in the "
                    "credentials folder (its key's password in the credential tls-key-password)");
    }
  }
}

// The remote actions this store runs.
void CheckActionPolicy(TCheck& A) {
  // An empty list of allowed kinds is valid and gives the ok line; a single unknown name is enough
  // for the failure.
  if (A.Read.Actions.Unknown().empty()) {
    A.Report.Ok("[Actions] Allowed: the remote actions this store runs: " + A.Read.Actions.Text());
  } else {
    A.Report.Fail("[Actions] Allowed",
                  "not an action kind: " + Join(A.Read.Actions.Unknown(), ", ") +
                      " (the store runs " + A.Read.Actions.Text() + ")",
                  "list the kinds to run, separated by commas, from " +
                      Join(actions::ActionKindNames(), ", ", " and ") +
                      "; leave it empty to run none");
  }
}

// The credentials.
void CheckCredentials(TCheck& A) {
  const auto& Credentials = A.Read.Store.CredentialsFolder;
  for (const char* Name : {dashboard::kDashboardPasswordFile, storedb::kStorePasswordFile,
                           storedb::kReportsPasswordFile}) {
    try {
      // The value read is discarded: the call matters for whether it throws, and the secret does
      // not get near the report.
      platform::ReadCredential(Credentials, Name);
      A.Report.Ok(std::string("credential ") + Name);
    } catch (const std::exception& E) {
      // Name is a plain character pointer; comparing through string_view compares the text and not
      // the addresses.
      A.Report.FailUnlessReports(Name == std::string_view(storedb::kReportsPasswordFile),
                                 std::string("credential ") + Name, E.what(),
                                 std::string("write it with VeltorCredential ") +
                                     Quoted(Credentials.string()) + " " + Name + " < FILE");
    }
  }
  // The client key's password, for a key that has one.
  try {
    // A credential that is absent prints nothing, as a key need not have a password. One that is
    // there but cannot be read throws and becomes a failure.
    if (platform::ReadOptionalCredential(Credentials, dashboard::kTlsKeyPasswordFile)) {
      A.Report.Ok(std::string("credential ") + dashboard::kTlsKeyPasswordFile);
    }
  } catch (const std::exception& E) {
    A.Report.Fail(std::string("credential ") + dashboard::kTlsKeyPasswordFile, E.what(),
                  std::string("write it with VeltorCredential ") + Quoted(Credentials.string()) +
                      " " + dashboard::kTlsKeyPasswordFile + " < FILE");
  }
}

// "Ads.ini" and the aliases the program needs, as the first start leaves
// them: the entries it lacks are derived from the path table (and a mapped
// drive repaired) in the scratch copy.
void CheckAdsIni(TCheck& A) {
  std::error_code Error;
  const auto AdsIni = A.ProgramFolder / storedb::kAdsIniFile;
  const auto PathTable =
      std::filesystem::path(A.Read.Store.PathTableFolder) / storedb::kPathTableFile;
  // Loaded before the service derives the lacking entries, so that it shows what the file itself
  // holds. An unreadable file is reported inside the lambda and comes out as nullopt, which ends
  // the step.
  const auto Written = [&]() -> std::optional<platform::TIniFile> {
    try {
      return platform::TIniFile::Load(AdsIni);
    } catch (const std::exception& E) {
      A.Report.Fail(AdsIni.string(), E.what(),
                    "make it readable by the account the service "
                    "runs under");
      return std::nullopt;
    }
  }();
  if (!Written) return;
  // A copy, so that the read-only switch does not change the settings the other steps see.
  storedb::TStoreSettings Store = A.Read.Store;
  Store.ReadOnly = true;
  A.Service.ConfigureStoreDatabase(Store);
  // Begins after the configuring and before the derivation, so the text it gives is about the
  // derivation alone.
  const TCapturedLog Derivation(A.Log.Entries);
  try {
    A.Service.CheckAdsIniPath();
  } catch (const std::exception& E) {
    A.Report.Fail(AdsIni.string(), E.what(),
                  "write the entries of [Databases] in " + std::string(storedb::kAdsIniFile));
    // Without a finished derivation the aliases would be judged on incomplete entries, so none of
    // them is looked at.
    return;
  }
  // Why an entry could not be derived (the path table's reader logs it).
  const std::string WhyNot =
      Derivation.Empty() ? "it is not in the path table " + PathTable.string() : Derivation.Text();
  for (const char* Alias :
       {storedb::kDictionaryKey, storedb::kFreeTablesKey, storedb::kReportsKey}) {
    // Binds the alias of this round, so that each failure below turns into a note when the alias
    // is the one of the report definitions.
    const auto Fail = [&](const std::string& AWhy, const std::string& AFix) {
      A.Report.FailUnlessReports(Alias == std::string_view(storedb::kReportsKey),
                                 std::string("alias ") + Alias, AWhy, AFix);
    };
    // Asks the file as it was loaded, while the resolution below reads the scratch folder. An
    // alias that resolves there but is not found here was derived: its line then says that the
    // first start writes it.
    const bool FromFile = Written->Find("Databases", Alias).has_value();
    try {
      const auto Entry = platform::ResolveStoreAlias(A.AdsIniFolder, Alias);
      const std::string Derived =
          FromFile ? "" : " (not in Ads.ini yet: the first start writes it, from the path table)";
      // A path that begins with a backslash is not tested for existence here; CheckStoreDatabase,
      // which runs next, opens the database and shows whether the server is reached.
      if (Entry.Path.starts_with("\\")) {
        A.Report.Ok(std::string("alias ") + Alias + " " + Entry.Path +
                    " (on a server: tried below)" + Derived);
      } else if (std::filesystem::exists(Entry.Path, Error)) {
        A.Report.Ok(std::string("alias ") + Alias + " " + Entry.Path + Derived);
      } else {
        // The fix follows the source of the entry: a written one is corrected in Ads.ini, a
        // derived one in the path table it came from.
        Fail(Entry.Path + " does not exist",
             FromFile ? "correct the entry in Ads.ini, or run VeltorSvc /checkpath"
                      : "correct the path table " + PathTable.string() +
                            ", or write the entry "
                            "in Ads.ini");
      }
    } catch (const std::exception&) {
      // The exception's own text is dropped, since it can only tell that the alias did not
      // resolve. WhyNot holds what the derivation logged or, when it logged nothing, that the path
      // table lacks the entry.
      Fail("not in " + AdsIni.string() + ", and the first start cannot derive it: " + WhyNot,
           std::string("set [Settings] PathTableFolder to the point-of-sale folder that holds ") +
               storedb::kPathTableFile + ", or write the entry in Ads.ini");
    }
  }
}

// The store database, read-only, and the identity the service would find.
void CheckStoreDatabase(TCheck& A) {
  storedb::TStoreSettings Store = A.Read.Store;
  Store.ReadOnly = true;
  // Configured again here because CheckAdsIni returns before its own call when Ads.ini cannot be
  // loaded.
  A.Service.ConfigureStoreDatabase(Store);
  const TCapturedLog Log(A.Log.Entries);
  try {
    const std::string Path = A.Service.DatabasePath();
    A.Service.LoadEnterpriseStoreIDs();
    A.EnterpriseID = A.Service.EnterpriseID();
    A.StoreID = A.Service.StoreID();
    // An entry logged during these calls counts as a failure even when none of them threw;
    // throwing it sends it down the same path as the others. The ids are already stored by then,
    // so CheckDashboard can still use whatever was read.
    if (!Log.Empty()) throw std::runtime_error(Log.Text());
    if (A.EnterpriseID.empty() || A.StoreID.empty()) {
      A.Report.Fail("store database " + Path,
                    "it names no store (enterprise " + Quoted(A.EnterpriseID) + ", store " +
                        Quoted(A.StoreID) + ")",
                    "fill EnterpriseID and StoreID in table FsData");
    } else {
      A.Report.Ok("store database " + Path + ": enterprise " + Quoted(A.EnterpriseID) + ", store " +
                  Quoted(A.StoreID));
    }
  } catch (const std::exception& E) {
    A.Report.Fail("store database", E.what(),
                  "check the Ads.ini entries, the store password and section [StoreDatabase]");
  }
}

// The dashboard: connects, signs in, reads the store's document.
void CheckDashboard(TCheck& A) {
  // Silent, because CheckDashboardUri has already reported why the Uri cannot be used.
  if (!A.UriUsable) return;
  // ThwMongo keeps a reference to these settings, so they are declared outside the try block and
  // outlive the client.
  dashboard::TDashboardSettings Dashboard{A.Read.DashboardUri, A.Read.Store.CredentialsFolder,
                                          A.SettingsPath};
  try {
    dashboard::ThwMongo hwMongo(Dashboard);
    // Connecting includes the sign-in, a ping and one read of the collection, so a return without
    // an exception already proves all three. The client belongs to this step and its connection
    // ends with it.
    hwMongo.DoConnect(dashboard::kDashboardDatabase, dashboard::kStoreCollection);
    if (A.EnterpriseID.empty() || A.StoreID.empty()) {
      A.Report.Ok("dashboard " + A.Shown + ": connected and signed in (no store to look up)");
    } else {
      dashboard::TBson Document;
      // A read only: a store without a document stays without one, and that is still ok. The
      // temporary filter lives until the end of this statement, which keeps the pointer from get()
      // valid during the call.
      const bool Found = hwMongo.FindFirstDocument(
          dashboard::kDashboardDatabase, dashboard::kStoreCollection,
          dashboard::ThwMongo::StoreFilter(A.EnterpriseID, A.StoreID).get(), Document);
      A.Report.Ok("dashboard " + A.Shown + ": connected and signed in; " +
                  (Found
                       ? std::string("the store's document is there")
                       : std::string("no document for this store yet (the first cycle makes it)")));
    }
  } catch (const std::exception& E) {
    A.Report.Fail("dashboard " + A.Shown, E.what(),
                  "check the Uri, the dashboard-password credential, and that the server admits "
                  "this machine");
  }
}

// The public address service: a warning, not a failure.
void CheckPublicAddress(TCheck& A) {
  // One value serves both as the limit of the request and as the number of seconds named in the
  // warning.
  const auto Timeout = platform::kPublicIPTimeout;
  // An empty text is how this call shows that it got no usable address.
  const std::string Address = platform::GetPublicIP(A.Http, A.Read.Store.PublicIPHost, Timeout);
  if (Address.empty()) {
    // It costs one status value ("public_ip"), never a cycle.
    A.Report.Warn(
        "public address service " + A.Read.Store.PublicIPHost,
        "no usable answer to GET /ip within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Timeout).count()) +
            " s",
        "set [Settings] PublicIPHost to a service that answers GET /ip, or let "
        "this machine reach it");
  } else {
    A.Report.Ok("public address service " + A.Read.Store.PublicIPHost + ": " + Address);
  }
}

// What the probes of sibling programs cannot read where the service runs
// ("/check" itself runs with more rights): a note.
void CheckProgramProbes(TCheck& A) {
  if (const auto Note = platform::ProcessProbeNote(); !Note.empty())
    A.Report.Note(std::string(Note));
}

// The record of the remote action run last, when one stands.
void CheckActionRecord(TCheck& A) {
  const actions::TActionRecord Record(actions::TActionRecord::FileIn(A.ProgramFolder));
  const auto Loaded = Record.Load();
  const std::string RecordName = "remote action record " + Record.File().string();
  // The unreadable record is handled first, as its entry cannot be relied on. After that the state
  // tells a finished action from one only started, and with no entry at all nothing is printed.
  if (!Loaded.Unreadable.empty()) {
    A.Report.Fail(RecordName, Loaded.Unreadable,
                  "delete it; else the next cycle replaces it, and answers a request it may have "
                  "kept as interrupted");
  } else if (Loaded.Entry && Loaded.Entry->State == actions::TActionRecord::TState::Done) {
    A.Report.Ok(RecordName + ": " + Loaded.Entry->Action + " ran at " + Loaded.Entry->Timestamp +
                "; its answer goes to the dashboard at the next cycle");
  } else if (Loaded.Entry) {
    A.Report.Ok(RecordName + ": " + Loaded.Entry->Action +
                " started and has not ended: it runs now, or the next cycle answers it as "
                "interrupted");
  }
}

}  // namespace

// Returns 1 when at least one step failed and 0 otherwise, warnings included. AAdsIniFolder must
// be the folder in which AService fills its scratch copy of Ads.ini, because CheckAdsIni resolves
// the aliases there after the service has derived them.
int RunConfigurationCheck(TVeltorService& AService, TCheckEventLog& ALog,
                          platform::IHttpClient& AHttp, const std::filesystem::path& AAdsIniFolder,
                          std::FILE* AOut) {
  TCheck Check(AService, ALog, AHttp, AOut);
  Check.AdsIniFolder = AAdsIniFolder;
  // The list is the order of execution. A new step must come after those whose fields it reads:
  // placed before CheckSettingsFile it would see default settings, and CheckDashboard placed
  // before CheckStoreDatabase would find no ids.
  for (void (*Step)(TCheck&) :
       {CheckSettingsFile, CheckIntervalAndLimits, CheckDashboardUri, CheckActionPolicy,
        CheckCredentials, CheckAdsIni, CheckStoreDatabase, CheckDashboard, CheckPublicAddress,
        CheckProgramProbes, CheckActionRecord}) {
    Step(Check);
  }
  return Check.Report.Failed() ? 1 : 0;
}

}  // namespace veltor
