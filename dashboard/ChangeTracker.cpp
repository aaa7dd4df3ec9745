#include "ChangeTracker.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/LocalTime.h"
#include "platform/Text.h"

namespace veltor::dashboard {

namespace {

constexpr const char* kModified = "Modified";
constexpr const char* kInfoSection = "Info";
// The longest value the mirror keeps, and the one it falls back to when a
// document of many long values would not fit the reader's bound otherwise.
constexpr std::size_t kMirrorValueBytes = 1024 * 1024;
// The mirror is read by the store's other programs, as a text of the
// machine's code page.
constexpr platform::TTextEncoding kMirrorEncoding = platform::TTextEncoding::SystemCodePage;
constexpr std::size_t kShortMirrorValueBytes = 4 * 1024;

// The text of the field at the dotted path APath of ADocument; none when
// the document or the field is missing.
std::optional<std::string> FieldAt(const bson_t* ADocument, const std::string& APath) {
  bson_iter_t Root;
  bson_iter_t Field;
  if (!ADocument || !bson_iter_init(&Root, ADocument)) return std::nullopt;
  if (!bson_iter_find_descendant(&Root, APath.c_str(), &Field)) return std::nullopt;
  return FieldText(Field);
}

// AText cut to at most ABytes at a character's start, and marked so.
std::string CutText(std::string AText, std::size_t ABytes) {
  if (AText.size() <= ABytes) return AText;
  const std::string Mark = " [cut: " + std::to_string(AText.size()) + " bytes in all]";
  return std::string(Utf8Prefix(AText, ABytes - Mark.size())) + Mark;
}

// Writes the fields of ADocument into AMirror, each value cut to
// AValueBytes: embedded documents as
// sections of their own, every other field except _id into "Info".
// A field whose name an INI file cannot hold is left out and reported to
// ARefused.
void MirrorDocument(const bson_t& ADocument, platform::TIniFile& AMirror, std::size_t AValueBytes,
                    const std::function<void(const std::string&, const std::string&)>& ARefused) {
  auto Write = [&](const std::string& ASection, const std::string& AKey,
                   const std::string& AValue) {
    try {
      AMirror.WriteString(ASection, AKey, CutText(AValue, AValueBytes));
    } catch (const std::invalid_argument& E) {
      ARefused(AKey, E.what());
    }
  };
  bson_iter_t Field;
  if (!bson_iter_init(&Field, &ADocument)) return;
  while (bson_iter_next(&Field)) {
    const std::string Name = bson_iter_key(&Field);
    if (Name == "_id") continue;
    bson_iter_t Sub;
    if (BSON_ITER_HOLDS_DOCUMENT(&Field) && bson_iter_recurse(&Field, &Sub)) {
      while (bson_iter_next(&Sub)) Write(Name, bson_iter_key(&Sub), FieldText(Sub));
    } else {
      Write(kInfoSection, Name, FieldText(Field));
    }
  }
}

// The heartbeat changes every cycle; it alone does not make "Modified".
bool IsHeartbeat(const std::string& AKey) {
  return SameText(AKey, kCheckedField) || SameText(AKey, kCheckedUtcField);
}

}  // namespace

std::string StorableText(std::string AValue, std::size_t AMaxBytes) {
  AValue = ValidUtf8(AValue);
  for (auto At = AValue.find('\0'); At != std::string::npos; At = AValue.find('\0', At)) {
    AValue.replace(At, 1, "\xEF\xBF\xBD");
  }
  return CutText(std::move(AValue), std::min(AMaxBytes, TChangeTracker::kMaxValueBytes));
}

TChangeTracker::TChangeTracker(TValueMap& ACurrentValues, TValueMap& AUploadedValues,
                               ThwMongo& AhwMongo, TStoreAddress AStore,
                               platform::IEventLog& AEventLog)
    : FCurrentValues(ACurrentValues),
      FUploadedValues(AUploadedValues),
      FhwMongo(AhwMongo),
      FStore(AStore),
      FEventLog(AEventLog) {}

void TChangeTracker::ReadStoreDocument() {
  ForgetStoreDocument();
  const auto Filter = ThwMongo::StoreFilter(FStore.EnterpriseID, FStore.StoreID);
  TBson Document;
  if (FhwMongo.FindFirstDocument(FhwMongo.DB_Name(), FStore.CollectionName, Filter.get(),
                                 Document)) {
    FAsRead = std::move(Document);
  }
  FHaveRead = true;
}

void TChangeTracker::SaveCurrentValue(const std::string& AKey, std::string_view AValue) {
  std::string Value = StorableText(Trim(AValue));
  if (FHaveRead) {
    if (auto Stored = FieldAt(FAsRead.get(), AKey); Stored && *Stored == Value) return;
  } else if (auto Uploaded = FUploadedValues.find(AKey);
             Uploaded != FUploadedValues.end() && Uploaded->second == Value) {
    return;
  }
  FCurrentValues[AKey] = std::move(Value);
}

bool TChangeTracker::ClaimActionRequest(const std::string& ARun) {
  if (!FHaveRead || !FAsRead) return false;
  auto Filter = RequestAsRead();
  TLocalBson Update;
  bson_t Fields;
  BSON_APPEND_DOCUMENT_BEGIN(Update.Get(), "$set", &Fields);
  BSON_APPEND_UTF8(&Fields, kActionClaim, ARun.c_str());
  bson_append_document_end(Update.Get(), &Fields);
  if (!FhwMongo.UpdateFields(FStore.CollectionName, Filter.get(), Update.Get())) return false;
  FClaim = ARun;
  return true;
}

bool TChangeTracker::AnswerRequestAsRead(const std::string& AAction, const std::string& AResult,
                                         const std::string& ATimestamp) {
  if (!FHaveRead || !FAsRead || !FClaim.empty()) return false;
  auto Filter = RequestAsRead();
  TLocalBson Update;
  bson_t Fields;
  BSON_APPEND_DOCUMENT_BEGIN(Update.Get(), "$set", &Fields);
  for (const auto& [Name, Value] :
       {std::pair{kLastActionField, Trim(AAction)},
        std::pair{kLastActionTimestampField, ATimestamp},
        std::pair{kLastActionResultField, AResult}, std::pair{kActionField, std::string()},
        std::pair{kActionValueField, std::string()}, std::pair{kActionClaim, std::string()}}) {
    BSON_APPEND_UTF8(&Fields, Name, Value.c_str());
  }
  bson_append_document_end(Update.Get(), &Fields);
  return FhwMongo.UpdateFields(FStore.CollectionName, Filter.get(), Update.Get());
}

void TChangeTracker::ClearLeftoverClaim() {
  if (!FHaveRead || !FAsRead || !FClaim.empty()) return;
  auto Filter = RequestAsRead();
  TLocalBson Update;
  bson_t Fields;
  BSON_APPEND_DOCUMENT_BEGIN(Update.Get(), "$set", &Fields);
  BSON_APPEND_UTF8(&Fields, kActionClaim, "");
  bson_append_document_end(Update.Get(), &Fields);
  FhwMongo.UpdateFields(FStore.CollectionName, Filter.get(), Update.Get());
}

std::size_t TChangeTracker::RoomFor(const char* AField) const {
  if (!FHaveRead || !FAsRead) return kMaxValueBytes;
  std::size_t Others = FAsRead.get()->len;
  bson_iter_t Field;
  if (bson_iter_init_find(&Field, FAsRead.get(), AField)) {
    uint32_t Length = 0;
    if (BSON_ITER_HOLDS_UTF8(&Field)) bson_iter_utf8(&Field, &Length);
    Others -= std::min<std::size_t>(Others, Length);
  }
  const std::size_t Used = Others + kDocumentReserveBytes;
  const std::size_t Room = Used >= kMaxDocumentBytes ? 0 : kMaxDocumentBytes - Used;
  // A cut value still says that it was cut, and how long it was.
  return std::max<std::size_t>(std::min(Room, kMaxValueBytes), 1024);
}

void TChangeTracker::ClearActionRequest(std::function<void()> AOnCleared) {
  FClearRequest = std::move(AOnCleared);
}

// Why AKey cannot go into the update with the other values; empty when it can.
std::string TChangeTracker::Unstorable(const std::string& AKey) const {
  if (!IsStorableFieldPath(AKey)) {
    return "a field name must be text without NUL, and no part of it may be empty or begin with "
           "'$'";
  }
  // "Age" and "Age.Verify" in one update: the shorter one wins.
  for (auto Dot = AKey.find('.'); Dot != std::string::npos; Dot = AKey.find('.', Dot + 1)) {
    const std::string Prefix = AKey.substr(0, Dot);
    if (FCurrentValues.count(Prefix))
      return "it would turn the value \"" + Prefix + "\" into an object";
  }
  return {};
}

// A value the dashboard refused under AKey is held back while it stays the
// same: for an hour, or until the document as read no longer holds what
// stood in its way (a text where the key needs an object).
bool TChangeTracker::HeldBack(const std::string& AKey, const std::string& AValue) const {
  const auto Refused = FRefused.find(AKey);
  if (Refused == FRefused.end() || Refused->second.Value != AValue) return false;
  if (FNow() - Refused->second.When >= kRetryRefusedAfter) return false;
  return !Refused->second.Blocked || BlockedByDocument(AKey);
}

// Whether the document as read holds a value that is no object on the way
// to the dotted key AKey (true, too, when there is no read to tell).
bool TChangeTracker::BlockedByDocument(const std::string& AKey) const {
  if (!FHaveRead) return true;
  for (auto Dot = AKey.find('.'); Dot != std::string::npos; Dot = AKey.find('.', Dot + 1)) {
    bson_iter_t Root;
    bson_iter_t Field;
    if (FAsRead && bson_iter_init(&Root, FAsRead.get()) &&
        bson_iter_find_descendant(&Root, AKey.substr(0, Dot).c_str(), &Field) &&
        !BSON_ITER_HOLDS_DOCUMENT(&Field)) {
      return true;
    }
  }
  return false;
}

void TChangeTracker::LogRefused(const std::string& AKey, const std::string& AValue,
                                const std::string& AReason) {
  const bool New = !FRefused.count(AKey);
  FRefused[AKey] = {AValue, FNow(), AKey.find('.') != std::string::npos && BlockedByDocument(AKey)};
  if (New) {
    platform::LogMessage(
        FEventLog,
        "Upload Error: the dashboard does not take the field " + Quoted(AKey) + ": " + AReason,
        platform::TEventType::Error, 0, platform::TEventId::Cycle);
  }
}

void TChangeTracker::UploadCurrentValues() {
  auto OnCleared = std::exchange(FClearRequest, std::nullopt);
  TLocalBson Set;
  bool Changed = false;
  for (const auto& [Key, Value] : FCurrentValues) {
    if (HeldBack(Key, Value)) continue;
    if (const std::string Reason = Unstorable(Key); !Reason.empty()) {
      LogRefused(Key, Value, Reason);
      continue;
    }
    if (!IsHeartbeat(Key)) Changed = true;
    bson_append_utf8(Set.Get(), Key.c_str(), static_cast<int>(Key.size()), Value.c_str(),
                     static_cast<int>(Value.size()));
  }
  if (FHaveRead) {
    for (const char* Field : kActionFields) {
      if (!FieldAt(FAsRead.get(), Field) && !FCurrentValues.count(Field)) {
        BSON_APPEND_UTF8(Set.Get(), Field, "");
      }
    }
  }
  if (Changed) BSON_APPEND_UTF8(Set.Get(), kModified, platform::NowTimestampText().c_str());

  TBson Written;
  bool HaveWritten = false;
  if (!bson_empty(Set.Get())) {
    std::string Reason;
    if (FhwMongo.WriteStoreFields(FStore.CollectionName, FStore.EnterpriseID, FStore.StoreID,
                                  *Set.Get(), Written, Reason)) {
      HaveWritten = Written != nullptr;
      bson_iter_t Field;
      if (bson_iter_init(&Field, Set.Get())) {
        while (bson_iter_next(&Field)) {
          const std::string Key = bson_iter_key(&Field);
          if (auto Value = FCurrentValues.find(Key); Value != FCurrentValues.end()) {
            FUploadedValues[Key] = Value->second;
          }
        }
      }
    } else {
      WriteOneByOne(*Set.Get());
    }
  } else if (FHaveRead && FAsRead) {
    Written.reset(bson_copy(FAsRead.get()));
    HaveWritten = true;
  }
  // A request is cleared only once its whole answer stands in the document.
  bool Answered = true;
  for (const char* Field : kAnswerFields) {
    if (auto Value = FCurrentValues.find(Field); Value != FCurrentValues.end()) {
      auto Uploaded = FUploadedValues.find(Field);
      Answered = Answered && Uploaded != FUploadedValues.end() && Uploaded->second == Value->second;
    }
  }
  const bool Cleared = OnCleared && Answered && ClearRequestAsRead();
  if (Cleared && *OnCleared) (*OnCleared)();
  BindSaveValuesQuery();
  if (HaveWritten) {
    Mirror(Written.get(), Cleared);
  } else {
    SaveValuesToRegistry();
  }
}

// The one update was refused: each field alone, so that one refused field
// keeps no other out. "Modified" goes last, and only when a value other
// than the heartbeat landed.
void TChangeTracker::WriteOneByOne(const bson_t& ASet) {
  bson_iter_t Field;
  if (!bson_iter_init(&Field, &ASet)) return;
  bool Changed = false;
  std::optional<std::string> Modified;
  while (bson_iter_next(&Field)) {
    const std::string Key = bson_iter_key(&Field);
    const std::string Value = FieldText(Field);
    if (Key == kModified) {
      Modified = Value;
      continue;
    }
    std::string Reason;
    if (FhwMongo.TryWriteField(FStore.CollectionName, FStore.EnterpriseID, FStore.StoreID, Key,
                               Value, Reason)) {
      if (FCurrentValues.count(Key)) FUploadedValues[Key] = Value;
      Changed = Changed || (FCurrentValues.count(Key) && !IsHeartbeat(Key));
    } else {
      LogRefused(Key, Value, Reason);
      if (Key == kLastActionResultField && FCurrentValues.count(Key)) AnswerRefused(Value, Reason);
    }
  }
  std::string Reason;
  if (Changed && Modified &&
      !FhwMongo.TryWriteField(FStore.CollectionName, FStore.EnterpriseID, FStore.StoreID, kModified,
                              *Modified, Reason)) {
    LogRefused(kModified, *Modified, Reason);
  }
}

// The dashboard refused an action's result: a short text that says so takes
// its place, so that the request is answered and cleared, never left posted
// for good.
void TChangeTracker::AnswerRefused(const std::string& AResult, const std::string& AReason) {
  const std::string Text = "Action Error: the dashboard refused the result (" +
                           std::to_string(AResult.size()) + " bytes): " + AReason;
  std::string Ignored;
  if (FhwMongo.TryWriteField(FStore.CollectionName, FStore.EnterpriseID, FStore.StoreID,
                             kLastActionResultField, Text, Ignored)) {
    FCurrentValues[kLastActionResultField] = Text;
    FUploadedValues[kLastActionResultField] = Text;
  }
}

// The store's document with the request fields and their mark as this
// cycle read them (of whatever type; a missing field as null, which
// matches it), or with the mark this cycle set.
TBson TChangeTracker::RequestAsRead() const {
  auto Filter = ThwMongo::StoreFilter(FStore.EnterpriseID, FStore.StoreID);
  const auto AsRead = [&](const char* AName) {
    bson_iter_t Field;
    if (bson_iter_init_find(&Field, FAsRead.get(), AName)) {
      bson_append_iter(Filter.get(), AName, -1, &Field);
    } else {
      BSON_APPEND_NULL(Filter.get(), AName);
    }
  };
  AsRead(kActionField);
  AsRead(kActionValueField);
  if (FClaim.empty()) {
    AsRead(kActionClaim);
  } else {
    BSON_APPEND_UTF8(Filter.get(), kActionClaim, FClaim.c_str());
  }
  return Filter;
}

// Clears the request that was answered, and only that one: a newer request
// stays for the next cycle, and a document that is gone is not created.
// The mark goes with it, so the same text posted again is a new request.
bool TChangeTracker::ClearRequestAsRead() {
  if (!FHaveRead || !FAsRead) return false;
  auto Filter = RequestAsRead();
  TLocalBson Update;
  bson_t Fields;
  BSON_APPEND_DOCUMENT_BEGIN(Update.Get(), "$set", &Fields);
  BSON_APPEND_UTF8(&Fields, kActionField, "");
  BSON_APPEND_UTF8(&Fields, kActionValueField, "");
  if (!FClaim.empty() || FieldAt(FAsRead.get(), kActionClaim)) {
    BSON_APPEND_UTF8(&Fields, kActionClaim, "");
  }
  bson_append_document_end(Update.Get(), &Fields);
  return FhwMongo.UpdateFields(FStore.CollectionName, Filter.get(), Update.Get());
}

std::filesystem::path TChangeTracker::MirrorFilePath() {
  return platform::ApplicationDataFolder() / kMirrorFolderName / "Veltor.ini";
}

// The mirror always reads back: its values are cut with a mark, and a file
// that would grow past what the reader takes (old keys stay) is written
// anew from the document alone, with shorter values if need be. A mirror
// that cannot be read is replaced, once logged.
void TChangeTracker::Mirror(const bson_t* ADocument, bool ARequestCleared) {
  const auto Path = MirrorFilePath();
  std::filesystem::create_directories(Path.parent_path());
  const auto Fill = [&](platform::TIniFile& AMirror, std::size_t AValueBytes) {
    MirrorDocument(
        *ADocument, AMirror, AValueBytes, [this](const std::string& AKey, const std::string& AWhy) {
          if (FMirrorRefused.insert(AKey).second) {
            platform::LogMessage(
                FEventLog, "Upload Error: the mirror leaves out " + Quoted(AKey) + ": " + AWhy,
                platform::TEventType::Error, 0, platform::TEventId::Cycle);
          }
        });
    if (ARequestCleared) {
      AMirror.WriteString(kInfoSection, kActionField, "");
      AMirror.WriteString(kInfoSection, kActionValueField, "");
      if (FieldAt(ADocument, kActionClaim)) AMirror.WriteString(kInfoSection, kActionClaim, "");
    }
    return AMirror.ToBytes().size() <= platform::kMaxTextFileBytes;
  };
  platform::TIniFile Mirror;
  try {
    Mirror = platform::TIniFile::Load(Path, kMirrorEncoding);
  } catch (const std::exception& E) {
    if (!FMirrorReplaced) {
      platform::LogMessage(
          FEventLog, std::string("Upload Error: ") + E.what() + "; the mirror is written anew",
          platform::TEventType::Error, 0, platform::TEventId::Cycle);
      FMirrorReplaced = true;
    }
    Mirror = platform::TIniFile::Empty(Path, kMirrorEncoding);
  }
  if (Fill(Mirror, kMirrorValueBytes)) {
    Mirror.SaveIfModified();
    return;
  }
  for (const std::size_t ValueBytes : {kMirrorValueBytes, kShortMirrorValueBytes}) {
    Mirror = platform::TIniFile::Empty(Path, kMirrorEncoding);
    if (Fill(Mirror, ValueBytes)) break;
  }
  Mirror.Save();
}

// The mirror's store, bound on the first upload or mirror of the process.
void TChangeTracker::BindSaveValuesQuery() {
  if (!qrySaveValues) {
    qrySaveValues = TSaveValuesQuery{FhwMongo.DB_Name(), FhwMongo.Collection_Name(),
                                     FStore.EnterpriseID, FStore.StoreID};
  }
}

TReadField TChangeTracker::FieldAsRead(const char* AName) const {
  TReadField Field;
  bson_iter_t Iter;
  if (!FHaveRead || !FAsRead || !bson_iter_init_find(&Iter, FAsRead.get(), AName)) return Field;
  Field.Present = true;
  Field.IsText = BSON_ITER_HOLDS_UTF8(&Iter);
  Field.Text = FieldText(Iter);
  Field.TypeName = BsonTypeName(bson_iter_type(&Iter));
  return Field;
}

void TChangeTracker::SaveValuesToRegistry() {
  BindSaveValuesQuery();
  const auto Filter = ThwMongo::StoreFilter(qrySaveValues->EnterpriseID, qrySaveValues->StoreID);
  TBson Document;
  if (FhwMongo.FindFirstDocument(qrySaveValues->Database, qrySaveValues->Collection, Filter.get(),
                                 Document)) {
    Mirror(Document.get(), false);
  } else {
    std::filesystem::create_directories(MirrorFilePath().parent_path());
  }
}

}  // namespace veltor::dashboard
