// A process list that the test writes, and a count of the queries asked.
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
  std::vector<std::string> Queries;
  bool QueryFails = false;

  // A process known by AName, whose executable is APath (empty: unknown).
  void Run(const std::string& AName, const std::string& APath = "") {
    Entries.push_back({{{AName, APath}}});
  }

  std::vector<platform::TProcessEntry> Snapshot() override { return Entries; }

  platform::TQueryResult Query(const std::string& AQuery) override {
    Queries.push_back(AQuery);
    if (QueryFails) throw std::runtime_error("the management service does not answer");
    for (const auto& Entry : Entries) {
      for (const auto& Name : Entry.Names) {
        if (AQuery.ends_with("Name=\"" + Name.Name + "\"") ||
            AsciiUpper(AQuery).ends_with(AsciiUpper("Name=\"" + Name.Name + "\""))) {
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
