// What this machine knows of the remote request it ran last, kept in a
// small file beside the program: that a request is about to run, and once it
// has run, its outcome. So a request runs at most once, even when its
// answer cannot reach the dashboard or the service ends in the middle of
// it; the outcome is sent again until the request is cleared.
#pragma once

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
    std::string Value;
    TState State = TState::Started;
    std::string Result;
    std::string Timestamp;

    bool IsFor(const std::string& AEnterpriseID, const std::string& AStoreID,
               const std::string& AAction, const std::string& AValue) const {
      return EnterpriseID == AEnterpriseID && StoreID == AStoreID && Action == AAction &&
             Value == AValue;
    }
  };

  // AFile holds the record; a lock file of the same name with ".lock"
  // stands beside it. Every process that may run the store's requests
  // (the service, "/once", the settings window) must name the same file,
  // whichever account it runs under: the program's folder serves.
  explicit TActionRecord(std::filesystem::path AFile);
  // "PendingAction.ini" in AFolder.
  static std::filesystem::path FileIn(const std::filesystem::path& AFolder);

  // The record; none when there is none. Throws when it cannot be read.
  std::optional<TEntry> Load() const;
  // Replaces the record at once (a crash leaves the old one or the new).
  void Save(const TEntry& AEntry) const;
  void Drop() const;
  // The lock held while a request runs; none when another holder has it.
  std::unique_ptr<platform::TFileLock> TryLock() const;

 private:
  std::filesystem::path FFile;
};

}  // namespace veltor::actions
