/*
 * Keeps one request and its state in a small INI file, each value escaped on the way out and
 * unescaped on the way in. Save and Drop do not take the lock themselves: a caller gets it from
 * TryLock, loads again under it, then saves the request as started, later as done, and drops it
 * once it is cleared.
 */
#include "ActionRecord.h"

#include <cstdio>
#include <stdexcept>

#include "dashboard/ChangeTracker.h"
#include "platform/IniFile.h"

namespace veltor::actions {

namespace {

constexpr const char* kSection = "Request";
// The ids, the action's name, the run id, the state and the timestamp,
// escaped, with the keys and the section line.
constexpr std::uintmax_t kShortTextsBytes = 64 * 1024;

// Texts of any bytes on one INI line: '%', blanks and control characters
// as %XX.
std::string Encode(const std::string& AText) {
  std::string Result;
  for (unsigned char C : AText) {
    // A line break becomes %0A and so cannot start a new INI line, and '%' becomes %25 so that
    // Decode can tell it from an escape. Bytes from 0x80 up pass unchanged.
    if (C <= ' ' || C == '%' || C == 0x7F) {
      char Escape[4];
      std::snprintf(Escape, sizeof Escape, "%%%02X", C);
      Result += Escape;
    } else {
      Result += static_cast<char>(C);
    }
  }
  return Result;
}

std::string Decode(const std::string& AText) {
  std::string Result;
  for (std::size_t I = 0; I < AText.size(); ++I) {
    // A '%' without two hex digits after it is kept as it stands: "%41" gives "A", while "5%" and
    // "%zz" come back unchanged.
    if (AText[I] == '%' && I + 2 < AText.size()) {
      const std::string Hex = AText.substr(I + 1, 2);
      char* End = nullptr;
      const long Code = std::strtol(Hex.c_str(), &End, 16);
      if (Hex.size() == 2 && End == Hex.c_str() + 2) {
        Result += static_cast<char>(Code);
        I += 2;
        continue;
      }
    }
    Result += AText[I];
  }
  return Result;
}

}  // namespace

// The 2 is for Value and Result, the 3 for the %XX one byte may become. Load and Save share this
// limit.
const std::uintmax_t TActionRecord::kMaxBytes =
    2 * 3 * dashboard::TChangeTracker::kMaxValueBytes + kShortTextsBytes;

TActionRecord::TActionRecord(std::filesystem::path AFile) : FFile(std::move(AFile)) {}

std::filesystem::path TActionRecord::FileIn(const std::filesystem::path& AFolder) {
  return AFolder / "PendingAction.ini";
}

std::filesystem::path TActionRecord::InstallIdFile() const {
  return FFile.parent_path() / "Install.id";
}

std::filesystem::path TActionRecord::LockFile() const {
  auto Lock = FFile;
  // Appends to the whole name, so the ".ini" stays. The lock has a file of its own because Save
  // replaces the record's file.
  Lock += ".lock";
  return Lock;
}

TActionRecord::TLoaded TActionRecord::Load() const {
  TLoaded Loaded;
  try {
    const auto Bytes = platform::ReadFileBytes(FFile, kMaxBytes);
    if (!Bytes) return Loaded;
    const auto File = platform::TIniFile::Parse(*Bytes);
    const auto Read = [&](const char* AKey) { return Decode(File.ReadString(kSection, AKey, "")); };
    // The order must match TEntry's fields. Any state but "done" counts as started, so a damaged
    // one leads to the answer "interrupted", not to a second run.
    TEntry Entry{Read("EnterpriseID"), Read("StoreID"),
                 Read("Action"),       Read("Value"),
                 Read("Run"),          Read("State") == "done" ? TState::Done : TState::Started,
                 Read("Result"),       Read("Timestamp")};
    // A file without an action gives neither an entry nor a reason, the same as no file.
    if (!Entry.Action.empty()) Loaded.Entry = std::move(Entry);
  } catch (const std::exception& E) {
    Loaded.Unreadable = E.what();
  }
  return Loaded;
}

void TActionRecord::Save(TEntry AEntry) const {
  auto File = platform::TIniFile::Parse("");
  const std::pair<const char*, std::string> Values[] = {
      {"EnterpriseID", AEntry.EnterpriseID},
      {"StoreID", AEntry.StoreID},
      {"Action", AEntry.Action},
      {"Value", dashboard::StorableText(std::move(AEntry.Value))},
      {"Run", AEntry.Run},
      {"State", AEntry.State == TState::Done ? "done" : "started"},
      {"Result", dashboard::StorableText(std::move(AEntry.Result))},
      {"Timestamp", AEntry.Timestamp},
  };
  for (const auto& [Key, Value] : Values) File.WriteString(kSection, Key, Encode(Value));
  const std::string Bytes = File.ToBytes();
  if (Bytes.size() > kMaxBytes) {
    // Only ids or a name past all reason get here: the record could not be
    // read back, so it is not written.
    throw std::runtime_error("the record of " + AEntry.Action + " would hold " +
                             std::to_string(Bytes.size()) + " bytes, more than " +
                             std::to_string(kMaxBytes));
  }
  std::filesystem::create_directories(FFile.parent_path());
  platform::WriteFileAtomically(FFile, Bytes, platform::TFileAccess::Private);
}

void TActionRecord::Drop() const {
  // With an error code, remove does not throw: a missing file is fine, and a record that could not
  // be removed is found by the next Load.
  std::error_code Ignored;
  std::filesystem::remove(FFile, Ignored);
}

std::unique_ptr<platform::TFileLock> TActionRecord::TryLock() const {
  // The lock is taken before the first Save, so the folder may not exist yet.
  std::filesystem::create_directories(FFile.parent_path());
  return platform::TryLockFile(LockFile());
}

}  // namespace veltor::actions
