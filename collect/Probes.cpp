#include "Probes.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/PeVersion.h"
#include "platform/Text.h"

namespace veltor::collect {

namespace {

// AValue with at most two decimals, as the format "#.##" writes it.
std::string TwoDecimals(long double AValue) {
  const long double Rounded = std::round(AValue * 100) / 100;
  char Buffer[64];
  std::snprintf(Buffer, sizeof Buffer, "%.2Lf", Rounded);
  std::string Text = Buffer;
  while (Text.ends_with('0')) Text.pop_back();
  if (Text.ends_with('.')) Text.pop_back();
  if (Text == "0") return {};
  if (Text.starts_with("0.")) Text.erase(0, 1);
  return Text;
}

}  // namespace

bool ProcessExists(platform::IProcesses& AProcesses, const std::string& exeFileName) {
  const std::string Wanted = AsciiUpper(exeFileName);
  bool Found = false;
  for (const auto& Process : AProcesses.Snapshot()) {  // every entry is visited
    for (const auto& Name : Process.Names) {
      if (AsciiUpper(FileNamePart(Name.Name)) == Wanted || AsciiUpper(Name.Name) == Wanted) {
        Found = true;
      }
    }
  }
  return Found;
}

std::string FormatByteSize(long double bytes) {
  constexpr long double kKilo = 1024, kMega = 1048576, kGiga = 1073741824;
  if (bytes > kGiga) return TwoDecimals(bytes / kGiga) + " GB";
  if (bytes > kMega) return TwoDecimals(bytes / kMega) + " MB";
  if (bytes > kKilo) return TwoDecimals(bytes / kKilo) + " KB";
  return TwoDecimals(bytes) + " bytes";
}

std::string GetOSIPAddress(platform::INetwork& ANetwork) {
  if (!ANetwork.StartSockets()) return {};
  const std::string Host = ANetwork.LocalHostName();
  if (Host.empty()) return {};
  const auto Addresses = ANetwork.IPv4Addresses(Host);
  return Addresses.empty() ? std::string() : Addresses.front();
}

std::string FileVersionText(const std::string& AFileName) {
  return platform::FileVersionText(AFileName);
}

std::string TProgramProbes::ReadProcessVersion(const std::string& AExeName) {
  if (!ProcessExists(AExeName)) return {};
  const auto Result = FProcesses.ExecutablePath(AExeName);
  if (Result.Kind == platform::TQueryResult::TKind::Nothing) return {};
  if (Result.Kind == platform::TQueryResult::TKind::EmptySet) {
    throw std::runtime_error("No process " + AExeName + " was found to read its path");
  }
  if (!Result.Value) {
    throw std::runtime_error("The system gives no executable path for " + AExeName);
  }
  const std::string& Path = *Result.Value;
  const auto Slash = Path.find_last_of("/\\");
  const std::string Folder = Slash == std::string::npos ? "" : Path.substr(0, Slash + 1);
  return FileVersionText(Folder + AExeName);
}

}  // namespace veltor::collect
