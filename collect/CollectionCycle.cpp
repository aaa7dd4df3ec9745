#include "CollectionCycle.h"

#include "platform/EventLoop.h"
#include "platform/LocalTime.h"

namespace veltor::collect {

namespace {
constexpr const char* kErrorPrefix = "Error: ";
constexpr const char* kUploadErrorPrefix = "Upload Error: ";
}  // namespace

TCollectionCycle::TCollectionCycle(dashboard::ThwMongo& AhwMongo,
                                   dashboard::TChangeTracker& AChanges,
                                   actions::TPendingActions& AActions,
                                   platform::IEventLog& AEventLog, TCycleSettings ASettings)
    : FhwMongo(AhwMongo),
      FChanges(AChanges),
      FActions(AActions),
      FEventLog(AEventLog),
      FSettings(ASettings) {}

void TCollectionCycle::SaveCurrentValue(const std::string& AKey, const std::string& AValue) {
  FChanges.SaveCurrentValue(AKey, AValue);
}

void TCollectionCycle::PushValuesToDashboard() {
  std::string ErrorText;
  try {
    FhwMongo.DoConnect(kDashboardDatabase, FSettings.CollectionName);
    FActions.CheckForPendingActions();
    SaveCurrentValue("veltor_ver", kServiceVersion);
    SaveCurrentValue("Checked", platform::NowTimestampText());
    // The value queries and probes come with the store database client.
  } catch (...) {
    ErrorText = kErrorPrefix + platform::DescribeFailure(std::current_exception());
    FEventLog.Write(platform::TEventType::Error, 0, 1, ErrorText);
  }
  if (!ErrorText.empty()) SaveCurrentValue("error", platform::NowTimestampText() + ": " + ErrorText);
  try {
    FChanges.UploadCurrentValues();
  } catch (...) {
    FEventLog.Write(platform::TEventType::Error, 0, 1,
                    kUploadErrorPrefix + platform::DescribeFailure(std::current_exception()));
  }
  FhwMongo.DoClose();
}

}  // namespace veltor::collect
