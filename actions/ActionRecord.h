// What this machine knows of the remote request it ran last, kept in a
// small file beside the program: that a request is running, and once it has
// run, its outcome. So a request runs at most once, even when its answer
// cannot reach the dashboard or the service ends in the middle of it; the
// outcome is sent again until the request is cleared.
//
// A record belongs to one posting of a request: the mark (see TActionClaim)
// that the run set on the store's document before it ran it. The same text
// posted again carries no mark, or another, and is a new request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Files.h"

namespace veltor::actions {

class TActionRecord {
 public:
  enum class TState { Started, Done };
  struct TEntry {
    std::string EnterpriseID;
    std::string StoreID;
    std::string Action;
    // Its secrets redacted (RedactSecrets), as the upload keeps a value
    // (cut to its bound).
    std::string Value;
    std::string Run;  // the mark set on the document (TActionClaim's text)
    TState State = TState::Started;
    std::string Result;  // as the upload keeps a value
    std::string Timestamp;

    bool IsFor(const std::string& AEnterpriseID, const std::string& AStoreID,
               const std::string& AAction, const std::string& AValue,
               const std::string& ARun) const {
      return EnterpriseID == AEnterpriseID && StoreID == AStoreID && Action == AAction &&
             Value == AValue && Run == ARun;
    }
  };

  // What stands in the record's place.
  struct TLoaded {
    std::optional<TEntry> Entry;  // none: no record, or one that cannot be read
    std::string Unreadable;       // why the file there cannot be read; empty when it can
  };

  // The most a record can hold: its two long texts at the upload's bound,
  // every byte of them escaped, and the short ones.
  static const std::uintmax_t kMaxBytes;

  // AFile holds the record; a lock file of the same name with ".lock"
  // stands beside it. Every process that may run the store's requests
  // (the service, "/once", the settings window) must name the same file,
  // whichever account it runs under: the program's folder serves.
  explicit TActionRecord(std::filesystem::path AFile);
  // "PendingAction.ini" in AFolder.
  static std::filesystem::path FileIn(const std::filesystem::path& AFolder);
  // "Install.id" beside the record: this install's id (see InstallId).
  std::filesystem::path InstallIdFile() const;
  const std::filesystem::path& File() const { return FFile; }

  // The record, or why what stands there cannot be read (too large, not a
  // regular file, no access); never throws.
  TLoaded Load() const;
  // Replaces the record at once (a crash leaves the old one or the new),
  // readable by the program's account only. Value and Result are cut to
  // the upload's bound. Throws when the file cannot be written.
  void Save(TEntry AEntry) const;
  void Drop() const;
  // The lock held while a request runs; none when another holder has it.
  // Throws when the lock file cannot be made.
  std::unique_ptr<platform::TFileLock> TryLock() const;
  // "C:\...\PendingAction.ini.lock".
  std::filesystem::path LockFile() const;

 private:
  std::filesystem::path FFile;
};

}  // namespace veltor::actions
