// The running processes, as the probes of sibling programs need them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::platform {

// One running process: the names it may be known by (the executable's file
// name or path as the system lists it), each with the path it stands for.
struct TProcessEntry {
  struct TName {
    std::string Name;  // as listed: a file name or a full path
    std::string Path;  // the executable file this name stands for; empty when unknown
  };
  std::vector<TName> Names;
};

// Where the system says a running program's executable is.
struct TQueryResult {
  enum class TKind { Nothing, Object, EmptySet } Kind = TKind::Nothing;
  std::optional<std::string> Value;  // the property of the first object; none when null
};

class IProcesses {
 public:
  virtual ~IProcesses() = default;
  // A snapshot of the process list; empty when none can be taken.
  virtual std::vector<TProcessEntry> Snapshot() = 0;
  // The executable path of the running program named AExeName (its file
  // name, ASCII letter case ignored): Nothing when the system cannot say,
  // EmptySet when no such program runs, else Object with the path (none
  // when the system gives no path). Throws when the system cannot be asked.
  virtual TQueryResult ExecutablePath(const std::string& AExeName) = 0;
};

std::unique_ptr<IProcesses> CreateProcesses();

// What the probes of sibling programs cannot read where the service runs,
// and what the store reports instead, for store IT staff to know; empty
// where they read everything.
std::string_view ProcessProbeNote();

}  // namespace veltor::platform
