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
    const auto At = AUri.find('@', kScheme.size());
    const auto PathStart = AUri.find_first_of("/?", kScheme.size());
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
  return {[AFolder] { return platform::ReadCredential(AFolder, kDashboardPasswordFile); },
          [AFolder](std::string_view AName) {
            return platform::CheckedCredentialFile(AFolder, AName);
          }};
}

namespace {

// The configured string as the driver reads it, with the default port.
// The driver's message may quote the string: its secrets are taken out.
TUri ParseDashboardUri(const std::string& AConfigured) {
  bson_error_t Error;
  const std::string Text = WithDefaultPort(AConfigured, kDefaultDashboardPort);
  TUri Uri(mongoc_uri_new_with_error(Text.c_str(), &Error));
  if (!Uri) {
    throw std::runtime_error("The dashboard Uri cannot be read: " +
                             WithoutUriSecrets(Error.message, AConfigured));
  }
  return Uri;
}

}  // namespace

TUri BuildDashboardUri(const std::string& AConfigured, const TDashboardCredentials& ACredentials) {
  TUri Uri = ParseDashboardUri(AConfigured);
  if (mongoc_uri_get_password(Uri.get())) {
    throw std::runtime_error(
        "The dashboard Uri must not hold a password; put it into the credential file "
        "\"dashboard-password\" instead");
  }
  if (mongoc_uri_get_username(Uri.get())) {
    if (!mongoc_uri_get_database(Uri.get()) &&
        !mongoc_uri_has_option(Uri.get(), MONGOC_URI_AUTHSOURCE)) {
      mongoc_uri_set_auth_source(Uri.get(), kDefaultAuthenticationDatabase);
    }
    mongoc_uri_set_password(Uri.get(), ACredentials.ReadPassword().c_str());
  }
  // The client certificate and its key are a credential: named, not
  // pointed at, so that they come only from the checked folder.
  if (const char* KeyFile =
          mongoc_uri_get_option_as_utf8(Uri.get(), MONGOC_URI_TLSCERTIFICATEKEYFILE, nullptr)) {
    const std::string Name = KeyFile;
    if (Name.empty() || Name == "." || Name == ".." ||
        Name.find_first_of("/\\:") != std::string::npos) {
      throw std::runtime_error(
          "The dashboard Uri's tlsCertificateKeyFile must name a file of the credentials folder, "
          "not a path: " +
          Name);
    }
    const std::string Path = ACredentials.CheckedFile(Name).string();
    mongoc_uri_set_option_as_utf8(Uri.get(), MONGOC_URI_TLSCERTIFICATEKEYFILE, Path.c_str());
  }
  auto DefaultTimeout = [&](const char* AOption, int AMilliseconds) {
    if (!mongoc_uri_has_option(Uri.get(), AOption)) {
      mongoc_uri_set_option_as_int32(Uri.get(), AOption, AMilliseconds);
    }
  };
  DefaultTimeout(MONGOC_URI_CONNECTTIMEOUTMS, kConnectTimeoutMs);
  DefaultTimeout(MONGOC_URI_SERVERSELECTIONTIMEOUTMS, kServerSelectionTimeoutMs);
  DefaultTimeout(MONGOC_URI_SOCKETTIMEOUTMS, kSocketTimeoutMs);
  return Uri;
}

