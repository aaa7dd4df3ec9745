// Change tracking: a value enters the current cycle's upload only when it
// differs from the value last uploaded under its key.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace veltor::dashboard {

// Key text to value text; keys compare exactly, letter case included.
using TValueMap = std::map<std::string, std::string>;

class TChangeTracker {
 public:
  // The maps belong to the service module and outlive the tracker.
  TChangeTracker(TValueMap& ACurrentValues, TValueMap& AUploadedValues);

  // Trims AValue and keeps it in the current values unless it equals the
  // value last uploaded under AKey.
  void SaveCurrentValue(const std::string& AKey, std::string_view AValue);

 private:
  TValueMap& FCurrentValues;
  TValueMap& FUploadedValues;
};

}  // namespace veltor::dashboard
