// A process list that the test writes, and the program names asked for.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Processes.h"
#include "platform/Text.h"

namespace veltor::fakes {

class TFakeProcesses final : public platform::IProcesses {
 public:
  std::vector<platform::TProcessEntry> Entries;
  std::vector<std::string> Asked;
  bool QueryFails = false;

  // A process known by AName, whose executable is APath (empty: unknown).
  void Run(const std::string& AName, const std::string& APath = "") {
    Entries.push_back({{{AName, APath}}});
  }

  std::vector<platform::TProcessEntry> Snapshot() override { return Entries; }

  platform::TQueryResult ExecutablePath(const std::string& AExeName) override {
    Asked.push_back(AExeName);
    if (QueryFails) throw std::runtime_error("the management service does not answer");
    for (const auto& Entry : Entries) {
      for (const auto& Name : Entry.Names) {
        if (SameText(Name.Name, AExeName)) {
          platform::TQueryResult Result{platform::TQueryResult::TKind::Object, std::nullopt};
          if (!Name.Path.empty()) Result.Value = Name.Path;
          return Result;
        }
      }
    }
    return {platform::TQueryResult::TKind::EmptySet, std::nullopt};
  }
};

}  // namespace veltor::fakes
