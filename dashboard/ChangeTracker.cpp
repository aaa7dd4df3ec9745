#include "ChangeTracker.h"

#include <utility>

#include "platform/Credentials.h"
#include "platform/IniFile.h"
#include "platform/LocalTime.h"
#include "platform/Text.h"

namespace veltor::dashboard {

namespace {

constexpr const char* kChecked = "Checked";
constexpr const char* kModified = "Modified";
constexpr const char* kInfoSection = "Info";
constexpr const char* kAction = "action";
constexpr const char* kActionValue = "action_value";

// Writes the fields of ADocument into AMirror: embedded documents as
// sections of their own, every other field except _id into "Info".
void MirrorDocument(const bson_t& ADocument, platform::TIniFile& AMirror) {
  bson_iter_t Field;
  if (!bson_iter_init(&Field, &ADocument)) return;
  while (bson_iter_next(&Field)) {
    const std::string Name = bson_iter_key(&Field);
    if (Name == "_id") continue;
    bson_iter_t Sub;
    if (BSON_ITER_HOLDS_DOCUMENT(&Field) && bson_iter_recurse(&Field, &Sub)) {
      while (bson_iter_next(&Sub)) AMirror.WriteString(Name, bson_iter_key(&Sub), FieldText(Sub));
    } else {
      AMirror.WriteString(kInfoSection, Name, FieldText(Field));
    }
  }
}

}  // namespace

TChangeTracker::TChangeTracker(TValueMap& ACurrentValues, TValueMap& AUploadedValues,
                               ThwMongo& AhwMongo, TStoreAddress AStore)
    : FCurrentValues(ACurrentValues),
      FUploadedValues(AUploadedValues),
      FhwMongo(AhwMongo),
      FStore(AStore) {}

void TChangeTracker::SaveCurrentValue(const std::string& AKey, std::string_view AValue) {
  std::string Value = Trim(AValue);
  if (auto Uploaded = FUploadedValues.find(AKey);
      Uploaded != FUploadedValues.end() && Uploaded->second == Value) {
    return;
  }
  FCurrentValues[AKey] = std::move(Value);
}

void TChangeTracker::ClearActionRequest(const std::string& AAction, const std::string& AValue) {
  FActionRequest.emplace(AAction, AValue);
}

void TChangeTracker::UploadCurrentValues() {
  const auto Request = std::exchange(FActionRequest, std::nullopt);
  bool Changed = false;
  for (const auto& [Key, Value] : FCurrentValues) {
    if (!SameText(Key, kChecked)) Changed = true;
    FhwMongo.MyValueSetGet(FStore.CollectionName, FStore.EnterpriseID, FStore.StoreID, Key, Value);
    FUploadedValues[Key] = Value;
  }
  if (Request) {
    ClearRequestAsRead(*Request);
    Changed = true;
  }
  if (Changed) {
    FhwMongo.MyValueSetGet(FStore.CollectionName, FStore.EnterpriseID, FStore.StoreID, kModified,
                           platform::NowTimestampText());
  }
  SaveValuesToRegistry();
}

// Clears the request that was run, and only that one: a newer request
// stays for the next cycle. The filter matches the stored values as they
// are (a number or a boolean the dashboard posted, not their text), so a
// request of any type is cleared once it has run.
void TChangeTracker::ClearRequestAsRead(const std::pair<std::string, std::string>& ARequest) {
  auto Filter = ThwMongo::StoreFilter(FStore.EnterpriseID, FStore.StoreID);
  TBson Document;
  if (!FhwMongo.FindFirstDocument(FhwMongo.DB_Name(), FStore.CollectionName, Filter.get(),
                                  Document)) {
    return;
  }
  for (const auto& [Name, Text] :
       {std::pair{kAction, ARequest.first}, std::pair{kActionValue, ARequest.second}}) {
    bson_iter_t Field;
    if (!bson_iter_init_find(&Field, Document.get(), Name)) {
      if (!Text.empty()) return;             // gone: nothing of this request to clear
      BSON_APPEND_NULL(Filter.get(), Name);  // matches the missing field
      continue;
    }
    if (FieldText(Field) != Text) return;  // replaced by a newer request
    bson_append_iter(Filter.get(), Name, -1, &Field);
  }
  TLocalBson Update;
  bson_t Fields;
  BSON_APPEND_DOCUMENT_BEGIN(Update.Get(), "$set", &Fields);
  BSON_APPEND_UTF8(&Fields, kAction, "");
  BSON_APPEND_UTF8(&Fields, kActionValue, "");
  bson_append_document_end(Update.Get(), &Fields);
  FhwMongo.UpdateFields(FStore.CollectionName, Filter.get(), Update.Get());
}

std::filesystem::path TChangeTracker::MirrorFilePath() {
  return platform::ApplicationDataFolder() / "Veltor" / "Veltor.ini";
}

void TChangeTracker::SaveValuesToRegistry() {
  if (!qrySaveValues) {
    qrySaveValues = TSaveValuesQuery{FhwMongo.DB_Name(), FhwMongo.Collection_Name(),
                                     FStore.EnterpriseID, FStore.StoreID};
  }
  const auto Path = MirrorFilePath();
  std::filesystem::create_directories(Path.parent_path());
  auto Mirror = platform::TIniFile::Load(Path);
  const auto Filter = ThwMongo::StoreFilter(qrySaveValues->EnterpriseID, qrySaveValues->StoreID);
  TBson Document;
  if (FhwMongo.FindFirstDocument(qrySaveValues->Database, qrySaveValues->Collection, Filter.get(),
                                 Document)) {
    MirrorDocument(*Document, Mirror);
  }
  Mirror.SaveIfModified();
}

}  // namespace veltor::dashboard
