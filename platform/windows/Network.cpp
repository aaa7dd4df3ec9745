// Names, drives and HTTP on Windows: Winsock 1.1 lookups, the network
// provider's drive mappings, and WinHTTP for the one GET.
#include "platform/Network.h"

#include <winsock.h>
// after winsock.h
#include <winhttp.h>
#include <winnetwk.h>

#include <cstring>
#include <iterator>

#include "WinText.h"

namespace veltor::platform {

namespace {

class TWindowsNetwork final : public INetwork {
 public:
  ~TWindowsNetwork() override {
    // Balances the one successful WSAStartup; after a failed start there is nothing to undo.
    if (FStarted) ::WSACleanup();
  }

  // May be called any number of times. A failure leaves FStarted false, so the next call tries
  // again.
  bool StartSockets() override {
    if (FStarted) return true;
    WSADATA Data{};
    FStarted = ::WSAStartup(MAKEWORD(1, 1), &Data) == 0;
    return FStarted;
  }

  std::string LocalHostName() override {
    // The result is not needed: without Winsock gethostname fails too, and the name comes back
    // empty.
    StartSockets();
    char Name[260] = {};
    // One byte is held back so that the zeroed buffer still ends the name.
    if (::gethostname(Name, sizeof Name - 1) != 0) return {};
    return Name;
  }

  std::vector<std::string> IPv4Addresses(std::string_view AHost) override {
    StartSockets();
    const std::string Host(AHost);
    const hostent* Entry = ::gethostbyname(Host.c_str());
    // The copy below takes four bytes per address, which holds only for AF_INET.
    if (!Entry || Entry->h_addrtype != AF_INET) return {};
    std::vector<std::string> Addresses;
    for (char** Address = Entry->h_addr_list; Address && *Address; ++Address) {
      in_addr Value{};
      std::memcpy(&Value, *Address, sizeof Value);
      // inet_ntoa returns a buffer that its next call overwrites, so the text is copied at once.
      const std::string Text = ::inet_ntoa(Value);
      bool Seen = false;
      // Repeats are dropped and the first order kept: A, B, A gives A, B.
      for (const auto& Known : Addresses) Seen = Seen || Known == Text;
      if (!Seen) Addresses.push_back(Text);
    }
    return Addresses;
  }

  TRemoteName RemoteNameOf(std::string_view ALocalName) override {
    wchar_t Remote[1024] = {};
    // Counted in characters, not bytes.
    DWORD Length = static_cast<DWORD>(std::size(Remote));
    const DWORD Result = ::WNetGetConnectionW(Wide(ALocalName).c_str(), Remote, &Length);
    // A remembered drive that is not connected (1201) still names its share.
    const bool Named = Result == NO_ERROR || Result == ERROR_CONNECTION_UNAVAIL;
    // The code is returned in either case, so a caller can tell a remembered drive from a
    // connected one. Other failures leave the name empty.
    return {Result, Named ? Narrow(Remote) : std::string()};
  }

  bool IsRemoteDrive(std::string_view ARoot) override {
    return ::GetDriveTypeW(Wide(ARoot).c_str()) == DRIVE_REMOTE;
  }

 private:
  bool FStarted = false;
};

// Closes its handle on every early return in Get. The three there are destroyed in reverse order:
// request, connection, session.
struct TInternetHandle {
  HINTERNET Handle;
  explicit TInternetHandle(HINTERNET AHandle) : Handle(AHandle) {}
  ~TInternetHandle() {
    if (Handle) ::WinHttpCloseHandle(Handle);
  }
  TInternetHandle(const TInternetHandle&) = delete;
  TInternetHandle& operator=(const TInternetHandle&) = delete;
};

class TWinHttpClient final : public IHttpClient {
 public:
  // Blocks until the answer is complete. A failed step, a status outside 2xx or too long a body
  // all return the same empty THttpAnswer, with no reason given.
  THttpAnswer Get(const std::string& AUrl, std::chrono::milliseconds ATimeout,
                  std::size_t AMaxBody) override {
    std::wstring Url = Wide(AUrl);
    URL_COMPONENTS Parts{};
    Parts.dwStructSize = sizeof Parts;
    wchar_t Host[256] = {};
    wchar_t Path[2048] = {};
    // Supplying buffers makes WinHttpCrackUrl copy out terminated strings, which WinHttpConnect
    // and WinHttpOpenRequest need. A host or path that doesn't fit makes it fail.
    Parts.lpszHostName = Host;
    Parts.dwHostNameLength = static_cast<DWORD>(std::size(Host));
    Parts.lpszUrlPath = Path;
    Parts.dwUrlPathLength = static_cast<DWORD>(std::size(Path));
    if (!::WinHttpCrackUrl(Url.c_str(), 0, 0, &Parts)) return {};
    if (Parts.nScheme != INTERNET_SCHEME_HTTP && Parts.nScheme != INTERNET_SCHEME_HTTPS) return {};

    TInternetHandle Session(::WinHttpOpen(L"VeltorSvc", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!Session.Handle) return {};
    // With 3000, lookup, connect and send each get 3000 ms and receiving gets 6000.
    const int Milliseconds = static_cast<int>(ATimeout.count());
    // Name lookup and connect within the bound; the answer within it again.
    ::WinHttpSetTimeouts(Session.Handle, Milliseconds, Milliseconds, Milliseconds,
                         2 * Milliseconds);
    TInternetHandle Connection(::WinHttpConnect(Session.Handle, Host, Parts.nPort, 0));
    if (!Connection.Handle) return {};
    // TLS is used only when this flag is set; the port alone does not choose it.
    TInternetHandle Request(::WinHttpOpenRequest(
        Connection.Handle, L"GET", Path, nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        Parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!Request.Handle) return {};
    if (!::WinHttpSendRequest(Request.Handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(Request.Handle, nullptr)) {
      return {};
    }
    DWORD Status = 0;
    DWORD Size = sizeof Status;
    // The number flag has the status written as a DWORD instead of text.
    if (!::WinHttpQueryHeaders(
            Request.Handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
            WINHTTP_HEADER_NAME_BY_INDEX, &Status, &Size, WINHTTP_NO_HEADER_INDEX) ||
        Status < 200 || Status >= 300) {
      return {};
    }
    std::string Body;
    for (;;) {
      char Buffer[4096];
      DWORD Count = 0;
      if (!::WinHttpReadData(Request.Handle, Buffer, sizeof Buffer, &Count)) return {};
      // A successful read of zero bytes marks the end of the body.
      if (Count == 0) break;
      // Tested before appending, so Body never exceeds the limit. With a limit of 5000, 4096 and
      // then 904 bytes pass, but 905 are refused and the part already read is dropped.
      if (Body.size() + Count > AMaxBody) return {};  // too long
      Body.append(Buffer, Count);
    }
    return {true, std::move(Body)};
  }
};

}  // namespace

std::unique_ptr<INetwork> CreateNetwork() {
  // Winsock is not started here; the first lookup does that.
  return std::make_unique<TWindowsNetwork>();
}

std::unique_ptr<IHttpClient> CreateHttpClient() {
  return std::make_unique<TWinHttpClient>();
}

}  // namespace veltor::platform
