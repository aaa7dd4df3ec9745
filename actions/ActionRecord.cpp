#include "ActionRecord.h"

#include <cstdio>

#include "platform/IniFile.h"

namespace veltor::actions {

namespace {

constexpr const char* kSection = "Request";

// Texts of any bytes on one INI line: '%', blanks and control characters
// as %XX.
std::string Encode(const std::string& AText) {
  std::string Result;
  for (unsigned char C : AText) {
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

TActionRecord::TActionRecord(std::filesystem::path AFile) : FFile(std::move(AFile)) {}

std::filesystem::path TActionRecord::FileIn(const std::filesystem::path& AFolder) {
  return AFolder / "PendingAction.ini";
}

std::optional<TActionRecord::TEntry> TActionRecord::Load() const {
  std::error_code Ignored;
  if (!std::filesystem::exists(FFile, Ignored)) return std::nullopt;
  const auto File = platform::TIniFile::Load(FFile);
  const auto Read = [&](const char* AKey) { return Decode(File.ReadString(kSection, AKey, "")); };
  TEntry Entry{Read("EnterpriseID"),
               Read("StoreID"),
               Read("Action"),
               Read("Value"),
               Read("State") == "done" ? TState::Done : TState::Started,
               Read("Result"),
               Read("Timestamp")};
  if (Entry.Action.empty()) return std::nullopt;
  return Entry;
}

void TActionRecord::Save(const TEntry& AEntry) const {
  std::filesystem::create_directories(FFile.parent_path());
  auto File = platform::TIniFile::Parse("");
  const std::pair<const char*, std::string> Values[] = {
      {"EnterpriseID", AEntry.EnterpriseID},
      {"StoreID", AEntry.StoreID},
      {"Action", AEntry.Action},
      {"Value", AEntry.Value},
      {"State", AEntry.State == TState::Done ? "done" : "started"},
      {"Result", AEntry.Result},
      {"Timestamp", AEntry.Timestamp},
  };
  for (const auto& [Key, Value] : Values) File.WriteString(kSection, Key, Encode(Value));
  platform::WriteFileAtomically(FFile, File.ToBytes());
}

void TActionRecord::Drop() const {
  std::error_code Ignored;
  std::filesystem::remove(FFile, Ignored);
}

std::unique_ptr<platform::TFileLock> TActionRecord::TryLock() const {
  std::filesystem::create_directories(FFile.parent_path());
  auto Lock = FFile;
  Lock += ".lock";
  return platform::TryLockFile(Lock);
}

}  // namespace veltor::actions
