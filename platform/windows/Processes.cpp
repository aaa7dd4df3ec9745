// The process list on Windows: a Toolhelp snapshot, and WMI (root\CIMV2,
// Win32_Process) for the query of a process's executable path.
#include "platform/Processes.h"

#include <windows.h>
// after windows.h
#include <tlhelp32.h>
#include <wbemidl.h>

#include <mutex>
#include <stdexcept>

#include "WinFiles.h"
#include "WinText.h"

namespace veltor::platform {

namespace {

// A COM interface pointer, released on every path out.
template <typename T>
class TComPtr {
 public:
  TComPtr() = default;
  ~TComPtr() {
    if (FPointer) FPointer->Release();
  }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  T** Out() { return &FPointer; }
  T* operator->() const { return FPointer; }
  T* Get() const { return FPointer; }

 private:
  T* FPointer = nullptr;
};

class TBstr {
 public:
  explicit TBstr(const std::wstring& AText) : FText(::SysAllocString(AText.c_str())) {}
  ~TBstr() { ::SysFreeString(FText); }
  TBstr(const TBstr&) = delete;
  TBstr& operator=(const TBstr&) = delete;
  BSTR Get() const { return FText; }

 private:
  BSTR FText;
};

void Check(HRESULT AResult, const char* AWhat) {
  if (FAILED(AResult)) {
    throw std::runtime_error(std::string(AWhat) +
                             " failed: " + SystemErrorText(static_cast<DWORD>(AResult)));
  }
}

// The executable's full path, when the process lets us ask.
std::string ImagePath(DWORD AProcessId) {
  const THandle Process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, AProcessId));
  if (!Process.Valid()) return {};
  wchar_t Path[MAX_PATH * 2] = {};
  DWORD Length = MAX_PATH * 2;
  std::string Result;
  if (::QueryFullProcessImageNameW(Process.Get(), 0, Path, &Length)) {
    Result = Narrow({Path, Length});
  }
  return Result;
}

class TToolhelpProcesses final : public IProcesses {
 public:
  std::vector<TProcessEntry> Snapshot() override {
    std::vector<TProcessEntry> Result;
    const THandle Snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!Snapshot.Valid()) return Result;
    PROCESSENTRY32W Entry{};
    Entry.dwSize = sizeof Entry;
    for (BOOL More = ::Process32FirstW(Snapshot.Get(), &Entry); More;
         More = ::Process32NextW(Snapshot.Get(), &Entry)) {
      TProcessEntry Process;
      Process.Names.push_back({Narrow(Entry.szExeFile), ImagePath(Entry.th32ProcessID)});
      Result.push_back(std::move(Process));
    }
    return Result;
  }

  // Asked of WMI: the name is one of the service's own program names, put
  // in the query's quotes as a literal.
  TQueryResult ExecutablePath(const std::string& AExeName) override {
    if (AExeName.find_first_of("\"\\") != std::string::npos) {
      throw std::invalid_argument("Not a program name: " + AExeName);
    }
    const std::string AQuery =
        "Select ExecutablePath From Win32_Process Where Name=\"" + AExeName + "\"";
    const HRESULT Init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    struct TUninit {
      bool Owned;
      ~TUninit() {
        if (Owned) ::CoUninitialize();
      }
    } Uninit{SUCCEEDED(Init)};
    // The process-wide security is set once; when another part of the
    // process set it first, that is fine too.
    static std::once_flag SecuritySet;
    std::call_once(SecuritySet, [] {
      ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                             RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    });

    TComPtr<IWbemLocator> Locator;
    Check(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(Locator.Out())),
          "Creating the WMI locator");
    TComPtr<IWbemServices> Services;
    TBstr Namespace(L"root\\CIMV2");
    Check(Locator->ConnectServer(Namespace.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                 Services.Out()),
          "Connecting to root\\CIMV2");
    ::CoSetProxyBlanket(Services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                        RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    TComPtr<IEnumWbemClassObject> Objects;
    TBstr Language(L"WQL");
    TBstr Query(Wide(AQuery));
    Check(Services->ExecQuery(Language.Get(), Query.Get(),
                              WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                              Objects.Out()),
          "The process query");
    TComPtr<IWbemClassObject> First;
    ULONG Returned = 0;
    // A bounded wait: a stuck WMI service must not hold the cycle.
    const HRESULT Next = Objects->Next(30000, 1, First.Out(), &Returned);
    if (Next == WBEM_S_TIMEDOUT) throw std::runtime_error("The process query did not answer");
    Check(Next, "Reading the process query");
    if (Returned == 0) return {TQueryResult::TKind::EmptySet, std::nullopt};
    TQueryResult Result{TQueryResult::TKind::Object, std::nullopt};
    VARIANT Value;
    ::VariantInit(&Value);
    if (SUCCEEDED(First->Get(L"ExecutablePath", 0, &Value, nullptr, nullptr)) &&
        Value.vt == VT_BSTR && Value.bstrVal) {
      Result.Value = Narrow(Value.bstrVal);
    }
    ::VariantClear(&Value);
    return Result;
  }
};

}  // namespace

std::unique_ptr<IProcesses> CreateProcesses() {
  return std::make_unique<TToolhelpProcesses>();
}

// LocalSystem, the service's account, has what the probes read.
std::string_view ProcessProbeNote() {
  return {};
}

}  // namespace veltor::platform
