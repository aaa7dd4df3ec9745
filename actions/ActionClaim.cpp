/*
 * Writes and reads the mark that claims a request, and makes the ids in it. Text joins four words
 * with single blanks and Parse splits at blanks, so no word may hold one: run ids and fingerprints
 * are hex digits, and InstallId replaces blanks in the host name. Parse checks the form alone; its
 * caller compares the install and the posting.
 */
#include "ActionClaim.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/Text.h"

namespace veltor::actions {

namespace {

std::string Hex64(std::uint64_t AValue) {
  char Text[17];
  std::snprintf(Text, sizeof Text, "%016llx", static_cast<unsigned long long>(AValue));
  return Text;
}

std::optional<std::chrono::system_clock::time_point> ParseUtc(const std::string& AText) {
  using namespace std::chrono;
  int Year = 0;
  unsigned Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0;
  char Zone = 0;
  // The widths are upper limits, so sscanf alone would also take 2024-1-2T3:4:5Z; the length of 20
  // refuses that and anything after the Z.
  if (std::sscanf(AText.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d%c", &Year, &Month, &Day, &Hour, &Minute,
                  &Second, &Zone) != 7 ||
      Zone != 'Z' || AText.size() != 20) {
    return std::nullopt;
  }
  const year_month_day Date{year(Year), month(Month), day(Day)};
  if (!Date.ok() || Hour > 23 || Minute > 59 || Second > 59) return std::nullopt;
  return sys_days(Date) + hours(Hour) + minutes(Minute) + seconds(Second);
}

// Blank-separated words.
std::vector<std::string> Words(std::string_view AText) {
  std::vector<std::string> Result;
  std::size_t At = 0;
  while (At < AText.size()) {
    const std::size_t End = AText.find(' ', At);
    const std::size_t Stop = End == std::string_view::npos ? AText.size() : End;
    // Two blanks in a row give an empty word, which Parse refuses; a single blank at the very end
    // gives none.
    Result.emplace_back(AText.substr(At, Stop - At));
    At = Stop + 1;
  }
  return Result;
}

}  // namespace

std::string TActionClaim::Text() const {
  return Run + " " + Install + " " + platform::UtcTimestampText(Made) + " " + Posting;
}

std::optional<TActionClaim> TActionClaim::Parse(std::string_view AText) {
  const auto Parts = Words(AText);
  if (Parts.size() != 4) return std::nullopt;
  for (const auto& Part : Parts) {
    if (Part.empty()) return std::nullopt;
  }
  const auto Made = ParseUtc(Parts[2]);
  if (!Made) return std::nullopt;
  return TActionClaim{Parts[0], Parts[1], *Made, Parts[3]};
}

// FNV-1a over the action's name, a NUL, and its text: a posting is told
// apart from another, not kept secret.
std::string PostingOf(std::string_view AAction, std::string_view AValue) {
  std::uint64_t Hash = 0xcbf29ce484222325ull;
  const auto Add = [&Hash](unsigned char AByte) {
    Hash ^= AByte;
    Hash *= 0x100000001b3ull;
  };
  for (unsigned char C : AAction) Add(C);
  // Without this byte, "ab" with "c" and "a" with "bc" would hash the same.
  Add(0);
  for (unsigned char C : AValue) Add(C);
  return Hex64(Hash);
}

std::string NewRunId() {
  std::random_device Random;
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
  return Hex64((static_cast<std::uint64_t>(Random()) << 32) | Random()) +
         Hex64((static_cast<std::uint64_t>(Random()) << 32) | Random());
}

std::string InstallId(const std::filesystem::path& AFile, const std::string& AHostName) {
  // The host name as one word of the mark; '/' ends it (no host name has one).
  std::string Host;
  for (char C : AHostName) Host += (static_cast<unsigned char>(C) <= ' ' || C == '/') ? '_' : C;
  if (Host.empty()) Host = "host";
  const std::string Prefix = Host + "/";
  try {
    if (const auto Kept = platform::ReadFileBytes(AFile, 4096)) {
      const std::string Id = Trim(*Kept);
      // The slash in Prefix keeps host shop from accepting an id of shop2. A blank inside the id
      // would add a fifth word to the mark, which Parse refuses.
      if (Id.starts_with(Prefix) && Id.size() > Prefix.size() &&
          Id.find_first_of(" \t\r\n") == std::string::npos) {
        return Id;
      }
    }
  } catch (const std::exception&) {
    // Unreadable: a new id replaces it.
  }
  // If the write below fails, another call makes a different id, so the caller has to keep the
  // first one.
  const std::string Id = Prefix + NewRunId().substr(0, 16);
  try {
    platform::WriteFileAtomically(AFile, Id + "\n", platform::TFileAccess::Private);
  } catch (const std::exception&) {
    // This process keeps the id; the record of its actions cannot be
    // written either then, and says so.
  }
  return Id;
}

}  // namespace veltor::actions
