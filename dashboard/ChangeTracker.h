// Change tracking, upload and the local mirror. A cycle reads the store's
// dashboard document once, at its start; a value enters the cycle's upload
// only when it differs from that document (or, without a read, from the
// value last uploaded under its key). The upload writes them all in one
// update, stamps "Modified" when anything beyond the heartbeat ("Checked"
// and "CheckedUtc") went out, and mirrors the document as written into
// "Veltor.ini" in the per-user data folder. A field the dashboard refuses is logged once and
// keeps no other field out.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ActionFields.h"
#include "hwMongo.h"
#include "platform/EventLog.h"

namespace veltor::dashboard {

// The heartbeat of every cycle: the local time, and the same time in UTC.
inline constexpr const char* kCheckedField = "Checked";
inline constexpr const char* kCheckedUtcField = "CheckedUtc";

// Key text to value text; keys compare exactly, letter case included.
using TValueMap = std::map<std::string, std::string>;

// A field of the store's document as read: its text as the read form gives
// it (FieldText), and the name of its type ("text", "number", "object").
struct TReadField {
  bool Present = false;
  bool IsText = false;
  std::string Text;
  std::string TypeName;

  // Missing, or an empty text.
  bool Empty() const { return !Present || (IsText && Text.empty()); }
};

// The store's place on the dashboard: fields of the service module, read
// when they are used.
struct TStoreAddress {
  const std::string& CollectionName;
  const std::string& EnterpriseID;
  const std::string& StoreID;
};

class TChangeTracker {
 public:
  // The longest value text kept: a large result goes out whole, and the
  // document (16 MiB at most) keeps room for everything else. A longer
  // value is cut and marked so.
  static constexpr std::size_t kMaxValueBytes = 4 * 1024 * 1024;
  // The dashboard's limit of one document (MongoDB's), and what is kept
  // free of it for the other fields a cycle writes.
  static constexpr std::size_t kMaxDocumentBytes = 16 * 1024 * 1024;
  static constexpr std::size_t kDocumentReserveBytes = 256 * 1024;

  // The maps and the address belong to the service module and outlive the tracker.
  TChangeTracker(TValueMap& ACurrentValues, TValueMap& AUploadedValues, ThwMongo& AhwMongo,
                 TStoreAddress AStore, platform::IEventLog& AEventLog);

  // The cycle's one read of the store's document (none when it has none).
  void ReadStoreDocument();
  // Forgets the document read, at the start of a cycle.
  void ForgetStoreDocument() {
    FAsRead.reset();
    FHaveRead = false;
    FClaim.clear();
  }
  // The top-level field AName of the document as this cycle read it; not
  // present before the read or without a document.
  TReadField FieldAsRead(const char* AName) const;

  // Trims AValue (and cuts it to kMaxValueBytes) and keeps it in the
  // current values unless it equals the document as read, or, without a
  // read, the value last uploaded under AKey.
  void SaveCurrentValue(const std::string& AKey, std::string_view AValue);

  // Marks the request as this cycle read it as taken by ARun, unless the
  // dashboard or another run has changed the request or its mark since:
  // true when the mark landed. Throws when the dashboard cannot be reached.
  bool ClaimActionRequest(const std::string& ARun);

  // Answers the request as this cycle read it (its fields and mark
  // unchanged since) and clears it, in one update at once: an answer that
  // its owner wrote meanwhile stays. True when it landed.
  bool AnswerRequestAsRead(const std::string& AAction, const std::string& AResult,
                           const std::string& ATimestamp);

  // Empties the mark of a request that the dashboard took back (both
  // request fields empty as read), unless the document changed since.
  void ClearLeftoverClaim();

  // The most bytes a text value of the top-level field AField may hold so
  // that the store's document, as this cycle read it, stays within the
  // dashboard's document limit (and never more than kMaxValueBytes).
  std::size_t RoomFor(const char* AField) const;

  // Empties the request fields "action" and "action_value" after the
  // upload has written the outcome, unless the dashboard has changed them
  // since this cycle read them. AOnCleared runs once the clear has landed.
  void ClearActionRequest(std::function<void()> AOnCleared);

  // Writes the current values (with "Modified", and the action fields the
  // document lacks) in one update, then the request clear, then the
  // mirror. A connection failure passes on; a refused field is logged.
  void UploadCurrentValues();

  // Reads the store's document and writes it into the mirror file.
  void SaveValuesToRegistry();

  static std::filesystem::path MirrorFilePath();

  // A refused value is tried again after this long.
  static constexpr std::chrono::minutes kRetryRefusedAfter{60};
  // The clock of those tries (tests step it).
  void SetClock(std::function<std::chrono::steady_clock::time_point()> ANow) {
    FNow = std::move(ANow);
  }

 private:
  std::string Unstorable(const std::string& AKey) const;
  bool HeldBack(const std::string& AKey, const std::string& AValue) const;
  bool BlockedByDocument(const std::string& AKey) const;
  void LogRefused(const std::string& AKey, const std::string& AValue, const std::string& AReason);
  void AnswerRefused(const std::string& AResult, const std::string& AReason);
  void WriteOneByOne(const bson_t& ASet);
  TBson RequestAsRead() const;
  bool ClearRequestAsRead();
  void Mirror(const bson_t* ADocument, bool ARequestCleared);
  void BindSaveValuesQuery();

  TValueMap& FCurrentValues;
  TValueMap& FUploadedValues;
  ThwMongo& FhwMongo;
  TStoreAddress FStore;
  platform::IEventLog& FEventLog;
  TBson FAsRead;
  bool FHaveRead = false;
  // Fields the dashboard refused, with the value refused and when: held
  // back while the value stays the same (see HeldBack), and logged once.
  struct TRefusal {
    std::string Value;
    std::chrono::steady_clock::time_point When;
    bool Blocked = false;  // the document held a value in the key's way
  };
  std::map<std::string, TRefusal> FRefused;
  std::function<std::chrono::steady_clock::time_point()> FNow = std::chrono::steady_clock::now;
  std::set<std::string> FMirrorRefused;  // fields the mirror file cannot hold, logged once
  bool FMirrorReplaced = false;          // a mirror that could not be read, logged once

  // The mirror's query, bound on its first use for the life of the process.
  struct TSaveValuesQuery {
    std::string Database;
    std::string Collection;
    std::string EnterpriseID;
    std::string StoreID;
  };
  std::optional<TSaveValuesQuery> qrySaveValues;
  std::optional<std::function<void()>> FClearRequest;
  std::string FClaim;  // the mark this cycle set on the request
};

// A value as the dashboard can keep it: text that is not UTF-8 (a store's
// 8-bit code page) and NUL characters shown as U+FFFD, and a text longer than
// AMaxBytes cut at a character's start and marked.
std::string StorableText(std::string AValue,
                         std::size_t AMaxBytes = TChangeTracker::kMaxValueBytes);

}  // namespace veltor::dashboard
