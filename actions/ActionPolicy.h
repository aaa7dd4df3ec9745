// Which remote action kinds this store runs: the key "Allowed" of section
// "Actions" in the settings file, a comma list of kinds. Without the key
// every kind runs; with it empty, none does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::actions {

class TActionPolicy {
 public:
  // Every kind runs.
  TActionPolicy();
  // The value of "Allowed" as the settings file holds it, absent when the
  // key is missing. Names are taken in any letter case, blanks around
  // them ignored.
  static TActionPolicy FromSetting(const std::optional<std::string>& AAllowed);

  bool Allows(std::string_view AKind) const;
  // The kinds in force, for "/check" and the refusal: "all (UpdateWicAPL,
  // ExecSQL, GetDataValue)", "none", or the list.
  std::string Text() const;
  // Names of the setting that are no action kind: they allow nothing.
  const std::vector<std::string>& Unknown() const { return FUnknown; }

 private:
  bool FAll = true;
  std::vector<std::string> FAllowed;
  std::vector<std::string> FUnknown;
};

}  // namespace veltor::actions
