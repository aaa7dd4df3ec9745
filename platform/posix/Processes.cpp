// The process list from /proc. A process is known by the file name of its
// executable and by that of its first argument, split at '/' or '\', since
// Windows programs run under wine, whose own loader is the executable then;
// the first argument's Windows path is translated through the wine prefix's
// drive mapping.
//
// The executable link and the environment of a process need ptrace read
// access to it, which the service's systemd unit withholds (no
// CAP_SYS_PTRACE): of another user's process, or of root's with more
// capabilities than the service, only the first argument is read (the
// command line is open to all), and under wine the prefix is the owner's
// default one.
#include "platform/Processes.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/Text.h"

namespace veltor::platform {

namespace {

std::string ReadWhole(const std::filesystem::path& APath) {
  std::ifstream In(APath, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// The value of AName in the NUL-separated environment of a process: empty
// when it has none, nothing when the environment cannot be read.
std::optional<std::string> EnvironmentOf(int APid, const std::string& AName) {
  std::ifstream In("/proc/" + std::to_string(APid) + "/environ", std::ios::binary);
  if (!In) return std::nullopt;
  const std::string Environment{std::istreambuf_iterator<char>(In),
                                std::istreambuf_iterator<char>()};
  const std::string Prefix = AName + "=";
  for (std::size_t Start = 0; Start < Environment.size();) {
    const auto End = std::min(Environment.find('\0', Start), Environment.size());
    if (Environment.compare(Start, Prefix.size(), Prefix) == 0) {
      return Environment.substr(Start + Prefix.size(), End - Start - Prefix.size());
    }
    Start = End + 1;
  }
  return std::string();
}

// "C:\Program Files\X\Y.exe" of a process under wine, as a Linux path.
std::string WinePath(int APid, const std::string& AWindowsPath) {
  if (AWindowsPath.size() < 3 || AWindowsPath[1] != ':' || AWindowsPath[2] != '\\') return {};
  const auto Variable = EnvironmentOf(APid, "WINEPREFIX");
  std::string Prefix = Variable.value_or("");
  if (Prefix.empty()) {
    struct stat Status {};
    if (::stat(("/proc/" + std::to_string(APid)).c_str(), &Status) != 0) return {};
    const passwd* Owner = ::getpwuid(Status.st_uid);
    if (!Owner || !Owner->pw_dir) return {};
    Prefix = std::string(Owner->pw_dir) + "/.wine";
  }
  const std::string Drive(
      1, static_cast<char>(std::tolower(static_cast<unsigned char>(AWindowsPath[0]))));
  std::error_code Error;
  const auto Root = std::filesystem::canonical(Prefix + "/dosdevices/" + Drive + ":", Error);
  if (Error) return {};
  std::string Rest = AWindowsPath.substr(3);
  std::replace(Rest.begin(), Rest.end(), '\\', '/');
  const auto Path = Root / Rest;
  // A prefix assumed for want of the environment may be the wrong one: its
  // path counts only when the file is there, so that a program run from
  // another prefix has no path rather than the version of no file.
  if (!Variable && !std::filesystem::is_regular_file(Path, Error)) return {};
  return Path.string();
}

class TProcProcesses final : public IProcesses {
 public:
  std::vector<TProcessEntry> Snapshot() override {
    std::vector<std::pair<int, TProcessEntry>> Entries;
    std::unique_ptr<DIR, int (*)(DIR*)> Proc(::opendir("/proc"), ::closedir);
    if (!Proc) return {};
    while (const dirent* Entry = ::readdir(Proc.get())) {
      const std::string Name = Entry->d_name;
      if (Name.empty() || !std::all_of(Name.begin(), Name.end(), ::isdigit)) continue;
      const int Pid = std::stoi(Name);
      TProcessEntry Process;
      std::error_code Error;
      const auto Exe = std::filesystem::read_symlink("/proc/" + Name + "/exe", Error);
      if (!Error) Process.Names.push_back({Exe.string(), Exe.string()});
      const std::string CommandLine = ReadWhole("/proc/" + Name + "/cmdline");
      const std::string First = CommandLine.substr(0, CommandLine.find('\0'));
      if (!First.empty()) {
        std::string Path = First;
        if (First.size() > 2 && First[1] == ':') {
          Path = WinePath(Pid, First);
        } else if (First.find('/') == std::string::npos) {
          Path.clear();  // a bare name says nothing about where the file is
        }
        Process.Names.push_back({First, Path});
      }
      if (!Process.Names.empty()) Entries.emplace_back(Pid, std::move(Process));
    }
    std::sort(Entries.begin(), Entries.end(),
              [](const auto& A, const auto& B) { return A.first < B.first; });
    std::vector<TProcessEntry> Result;
    for (auto& [Pid, Process] : Entries) Result.push_back(std::move(Process));
    return Result;
  }

  TQueryResult ExecutablePath(const std::string& AExeName) override {
    const std::string Wanted = AsciiUpper(AExeName);
    for (const TProcessEntry& Process : Snapshot()) {
      for (const auto& Name : Process.Names) {
        if (AsciiUpper(FileNamePart(Name.Name)) == Wanted) {
          TQueryResult Result{TQueryResult::TKind::Object, std::nullopt};
          if (!Name.Path.empty()) Result.Value = Name.Path;
          return Result;
        }
      }
    }
    return {TQueryResult::TKind::EmptySet, std::nullopt};
  }
};

}  // namespace

std::unique_ptr<IProcesses> CreateProcesses() {
  return std::make_unique<TProcProcesses>();
}

std::string_view ProcessProbeNote() {
  return "sibling programs: the service's unit withholds ptrace access (CAP_SYS_PTRACE), so "
         "of another user's process, or root's with more capabilities, the service reads the "
         "command line only: it knows the program by its first argument and reads the version "
         "from the folder that argument names, under wine in the owner's ~/.wine (a WINEPREFIX "
         "elsewhere is not seen); a version it cannot find keeps the value read last, and "
         "\"error\" names the program";
}

}  // namespace veltor::platform
