#include "TempFiles.h"

#include <chrono>
#include <string>
#include <system_error>

namespace veltor::platform {

namespace {

constexpr auto kStaleTempAge = std::chrono::minutes(10);

std::string Utf8Name(const std::filesystem::path& APath) {
  const auto Name = APath.filename().u8string();
  return std::string(Name.begin(), Name.end());
}

}  // namespace

std::filesystem::path AtomicSaveTarget(const std::filesystem::path& AFile,
                                       bool (*AIsOurSuffix)(std::string_view)) {
  std::error_code Error;
  std::filesystem::path Target = AFile;
  if (std::filesystem::is_symlink(AFile, Error)) {
    auto Resolved = std::filesystem::weakly_canonical(AFile, Error);
    if (!Error) Target = std::move(Resolved);
  }
  const std::string Prefix = Utf8Name(Target) + std::string(kTempInfix);
  const auto Folder =
      Target.parent_path().empty() ? std::filesystem::path(".") : Target.parent_path();
  std::filesystem::directory_iterator Entries(Folder, Error);
  if (Error) return Target;
  const auto Now = std::filesystem::file_time_type::clock::now();
  for (const auto& Entry : Entries) {
    const std::string Name = Utf8Name(Entry.path());
    if (!Name.starts_with(Prefix) || !AIsOurSuffix(std::string_view(Name).substr(Prefix.size()))) {
      continue;
    }
    std::error_code Ignored;
    if (!Entry.is_regular_file(Ignored)) continue;
    const auto Written = Entry.last_write_time(Ignored);
    if (!Ignored && Now - Written > kStaleTempAge) std::filesystem::remove(Entry.path(), Ignored);
  }
  return Target;
}

}  // namespace veltor::platform
