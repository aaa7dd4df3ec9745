#include "MongoSupport.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "DashboardSettings.h"
#include "platform/Credentials.h"
#include "platform/Text.h"

namespace veltor::dashboard {

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kServerSelectionTimeoutMs = 15000;
// An answer that takes longer than this is given up: a dashboard that went
// silent holds a cycle, and so a stop, for a few such waits at the most,
// well inside the 90 s systemd (and a stopping system) gives a service.
constexpr int kSocketTimeoutMs = 20000;

void DiscardDriverLog(mongoc_log_level_t, const char*, const char*, void*) {}

std::string DoubleText(double AValue) {
  char Buffer[64];
  auto [End, Error] = std::to_chars(Buffer, Buffer + sizeof Buffer, AValue);
  return Error == std::errc() ? std::string(Buffer, End) : std::string();
}

}  // namespace

void EnsureDriverInitialised() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    // Silenced first: the start itself may warn (shared-memory counters).
    mongoc_log_set_handler(DiscardDriverLog, nullptr);
    mongoc_init();
    std::atexit(mongoc_cleanup);
  });
}

std::string WithDefaultPort(std::string_view AUri, int APort) {
  constexpr std::string_view kScheme = "mongodb://";
  if (!AUri.starts_with(kScheme)) return std::string(AUri);
  const std::size_t HostsStart = [&] {
    // The user information ends at an '@' before the first '/', as the
    // driver reads it: a '?' may stand in a user name or password.
    const auto At = AUri.find('@', kScheme.size());
    const auto PathStart = AUri.find('/', kScheme.size());
    return (At != std::string_view::npos && (PathStart == std::string_view::npos || At < PathStart))
               ? At + 1
               : kScheme.size();
  }();
  const auto HostsEnd = std::min(AUri.find_first_of("/?", HostsStart), AUri.size());
  const std::string_view Hosts = AUri.substr(HostsStart, HostsEnd - HostsStart);

  std::string Result(AUri.substr(0, HostsStart));
  bool First = true;
  for (const std::string_view Host : SplitText(Hosts, ',')) {
    if (!First) Result += ',';
    First = false;
    Result += Host;
    // "[::1]" is an IPv6 host without a port; "[::1]:5" and "a:5" carry one.
    const auto Bracket = Host.rfind(']');
    const auto Colon = Host.rfind(':');
    const bool HasPort =
        Colon != std::string_view::npos && (Bracket == std::string_view::npos || Colon > Bracket);
    if (!Host.empty() && !HasPort && !Host.ends_with(".sock")) {
      Result += ':' + std::to_string(APort);
    }
  }
  Result += AUri.substr(HostsEnd);
  return Result;
}

TDashboardCredentials DashboardCredentials(const std::filesystem::path& AFolder) {
  return {
      [AFolder] { return platform::ReadCredential(AFolder, kDashboardPasswordFile); },
      [AFolder](std::string_view AName) { return platform::CheckedCredentialFile(AFolder, AName); },
      [AFolder] { return platform::ReadOptionalCredential(AFolder, kTlsKeyPasswordFile); }};
}

