// The Windows event log: ReportEvent under a registered source name.
#include "platform/EventLog.h"

#include "WinText.h"

namespace veltor::platform {

namespace {

class TWindowsEventLog final : public IEventLog {
 public:
  // A failed registration leaves FHandle null instead of throwing, so the object can still be
  // used.
  explicit TWindowsEventLog(std::string ASource)
      : FHandle(::RegisterEventSourceW(nullptr, Wide(ASource).c_str())) {}
  ~TWindowsEventLog() override {
    if (FHandle) ::DeregisterEventSource(FHandle);
  }
  TWindowsEventLog(const TWindowsEventLog&) = delete;
  TWindowsEventLog& operator=(const TWindowsEventLog&) = delete;

  void Write(TEventType AType, std::uint16_t ACategory, std::uint32_t AEventId,
             std::string_view AText) override {
    // With no source the entry is dropped silently and the caller carries on.
    if (!FHandle) return;
    // Anything that is neither Error nor Warning is logged as information.
    const WORD Type = AType == TEventType::Error     ? EVENTLOG_ERROR_TYPE
                      : AType == TEventType::Warning ? EVENTLOG_WARNING_TYPE
                                                     : EVENTLOG_INFORMATION_TYPE;
    const std::wstring Text = Wide(AText);
    // ReportEvent takes an array of strings; its count of 1 must match this one. The array holds a
    // bare pointer, so Text has to live until the call returns.
    const wchar_t* Strings[] = {Text.c_str()};
    ::ReportEventW(FHandle, Type, ACategory, AEventId, nullptr, 1, 0, Strings, nullptr);
  }

 private:
  HANDLE FHandle;
};

}  // namespace

std::unique_ptr<IEventLog> OpenEventLogSource(std::string ASource) {
  return std::make_unique<TWindowsEventLog>(std::move(ASource));
}

}  // namespace veltor::platform
