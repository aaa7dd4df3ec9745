#include "ActionPolicy.h"

#include <algorithm>
#include <string_view>

#include "ActionKinds.h"
#include "platform/Text.h"

namespace veltor::actions {

TActionPolicy::TActionPolicy() = default;

TActionPolicy TActionPolicy::FromSetting(const std::optional<std::string>& AAllowed) {
  TActionPolicy Policy;
  if (!AAllowed) return Policy;
  // An empty setting leaves both lists empty from here on, so nothing is allowed.
  Policy.FAll = false;
  for (const std::string_view Piece : SplitText(*AAllowed, ',')) {
    const std::string Name = Trim(Piece);
    if (Name.empty()) continue;
    const TActionKind* Kind = FindActionKind(Name);
    auto& List = Kind ? Policy.FAllowed : Policy.FUnknown;
    // The table's spelling is stored, so execsql and EXECSQL make one entry, ExecSQL; Allows
    // compares letter case exactly and relies on this.
    const std::string Entry = Kind ? Kind->Name : Name;
    if (std::find(List.begin(), List.end(), Entry) == List.end()) List.push_back(Entry);
  }
  return Policy;
}

bool TActionPolicy::Allows(std::string_view AKind) const {
  return FAll || std::find(FAllowed.begin(), FAllowed.end(), AKind) != FAllowed.end();
}

std::string TActionPolicy::Text() const {
  if (FAll) return "all (" + Join(ActionKindNames(), ", ") + ")";
  return FAllowed.empty() ? "none" : Join(FAllowed, ", ");
}

}  // namespace veltor::actions