namespace {

constexpr std::string_view kMasked = "*****";

// The options whose value can be a secret (the driver takes option names
// in any case; the "ssl" names are older spellings of the first).
constexpr std::string_view kKeyPasswordOptions[] = {
    "tlsCertificateKeyFilePassword", "sslClientCertificateKeyPassword", "sslPEMKeyPassword"};

bool IsSecretOption(std::string_view AName) {
  for (std::string_view Secret : kKeyPasswordOptions) {
    if (SameText(AName, Secret)) return true;
  }
  return SameText(AName, "authMechanismProperties");
}

std::string PercentDecoded(std::string_view AText) {
  std::string Result;
  for (std::size_t I = 0; I < AText.size(); ++I) {
    unsigned Byte = 0;
    if (AText[I] == '%' && I + 2 < AText.size() &&
        std::from_chars(AText.data() + I + 1, AText.data() + I + 3, Byte, 16).ptr ==
            AText.data() + I + 3) {
      Result += static_cast<char>(Byte);
      I += 2;
    } else {
      Result += AText[I];
    }
  }
  return Result;
}

// Calls AVisit(name, value) for each "name=value" written after a '?',
// the pieces split at '&' as the driver splits them (a piece without '='
// gives an empty value). Every '?' counts: one may stand in the user
// information, which the driver passes over.
template <typename TVisit>
void ForEachWrittenOption(std::string_view AUri, TVisit AVisit) {
  for (auto Question = AUri.find('?'); Question != std::string_view::npos;
       Question = AUri.find('?', Question + 1)) {
    for (const std::string_view Option : SplitText(AUri.substr(Question + 1), '&')) {
      const auto Equals = std::min(Option.find('='), Option.size());
      AVisit(Option.substr(0, Equals), Option.substr(std::min(Equals + 1, Option.size())));
    }
  }
}

// The configured string as the driver reads it, with the default port.
TUri ParseDashboardUri(const std::string& AConfigured) {
  EnsureDriverInitialised();
  bson_error_t Error;
  const std::string Text = WithDefaultPort(AConfigured, kDefaultDashboardPort);
  TUri Uri(mongoc_uri_new_with_error(Text.c_str(), &Error));
  if (!Uri) {
    throw std::runtime_error("The dashboard Uri cannot be read: " +
                             UriReadingError(Error.message, AConfigured));
  }
  return Uri;
}

}  // namespace

TDashboardUri BuildDashboardUri(const std::string& AConfigured,
                                const TDashboardCredentials& ACredentials) {
  TDashboardUri Result{ParseDashboardUri(AConfigured), {}};
  mongoc_uri_t* Uri = Result.get();
  if (mongoc_uri_get_password(Uri)) {
    throw std::runtime_error(
        "The dashboard Uri must not hold a password; put it into the credential file "
        "\"dashboard-password\" instead");
  }
  // Named in any spelling, also one the driver no longer reads.
  bool KeyPassword = mongoc_uri_has_option(Uri, MONGOC_URI_TLSCERTIFICATEKEYFILEPASSWORD);
  std::string Named = "tlsCertificateKeyFilePassword";
  ForEachWrittenOption(AConfigured, [&](std::string_view AName, std::string_view) {
    for (const std::string_view Option : kKeyPasswordOptions) {
      if (!SameText(PercentDecoded(AName), Option)) continue;
      KeyPassword = true;
      Named = Option;
    }
  });
  if (KeyPassword) {
    throw std::runtime_error("The dashboard Uri must not hold the client key's password (" + Named +
                             "); put it into the credential file \"" + kTlsKeyPasswordFile +
                             "\" instead (VeltorCredential FOLDER " + kTlsKeyPasswordFile +
                             " < FILE)");
  }
  if (mongoc_uri_get_username(Uri)) {
    if (!mongoc_uri_get_database(Uri) && !mongoc_uri_has_option(Uri, MONGOC_URI_AUTHSOURCE)) {
      mongoc_uri_set_auth_source(Uri, kDefaultAuthenticationDatabase);
    }
    if (!mongoc_uri_set_password(Uri, ACredentials.ReadPassword().c_str())) {
      throw std::runtime_error("The credential \"" + std::string(kDashboardPasswordFile) +
                               "\" is no UTF-8 text; write it again with VeltorCredential");
    }
  }
  // The client certificate and its key are a credential: named, not
  // pointed at, so that they come only from the checked folder. The driver
  // gets the very file that was checked, held open as long as the
  // connection made from this string.
  if (const char* KeyFile =
          mongoc_uri_get_option_as_utf8(Uri, MONGOC_URI_TLSCERTIFICATEKEYFILE, nullptr)) {
    const std::string Name = KeyFile;
    if (Name.empty() || Name == "." || Name == ".." ||
        Name.find_first_of("/\\:") != std::string::npos) {
      throw std::runtime_error(
          "The dashboard Uri's tlsCertificateKeyFile must name a file of the credentials folder, "
          "not a path: " +
          Name);
    }
    platform::TCheckedCredentialFile File = ACredentials.CheckedFile(Name);
    mongoc_uri_set_option_as_utf8(Uri, MONGOC_URI_TLSCERTIFICATEKEYFILE,
                                  File.Path.string().c_str());
    Result.HeldFiles = std::move(File.Held);
    if (ACredentials.ReadKeyPassword) {
      if (const auto Password = ACredentials.ReadKeyPassword()) {
        if (!mongoc_uri_set_option_as_utf8(Uri, MONGOC_URI_TLSCERTIFICATEKEYFILEPASSWORD,
                                           Password->c_str())) {
          throw std::runtime_error("The credential \"" + std::string(kTlsKeyPasswordFile) +
                                   "\" is no UTF-8 text; write it again with VeltorCredential");
        }
      }
    }
  }
  auto DefaultTimeout = [&](const char* AOption, int AMilliseconds) {
    if (!mongoc_uri_has_option(Uri, AOption)) {
      mongoc_uri_set_option_as_int32(Uri, AOption, AMilliseconds);
    }
  };
  DefaultTimeout(MONGOC_URI_CONNECTTIMEOUTMS, kConnectTimeoutMs);
  DefaultTimeout(MONGOC_URI_SERVERSELECTIONTIMEOUTMS, kServerSelectionTimeoutMs);
  DefaultTimeout(MONGOC_URI_SOCKETTIMEOUTMS, kSocketTimeoutMs);
  return Result;
}

