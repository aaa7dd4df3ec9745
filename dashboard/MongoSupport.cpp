#include "MongoSupport.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "DashboardSettings.h"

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
    mongoc_init();
    mongoc_log_set_handler(DiscardDriverLog, nullptr);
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
  std::size_t Start = 0;
  while (Start <= Hosts.size()) {
    auto End = Hosts.find(',', Start);
    if (End == std::string_view::npos) End = Hosts.size();
    const std::string_view Host = Hosts.substr(Start, End - Start);
    Result += Host;
    // "[::1]" is an IPv6 host without a port; "[::1]:5" and "a:5" carry one.
    const auto Bracket = Host.rfind(']');
    const auto Colon = Host.rfind(':');
    const bool HasPort =
        Colon != std::string_view::npos && (Bracket == std::string_view::npos || Colon > Bracket);
    if (!Host.empty() && !HasPort && !Host.ends_with(".sock")) {
      Result += ':' + std::to_string(APort);
    }
    if (End == Hosts.size()) break;
    Result += ',';
    Start = End + 1;
  }
  Result += AUri.substr(HostsEnd);
  return Result;
}

TUri BuildDashboardUri(const std::string& AConfigured,
                       const std::function<std::string()>& AReadPassword) {
  bson_error_t Error;
  const std::string Text = WithDefaultPort(AConfigured, kDefaultDashboardPort);
  TUri Uri(mongoc_uri_new_with_error(Text.c_str(), &Error));
  // The driver's message may quote the string; it holds no password here.
  if (!Uri)
    throw std::runtime_error("The dashboard Uri cannot be read: " + std::string(Error.message));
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
    mongoc_uri_set_password(Uri.get(), AReadPassword().c_str());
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

std::string DocumentJson(const bson_t* ADocument) {
  size_t Length = 0;
  char* Json = bson_as_json(ADocument, &Length);
  if (!Json) return {};
  std::string Result(Json, Length);
  bson_free(Json);
  return Result;
}

}  // namespace veltor::dashboard
