// Change tracking, upload and the local mirror. A value enters the current
// cycle's upload only when it differs from the value last uploaded under its
// key; the upload writes each one into the store's dashboard document, stamps
// "Modified" when anything beyond the "Checked" heartbeat went out, and then
// mirrors the whole document into "Veltor.ini" in the per-user data folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hwMongo.h"

namespace veltor::dashboard {

// Key text to value text; keys compare exactly, letter case included.
using TValueMap = std::map<std::string, std::string>;

// The store's place on the dashboard: fields of the service module, read
// when they are used.
struct TStoreAddress {
  const std::string& CollectionName;
  const std::string& EnterpriseID;
  const std::string& StoreID;
};

class TChangeTracker {
 public:
  // The maps and the address belong to the service module and outlive the tracker.
  TChangeTracker(TValueMap& ACurrentValues, TValueMap& AUploadedValues, ThwMongo& AhwMongo,
                 TStoreAddress AStore);

  // Trims AValue and keeps it in the current values unless it equals the
  // value last uploaded under AKey.
  void SaveCurrentValue(const std::string& AKey, std::string_view AValue);

  // Empties the request fields "action" and "action_value" with the next
  // upload, after the outcome fields, unless the dashboard has posted
  // another request since they were read as AAction and AValue.
  void ClearActionRequest(const std::string& AAction, const std::string& AValue);

  // Writes every current value, then the request clear, then "Modified",
  // then the mirror. A failure stops the upload where it happens; the keys
  // written before it stay recorded.
  void UploadCurrentValues();

  // Reads the store's document back and writes it into the mirror file.
  void SaveValuesToRegistry();
  void ClearRequestAsRead(const std::pair<std::string, std::string>& ARequest);

  static std::filesystem::path MirrorFilePath();

 private:
  TValueMap& FCurrentValues;
  TValueMap& FUploadedValues;
  ThwMongo& FhwMongo;
  TStoreAddress FStore;

  // The mirror's query, bound on its first use for the life of the process.
  struct TSaveValuesQuery {
    std::string Database;
    std::string Collection;
    std::string EnterpriseID;
    std::string StoreID;
  };
  std::optional<TSaveValuesQuery> qrySaveValues;
  std::optional<std::pair<std::string, std::string>> FActionRequest;
};

}  // namespace veltor::dashboard