namespace {

// A host as it may be shown: a name, an address or a socket's path. Text
// beyond that (a host the driver took from a password holding '@', say)
// is not shown.
bool IsPlainHost(std::string_view AHost) {
  return !AHost.empty() && std::all_of(AHost.begin(), AHost.end(), [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
           std::string_view(".-_:/[]").find(C) != std::string_view::npos;
  });
}

constexpr std::string_view kUnreadableHosts = "(hosts not readable)";

// A user name as it stands in a string: what would end it percent-encoded.
std::string EncodedUserName(std::string_view AName) {
  std::string Result;
  for (const char C : AName) {
    if (std::string_view("%@:/?#[],").find(C) != std::string_view::npos ||
        static_cast<unsigned char>(C) < 0x20) {
      char Code[4];
      std::snprintf(Code, sizeof Code, "%%%02X", static_cast<unsigned char>(C));
      Result += Code;
    } else {
      Result += C;
    }
  }
  return Result;
}

// An option's value as the driver holds it.
std::string OptionValueText(const bson_iter_t& AIter) {
  if (BSON_ITER_HOLDS_DOCUMENT(&AIter) || BSON_ITER_HOLDS_ARRAY(&AIter)) {
    uint32_t Length = 0;
    const uint8_t* Data = nullptr;
    if (BSON_ITER_HOLDS_DOCUMENT(&AIter)) {
      bson_iter_document(&AIter, &Length, &Data);
    } else {
      bson_iter_array(&AIter, &Length, &Data);
    }
    bson_t Inner;
    if (!bson_init_static(&Inner, Data, Length)) return {};
    char* Json = BSON_ITER_HOLDS_DOCUMENT(&AIter) ? bson_as_relaxed_extended_json(&Inner, nullptr)
                                                  : bson_array_as_json(&Inner, nullptr);
    std::string Text = Json ? Json : "";
    bson_free(Json);
    return Text;
  }
  return FieldText(AIter);
}

void AppendOptions(std::string& AShown, const bson_t* AOptions, bool& AFirst) {
  bson_iter_t Iter;
  if (!AOptions || !bson_iter_init(&Iter, AOptions)) return;
  while (bson_iter_next(&Iter)) {
    const std::string_view Name = bson_iter_key(&Iter);
    AShown += AFirst ? "?" : "&";
    AFirst = false;
    AShown += Name;
    AShown += '=';
    AShown += IsSecretOption(Name) ? std::string(kMasked) : OptionValueText(Iter);
  }
}

// A string the driver cannot read: its scheme and its hosts, where they
// can be told apart from a password as written. A password holding '/' or
// '?' ends the hosts' part early, so an '@' after that part leaves the
// hosts unknown.
std::string UnreadableUriShown(std::string_view AUri) {
  const auto SchemeEnd = AUri.find("://");
  if (SchemeEnd == std::string_view::npos) return std::string(kUnreadableHosts);
  const std::string_view Scheme = AUri.substr(0, SchemeEnd);
  if (Scheme.empty() || !std::all_of(Scheme.begin(), Scheme.end(), [](char C) {
        return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '+';
      })) {
    return std::string(kUnreadableHosts);
  }
  const std::string_view Rest = AUri.substr(SchemeEnd + 3);
  const std::size_t AuthorityEnd = std::min(Rest.find_first_of("/?"), Rest.size());
  std::string_view Hosts = Rest.substr(0, AuthorityEnd);
  if (const auto At = Hosts.rfind('@'); At != std::string_view::npos) Hosts.remove_prefix(At + 1);
  bool Plain = Rest.find('@', AuthorityEnd) == std::string_view::npos && !Hosts.empty();
  for (const std::string_view Host : SplitText(Hosts, ',')) Plain = Plain && IsPlainHost(Host);
  return std::string(AUri.substr(0, SchemeEnd + 3)) +
         (Plain ? std::string(Hosts) : std::string(kUnreadableHosts));
}

// The secrets a string may hold as written, each also percent-decoded: the
// password (wherever the user information may end, as a password may hold
// '/', '?' or '@') and the values of the secret options.
std::vector<std::string> WrittenSecrets(std::string_view AUri) {
  std::vector<std::string> Secrets;
  const auto Add = [&](std::string_view ASecret) {
    if (ASecret.empty()) return;
    Secrets.emplace_back(ASecret);
    Secrets.push_back(PercentDecoded(ASecret));
  };
  const auto SchemeEnd = AUri.find("://");
  const std::string_view Rest =
      SchemeEnd == std::string_view::npos ? AUri : AUri.substr(SchemeEnd + 3);
  // The user information ends at some '@': the driver takes the first,
  // a reader the last; every one is tried.
  for (auto At = Rest.find('@'); At != std::string_view::npos; At = Rest.find('@', At + 1)) {
    const std::string_view UserInfo = Rest.substr(0, At);
    if (const auto Colon = UserInfo.find(':'); Colon != std::string_view::npos) {
      Add(UserInfo.substr(Colon + 1));
    }
  }
  ForEachWrittenOption(AUri, [&](std::string_view AName, std::string_view AValue) {
    if (!IsSecretOption(PercentDecoded(AName))) return;
    Add(AValue);
    // authMechanismProperties: "NAME:value,NAME:value", quoted piece by piece.
    const std::string Decoded = PercentDecoded(AValue);
    for (const std::string_view Piece : SplitText(Decoded, ',')) {
      if (const auto Colon = Piece.find(':'); Colon != std::string_view::npos) {
        Add(Piece.substr(Colon + 1));
      }
    }
  });
  return Secrets;
}

// Whether AText, not empty, is a part of one of ASecrets (the driver
// quotes a password up to where it stopped reading it).
bool IsPartOfAny(std::string_view AText, const std::vector<std::string>& ASecrets) {
  return !AText.empty() &&
         std::any_of(ASecrets.begin(), ASecrets.end(), [&](const std::string& ASecret) {
           return ASecret.find(AText) != std::string::npos;
         });
}

bool HoldsAny(std::string_view AText, const std::vector<std::string>& ASecrets) {
  return std::any_of(ASecrets.begin(), ASecrets.end(), [&](const std::string& ASecret) {
    return AText.find(ASecret) != std::string_view::npos;
  });
}

// Whether one of ASecrets stands in AText as a word of its own: not
// inside a longer run of letters and digits.
bool HoldsAsWord(std::string_view AText, const std::vector<std::string>& ASecrets) {
  const auto IsWordCharacter = [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
  };
  for (const std::string& Secret : ASecrets) {
    for (auto At = AText.find(Secret); At != std::string_view::npos;
         At = AText.find(Secret, At + 1)) {
      const std::size_t End = At + Secret.size();
      if ((At == 0 || !IsWordCharacter(AText[At - 1]) || !IsWordCharacter(Secret.front())) &&
          (End == AText.size() || !IsWordCharacter(AText[End]) ||
           !IsWordCharacter(Secret.back()))) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string ShownUri(std::string_view AUri) {
  EnsureDriverInitialised();
  bson_error_t Error;
  // With the port the connection takes where the string names none.
  const std::string Text = WithDefaultPort(AUri, kDefaultDashboardPort);
  const TUri Uri(mongoc_uri_new_with_error(Text.c_str(), &Error));
  if (!Uri) return UnreadableUriShown(AUri);

  const char* Srv = mongoc_uri_get_srv_hostname(Uri.get());
  std::string Shown = Srv ? "mongodb+srv://" : "mongodb://";
  const char* User = mongoc_uri_get_username(Uri.get());
  const bool HasPassword = mongoc_uri_get_password(Uri.get()) != nullptr;
  if (User || HasPassword) {
    Shown += EncodedUserName(User ? User : "");
    if (HasPassword) Shown += ":" + std::string(kMasked);
    Shown += '@';
  }
  std::string Hosts;
  bool Plain = true;
  if (Srv) {
    Hosts = Srv;
    Plain = IsPlainHost(Srv);
  } else {
    for (const mongoc_host_list_t* Host = mongoc_uri_get_hosts(Uri.get()); Host;
         Host = Host->next) {
      Hosts += (Hosts.empty() ? "" : ",") + std::string(Host->host_and_port);
      Plain = Plain && IsPlainHost(Host->host);
    }
  }
  Shown += Plain ? Hosts : std::string(kUnreadableHosts);
  const char* Database = mongoc_uri_get_database(Uri.get());
  if (Database) Shown += "/" + std::string(Database);
  std::string Options;
  bool First = true;
  AppendOptions(Options, mongoc_uri_get_credentials(Uri.get()), First);
  AppendOptions(Options, mongoc_uri_get_options(Uri.get()), First);
  if (!Options.empty() && !Database) Shown += '/';
  return Shown + Options;
}

std::string UriReadingError(std::string_view AMessage, std::string_view AUri) {
  const std::vector<std::string> Secrets = WrittenSecrets(AUri);
  // The driver quotes what it read between quotes ("..." or '...'): a
  // quoted piece that holds a secret is masked whole.
  std::string Result;
  std::size_t At = 0;
  while (At < AMessage.size()) {
    const char Quote = AMessage[At];
    const auto Close =
        (Quote == '"' || Quote == '\'') ? AMessage.find(Quote, At + 1) : std::string_view::npos;
    if (Close == std::string_view::npos) {
      Result += AMessage[At++];
      continue;
    }
    const std::string_view Quoted = AMessage.substr(At + 1, Close - At - 1);
    Result += Quote;
    Result += HoldsAny(Quoted, Secrets) || IsPartOfAny(Quoted, Secrets) ? kMasked : Quoted;
    Result += Quote;
    At = Close + 1;
  }
  // A secret the driver names unquoted, as a word of its own, gives no
  // reason at all rather than a reason with holes in it; the driver's own
  // words that merely contain a short secret's letters stay as they are.
  if (HoldsAsWord(Result, Secrets)) {
    return "the driver's reason is not shown, as it quotes a secret of the Uri";
  }
  return Result;
}

namespace {

// A decimal address in 127.0.0.0/8, written as four numbers without
// leading zeros (what a resolver would read as octal or as a short form is
// no loopback here).
bool IsLoopbackIPv4(std::string_view AHost) {
  const auto Parts = SplitText(AHost, '.');
  if (Parts.size() != 4) return false;
  for (const std::string_view Part : Parts) {
    unsigned Value = 0;
    const auto [End, Error] = std::from_chars(Part.data(), Part.data() + Part.size(), Value);
    if (Part.empty() || Part.size() > 3 || Error != std::errc() ||
        End != Part.data() + Part.size() || Value > 255 || (Part.size() > 1 && Part[0] == '0')) {
      return false;
    }
  }
  return Parts[0] == "127";
}

// "::1" in any of its written forms ("0:0:0:0:0:0:0:1", "0::1").
bool IsLoopbackIPv6(std::string_view AHost) {
  std::vector<unsigned> Before, After;
  bool Gap = false;
  std::string_view Rest = AHost;
  if (Rest.starts_with("::")) {
    Gap = true;
    Rest.remove_prefix(2);
  }
  while (!Rest.empty()) {
    const auto Colon = std::min(Rest.find(':'), Rest.size());
    const std::string_view Group = Rest.substr(0, Colon);
    unsigned Value = 0;
    const auto [End, Error] = std::from_chars(Group.data(), Group.data() + Group.size(), Value, 16);
    if (Group.empty() || Group.size() > 4 || Error != std::errc() ||
        End != Group.data() + Group.size()) {
      return false;
    }
    (Gap ? After : Before).push_back(Value);
    Rest.remove_prefix(Colon);
    if (Rest.starts_with("::")) {
      if (Gap) return false;
      Gap = true;
      Rest.remove_prefix(2);
    } else if (Rest.starts_with(':')) {
      Rest.remove_prefix(1);
      if (Rest.empty()) return false;
    }
  }
  std::vector<unsigned> Groups = Before;
  const std::size_t Count = Before.size() + After.size();
  if (Gap ? Count > 7 : Count != 8) return false;
  Groups.resize(8 - After.size(), 0);
  Groups.insert(Groups.end(), After.begin(), After.end());
  return std::all_of(Groups.begin(), Groups.end() - 1, [](unsigned G) { return G == 0; }) &&
         Groups.back() == 1;
}

// This machine only: "localhost", a loopback address, or a socket (the
// driver names a socket without a port). A name that merely looks like
// one ("127.example", "evil.sock") is judged by what it is: another host.
bool IsLoopbackHost(const mongoc_host_list_t& AHost) {
  const std::string_view Name = AHost.host;
  return Name == "localhost" || IsLoopbackIPv4(Name) || IsLoopbackIPv6(Name) ||
         Name == AHost.host_and_port;
}

}  // namespace

TLinkProtection LinkProtection(const std::string& AConfigured) {
  const TUri Uri = ParseDashboardUri(AConfigured);
  TLinkProtection Link;
  if (const char* Srv = mongoc_uri_get_srv_hostname(Uri.get())) {
    Link.Hosts = Srv;
  } else {
    Link.LoopbackOnly = true;
    for (const mongoc_host_list_t* Host = mongoc_uri_get_hosts(Uri.get()); Host;
         Host = Host->next) {
      Link.Hosts += (Link.Hosts.empty() ? "" : ",") + std::string(Host->host_and_port);
      Link.LoopbackOnly = Link.LoopbackOnly && IsLoopbackHost(*Host);
    }
    // A replica set, or several seeds, is what the servers say it is: the
    // driver goes to the members they list, wherever those are.
    const mongoc_host_list_t* Hosts = mongoc_uri_get_hosts(Uri.get());
    if (mongoc_uri_get_replica_set(Uri.get()) || (Hosts && Hosts->next)) {
      Link.LoopbackOnly = false;
    }
  }
  if (const char* CaFile = mongoc_uri_get_option_as_utf8(Uri.get(), MONGOC_URI_TLSCAFILE, nullptr))
    Link.CaFile = CaFile;
  if (!mongoc_uri_get_tls(Uri.get())) return Link;
  std::vector<std::string_view> Unverifying;
  for (const auto& [Option, Name] :
       {std::pair{MONGOC_URI_TLSINSECURE, "tlsInsecure"},
        std::pair{MONGOC_URI_TLSALLOWINVALIDCERTIFICATES, "tlsAllowInvalidCertificates"},
        std::pair{MONGOC_URI_TLSALLOWINVALIDHOSTNAMES, "tlsAllowInvalidHostnames"}}) {
    if (mongoc_uri_get_option_as_bool(Uri.get(), Option, false)) Unverifying.push_back(Name);
  }
  Link.Unverifying = Join(Unverifying, ", ");
  Link.Kind = Link.Unverifying.empty() ? TLinkProtection::TKind::Verified
                                       : TLinkProtection::TKind::Unverified;
  return Link;
}

bool IsStorableFieldPath(std::string_view APath) {
  if (!bson_utf8_validate(APath.data(), APath.size(), false)) return false;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Dot = APath.find('.', Start);
    const std::string_view Part = APath.substr(Start, Dot - Start);
    if (Part.empty() || Part.front() == '$') return false;
    if (Part.find('\0') != std::string_view::npos) return false;
    if (Dot == std::string_view::npos) return true;
    Start = Dot + 1;
  }
}

std::string FieldText(const bson_iter_t& AIter) {
  switch (bson_iter_type(&AIter)) {
    case BSON_TYPE_UTF8: {
      uint32_t Length = 0;
      const char* Text = bson_iter_utf8(&AIter, &Length);
      return std::string(Text, Length);
    }
    case BSON_TYPE_INT32:
      return std::to_string(bson_iter_int32(&AIter));
    case BSON_TYPE_INT64:
      return std::to_string(bson_iter_int64(&AIter));
    case BSON_TYPE_DOUBLE:
      return DoubleText(bson_iter_double(&AIter));
    case BSON_TYPE_DECIMAL128: {
      bson_decimal128_t Value;
      bson_iter_decimal128(&AIter, &Value);
      char Buffer[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&Value, Buffer);
      return Buffer;
    }
    case BSON_TYPE_BOOL:
      return bson_iter_bool(&AIter) ? "true" : "false";
    case BSON_TYPE_NULL:
      return "null";
    default:
      return "";
  }
}

std::string BsonTypeName(bson_type_t AType) {
  switch (AType) {
    case BSON_TYPE_UTF8:
      return "text";
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
    case BSON_TYPE_DECIMAL128:
      return "number";
    case BSON_TYPE_DOCUMENT:
      return "object";
    case BSON_TYPE_ARRAY:
      return "array";
    case BSON_TYPE_BINARY:
      return "binary data";
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED:
      return "null";
    case BSON_TYPE_BOOL:
      return "boolean";
    case BSON_TYPE_DATE_TIME:
    case BSON_TYPE_TIMESTAMP:
      return "date";
    case BSON_TYPE_OID:
      return "object id";
    default:
      return "value of BSON type " + std::to_string(static_cast<int>(AType));
  }
}

// Only what the document itself causes: a field name or path the server
// cannot store, a value of the wrong kind, a document too large. Anything
// else (a failover, a time limit, a lost link) passes on as a failure, so
// nothing of the cycle is taken for refused that a later cycle could send.
bool IsRefusal(const bson_error_t& AError) {
  if (AError.domain == MONGOC_ERROR_BSON) return true;  // refused before it was sent
  if (AError.domain == MONGOC_ERROR_COMMAND && AError.code == MONGOC_ERROR_COMMAND_INVALID_ARG) {
    return true;
  }
  if (AError.domain != MONGOC_ERROR_SERVER && AError.domain != MONGOC_ERROR_QUERY) return false;
  static constexpr uint32_t kDocumentCodes[] = {
      2,      // BadValue
      9,      // FailedToParse
      14,     // TypeMismatch
      28,     // PathNotViable: a path through a value that is no object
      40,     // ConflictingUpdateOperators
      52,     // DollarPrefixedFieldName
      56,     // EmptyFieldName
      57,     // DottedFieldName
      10334,  // BSONObjectTooLarge
      17419,  // the document would grow past the limit
      17420,
  };
  for (uint32_t Code : kDocumentCodes) {
    if (AError.code == Code) return true;
  }
  return false;
}

std::runtime_error DashboardError(std::string_view AWhat, const bson_error_t& AError) {
  return std::runtime_error(std::string(AWhat) + ": " + AError.message);
}

std::string ConnectionHint(const bson_error_t& AError, bool ATls) {
  const std::string_view Message = AError.message;
  const auto Says = [&](std::string_view AText) {
    return Message.find(AText) != std::string_view::npos;
  };
  if (Says("certificate verify failed") || (Says("certificate") && Says("TLS"))) {
    return "; the dashboard's certificate is not trusted here: it must be valid today, name the "
           "host of the Uri, and come from the CA of the Uri's tlsCAFile (or one of the system's "
           "trusted CAs)";
  }
  if (Says("TLS handshake failed")) {
    return "; the TLS handshake with the dashboard failed: check that the Uri's port is the "
           "dashboard's TLS port and that the dashboard takes this machine's client certificate, "
           "if it asks for one";
  }
  if (ATls && (Says("Failed to receive") || Says("connection closed"))) {
    return "; the dashboard ended the link during the TLS handshake: check that it takes this "
           "machine's client certificate (tlsCertificateKeyFile), if it asks for one";
  }
  if (ATls && (Says("socket timeout") || Says("Failed to read"))) {
    return "; no TLS answer: check that the Uri's port is the dashboard's TLS port";
  }
  if (!ATls && Says("connection closed")) {
    return "; the dashboard closed the link: if its port takes TLS only, add tls=true to the Uri";
  }
  return {};
}

std::string DocumentJson(const bson_t* ADocument) {
  size_t Length = 0;
  char* Json = bson_as_json(ADocument, &Length);
  if (!Json) return {};
  std::string Result(Json, Length);
  bson_free(Json);
  return Result;
}

}  // namespace veltor::dashboard