namespace {

constexpr std::string_view kMasked = "*****";

// The options whose value can be a secret, in lower case (the driver
// takes option names in any case; the "ssl" names are older spellings).
bool IsSecretOption(std::string_view AName) {
  for (std::string_view Secret :
       {"tlsCertificateKeyFilePassword", "sslClientCertificateKeyPassword", "sslPEMKeyPassword",
        "authMechanismProperties"}) {
    if (SameText(AName, Secret)) return true;
  }
  return false;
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

// The pieces of a connection string as written: "scheme://", the user
// information before '@' (without it), the hosts, and what follows them
// ("/db?options").
struct TUriPieces {
  std::string_view Scheme;
  std::string_view UserInfo;
  bool HasUserInfo = false;
  std::string_view Hosts;
  std::string_view Path;     // "/db", or empty
  std::string_view Options;  // after '?', or empty
};

TUriPieces SplitUri(std::string_view AUri) {
  TUriPieces Pieces;
  const auto SchemeEnd = AUri.find("://");
  const std::size_t Start = SchemeEnd == std::string_view::npos ? 0 : SchemeEnd + 3;
  Pieces.Scheme = AUri.substr(0, Start);
  const std::size_t AuthorityEnd = std::min(AUri.find_first_of("/?", Start), AUri.size());
  const std::string_view Authority = AUri.substr(Start, AuthorityEnd - Start);
  const auto At = Authority.rfind('@');
  if (At != std::string_view::npos) {
    Pieces.HasUserInfo = true;
    Pieces.UserInfo = Authority.substr(0, At);
    Pieces.Hosts = Authority.substr(At + 1);
  } else {
    Pieces.Hosts = Authority;
  }
  const std::string_view Rest = AUri.substr(AuthorityEnd);
  const auto Question = std::min(Rest.find('?'), Rest.size());
  Pieces.Path = Rest.substr(0, Question);
  if (Question < Rest.size()) Pieces.Options = Rest.substr(Question + 1);
  return Pieces;
}

// Calls AVisit(name, value) for each "name=value" of AOptions ('&' or ';'
// between them, as the driver takes them), and AVisit(text, {}) for a
// piece without '='.
template <typename TVisit>
void ForEachOption(std::string_view AOptions, TVisit AVisit) {
  while (!AOptions.empty()) {
    const auto End = std::min(AOptions.find_first_of("&;"), AOptions.size());
    const std::string_view Option = AOptions.substr(0, End);
    const auto Equals = Option.find('=');
    if (Equals == std::string_view::npos) {
      AVisit(Option, std::optional<std::string_view>());
    } else {
      AVisit(Option.substr(0, Equals), std::optional(Option.substr(Equals + 1)));
    }
    if (End == AOptions.size()) break;
    AOptions.remove_prefix(End + 1);
  }
}

}  // namespace

std::string ShownUri(std::string_view AUri) {
  const TUriPieces Pieces = SplitUri(AUri);
  std::string Shown(Pieces.Scheme);
  if (Pieces.HasUserInfo) {
    const auto Colon = Pieces.UserInfo.find(':');
    Shown += Pieces.UserInfo.substr(0, Colon);
    if (Colon != std::string_view::npos) Shown += ":" + std::string(kMasked);
    Shown += '@';
  }
  Shown += Pieces.Hosts;
  Shown += Pieces.Path;
  if (Pieces.Options.empty() && !AUri.ends_with('?')) return Shown;
  Shown += '?';
  bool First = true;
  ForEachOption(Pieces.Options,
                [&](std::string_view AName, std::optional<std::string_view> AValue) {
                  Shown += First ? "" : "&";
                  First = false;
                  Shown += AName;
                  if (AValue) Shown += "=" + std::string(IsSecretOption(AName) ? kMasked : *AValue);
                });
  return Shown;
}

std::string WithoutUriSecrets(std::string AText, std::string_view AUri) {
  const TUriPieces Pieces = SplitUri(AUri);
  std::vector<std::string> Secrets;
  const auto Add = [&](std::string_view ASecret) {
    if (ASecret.empty()) return;
    Secrets.emplace_back(ASecret);
    Secrets.push_back(PercentDecoded(ASecret));
  };
  if (const auto Colon = Pieces.UserInfo.find(':'); Colon != std::string_view::npos) {
    Add(Pieces.UserInfo.substr(Colon + 1));
  }
  ForEachOption(Pieces.Options,
                [&](std::string_view AName, std::optional<std::string_view> AValue) {
                  if (!AValue || !IsSecretOption(AName)) return;
                  Add(*AValue);
                  // authMechanismProperties: "NAME:value,NAME:value", quoted piece by piece.
                  const std::string Decoded = PercentDecoded(*AValue);
                  for (const std::string_view Piece : SplitText(Decoded, ',')) {
                    if (const auto Colon = Piece.find(':'); Colon != std::string_view::npos) {
                      Add(Piece.substr(Colon + 1));
                    }
                  }
                });
  // The longest first, so that no part of a secret stays behind.
  std::sort(Secrets.begin(), Secrets.end(),
            [](const std::string& A, const std::string& B) { return A.size() > B.size(); });
  for (const std::string& Secret : Secrets) {
    for (auto At = AText.find(Secret); At != std::string::npos;
         At = AText.find(Secret, At + kMasked.size())) {
      AText.replace(At, Secret.size(), kMasked);
    }
  }
  return AText;
}

TLinkProtection LinkProtection(const std::string& AConfigured) {
  const TUri Uri = ParseDashboardUri(AConfigured);
  TLinkProtection Link;
  if (const char* Srv = mongoc_uri_get_srv_hostname(Uri.get())) {
    Link.Hosts = Srv;
  } else {
    Link.LoopbackOnly = true;
    for (const mongoc_host_list_t* Host = mongoc_uri_get_hosts(Uri.get()); Host;
         Host = Host->next) {
      const std::string_view Name = Host->host;
      Link.Hosts += (Link.Hosts.empty() ? "" : ",") + std::string(Host->host_and_port);
      const bool Loopback = Name == "localhost" || Name.starts_with("127.") || Name == "::1" ||
                            Name.ends_with(".sock");
      Link.LoopbackOnly = Link.LoopbackOnly && Loopback;
    }
  }
  if (const char* CaFile = mongoc_uri_get_option_as_utf8(Uri.get(), MONGOC_URI_TLSCAFILE, nullptr))
    Link.CaFile = CaFile;
  if (!mongoc_uri_get_tls(Uri.get())) return Link;
  for (const auto& [Option, Name] :
       {std::pair{MONGOC_URI_TLSINSECURE, "tlsInsecure"},
        std::pair{MONGOC_URI_TLSALLOWINVALIDCERTIFICATES, "tlsAllowInvalidCertificates"},
        std::pair{MONGOC_URI_TLSALLOWINVALIDHOSTNAMES, "tlsAllowInvalidHostnames"}}) {
    if (mongoc_uri_get_option_as_bool(Uri.get(), Option, false)) {
      Link.Unverifying += (Link.Unverifying.empty() ? "" : ", ") + std::string(Name);
    }
  }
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
