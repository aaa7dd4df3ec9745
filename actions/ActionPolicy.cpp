#include "ActionPolicy.h"

#include <algorithm>

#include "platform/Text.h"

namespace veltor::actions {

std::string ActionKind(std::string_view AAction) {
  for (const char* Kind : kActionKinds) {
    if (SameText(AAction, Kind)) return Kind;
  }
  return {};
}

TActionPolicy::TActionPolicy() = default;

TActionPolicy TActionPolicy::FromSetting(const std::optional<std::string>& AAllowed) {
  TActionPolicy Policy;
  if (!AAllowed) return Policy;
  Policy.FAll = false;
  std::string_view Rest = *AAllowed;
  while (!Rest.empty()) {
    const auto Comma = std::min(Rest.find(','), Rest.size());
    const std::string Name = Trim(Rest.substr(0, Comma));
    Rest.remove_prefix(std::min(Comma + 1, Rest.size()));
    if (Name.empty()) continue;
    const std::string Kind = ActionKind(Name);
    auto& List = Kind.empty() ? Policy.FUnknown : Policy.FAllowed;
    const std::string& Entry = Kind.empty() ? Name : Kind;
    if (std::find(List.begin(), List.end(), Entry) == List.end()) List.push_back(Entry);
  }
  return Policy;
}

bool TActionPolicy::Allows(std::string_view AKind) const {
  return FAll || std::find(FAllowed.begin(), FAllowed.end(), AKind) != FAllowed.end();
}

std::string TActionPolicy::Text() const {
  const auto Join = [](const auto& ANames) {
    std::string Text;
    for (std::string_view Name : ANames) Text += (Text.empty() ? "" : ", ") + std::string(Name);
    return Text;
  };
  if (FAll) return "all (" + Join(kActionKinds) + ")";
  if (FAllowed.empty()) return "none";
  return Join(FAllowed);
}

}  // namespace veltor::actions
