#include "ActionKinds.h"

#include "platform/Text.h"

namespace veltor::actions {

namespace {

// Refreshes the store's WIC categories, then its product list.
std::string RunUpdateWicApl(TActionTarget& ATarget, const std::string&) {
  ATarget.Wic.DoUpdateWicCat();
  ATarget.Wic.DoUpdateWicAPL();
  return {};
}

// Runs the text as a statement on the store database.
std::string RunExecSql(TActionTarget& ATarget, const std::string& AValue) {
  ATarget.Store.Query(AValue).ExecSQL();
  return {};
}

// Runs the text as a query; answers the first column of its first row.
// Read-only where the store does not allow ExecSQL, so that a write cannot
// come in through this action instead.
std::string RunGetDataValue(TActionTarget& ATarget, const std::string& AValue) {
  storedb::TAdsQuery& Query = ATarget.Store.Query(AValue);
  if (ATarget.ReadOnly) {
    Query.OpenReadOnly();
  } else {
    Query.Open();
  }
  return Query.IsEmpty() ? std::string() : Query.AsString(0);
}

constexpr TActionKind kKinds[] = {
    {"UpdateWicAPL", RunUpdateWicApl},
    {"ExecSQL", RunExecSql},
    {"GetDataValue", RunGetDataValue},
};

}  // namespace

std::span<const TActionKind> ActionKinds() {
  return kKinds;
}

std::vector<std::string> ActionKindNames() {
  std::vector<std::string> Names;
  for (const TActionKind& Kind : kKinds) Names.push_back(Kind.Name);
  return Names;
}

const TActionKind* FindActionKind(std::string_view AName) {
  for (const TActionKind& Kind : kKinds) {
    if (SameText(AName, Kind.Name)) return &Kind;
  }
  return nullptr;
}

std::string ActionErrorAnswer(std::string_view AKind, std::string_view AReason) {
  return std::string(AKind) + " Action Error: " + std::string(AReason);
}

}  // namespace veltor::actions
