#include "ChangeTracker.h"

#include "platform/Text.h"

namespace veltor::dashboard {

TChangeTracker::TChangeTracker(TValueMap& ACurrentValues, TValueMap& AUploadedValues)
    : FCurrentValues(ACurrentValues), FUploadedValues(AUploadedValues) {}

void TChangeTracker::SaveCurrentValue(const std::string& AKey, std::string_view AValue) {
  std::string Value = Trim(AValue);
  if (auto Uploaded = FUploadedValues.find(AKey);
      Uploaded != FUploadedValues.end() && Uploaded->second == Value) {
    return;
  }
  FCurrentValues[AKey] = std::move(Value);
}

}  // namespace veltor::dashboard
