#include "WicRefresh.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "dashboard/DocumentFields.h"
#include "platform/Text.h"
#include "platform/sqlite/LocalEngine.h"

namespace veltor::actions {

namespace {

using TColumns = std::vector<std::pair<std::string, std::string>>;

// A row for the store table: the mask of the table's columns it gives ('1'
// where its value is not null) and those values, in column order.
struct TTableRow {
  std::string Present;
  std::vector<platform::TStoreValue> Values;
};

// The documents land in qryMongo. A purchase indicator exported as a number
// (1, 1.0) or as text ("1") compares alike with '1' in a column of numeric
// affinity.
platform::TLoadTable DocumentTable() {
  return {"qryMongo", {{"_id", "TEXT"}}, {"PurchaseIndicator"}};
}

// Step one: every document of the collection, with the fields the insert
// statement reads, as a row of qryMongo. The documents come whole: a
// projection would name each field in one letter case only.
void LoadDocuments(dashboard::ThwMongo& AhwMongo, const TRefreshStatements& AStatements,
                   platform::TLocalEngine& AEngine) {
  AEngine.BeginLoad();
  dashboard::ForEachDocumentFields(
      AhwMongo, AStatements.Collection, AStatements.Fields,
      [&](const std::vector<platform::TFieldView>& AFields) { AEngine.AddRow(AFields); });
  AEngine.EndLoad();
}

bool IsLogical(const std::string& ADeclaredType) {
  return SameText(Trim(ADeclaredType), "LOGICAL");
}

// A value as a logical store column takes it: a number is true when it is
// not zero, a text when it says true or holds a number that is not zero.
platform::TStoreValue AsLogical(const platform::TStoreValue& AValue) {
  using TKind = platform::TStoreValue::TKind;
  platform::TStoreValue Logical;
  Logical.Kind = TKind::Integer;
  switch (AValue.Kind) {
    case TKind::Integer:
      Logical.Integer = AValue.Integer != 0 ? 1 : 0;
      break;
    case TKind::Real:
      Logical.Integer = AValue.Real != 0 ? 1 : 0;
      break;
    case TKind::Text:
      Logical.Integer = SameText(AValue.Text, "true") || SameText(AValue.Text, "t") ||
                                (std::atof(AValue.Text.c_str()) != 0)
                            ? 1
                            : 0;
      break;
    case TKind::Null:
      return AValue;
  }
  return Logical;
}

// Step two: the rows for the store table, evaluated by the insert statement
// in a table qryAds with the store table's columns and declared types.
std::vector<TTableRow> BuildRows(platform::TLocalEngine& AEngine,
                                 const TRefreshStatements& AStatements, const TColumns& ADeclared) {
  AEngine.CreateTable("qryAds", ADeclared);
  AEngine.Run(AStatements.Insert);
  std::vector<bool> Logical;
  for (const auto& Column : ADeclared) Logical.push_back(IsLogical(Column.second));
  std::vector<TTableRow> Rows;
  for (auto& Values : AEngine.Select("SELECT * FROM qryAds")) {
    TTableRow& Row = Rows.emplace_back();
    Row.Present.assign(ADeclared.size(), '0');
    Row.Values.reserve(ADeclared.size());
    for (std::size_t I = 0; I < ADeclared.size() && I < Values.size(); ++I) {
      if (Values[I].Kind == platform::TStoreValue::TKind::Null) continue;
      Row.Present[I] = '1';
      Row.Values.push_back(Logical[I] ? AsLogical(Values[I]) : std::move(Values[I]));
    }
  }
  return Rows;
}

// Step three: the store table's rows replaced by ARows in one transaction.
void ReplaceRows(platform::IStoreConnection& AStore, const TRefreshStatements& AStatements,
                 const TColumns& ADeclared, std::vector<TTableRow> ARows) {
  AStore.BeginTransaction();
  try {
    AStore.Execute(AStatements.Delete);
    AStore.Open(AStatements.OpenTarget);
    // One prepared insert for each run of rows that give the same columns.
    for (std::size_t Start = 0; Start < ARows.size();) {
      std::size_t End = Start;
      std::vector<std::vector<platform::TStoreValue>> Batch;
      while (End < ARows.size() && ARows[End].Present == ARows[Start].Present) {
        Batch.push_back(std::move(ARows[End].Values));
        ++End;
      }
      if (!Batch.front().empty()) {
        std::vector<std::string> Columns;
        for (std::size_t I = 0; I < ADeclared.size(); ++I) {
          if (ARows[Start].Present[I] == '1') Columns.push_back(ADeclared[I].first);
        }
        const std::vector<std::string> Marks(Columns.size(), "?");
        AStore.ExecuteMany("Insert Into " + std::string(AStatements.Table) + " (" +
                               Join(Columns, ", ") + ") Values (" + Join(Marks, ", ") + ")",
                           Batch);
      } else {
        for (std::size_t I = Start; I < End; ++I) {
          AStore.Execute("Insert Into " + std::string(AStatements.Table) + " Default Values");
        }
      }
      Start = End;
    }
    AStore.Execute(AStatements.FixUp);
    AStore.Commit();
  } catch (...) {
    try {
      AStore.Rollback();
    } catch (...) {
      // The connection is gone; the server drops the transaction with it.
    }
    throw;
  }
}

void Refresh(dashboard::ThwMongo& AhwMongo, storedb::TStoreDatabase& AStore,
             const TRefreshStatements& AStatements) {
  platform::TLocalEngine Engine(DocumentTable());
  LoadDocuments(AhwMongo, AStatements, Engine);
  platform::IStoreConnection& Store = AStore.Dictionary();
  const TColumns Declared = Store.Columns(AStatements.Table);
  ReplaceRows(Store, AStatements, Declared, BuildRows(Engine, AStatements, Declared));
}

}  // namespace

TWicRefresh::TWicRefresh(dashboard::ThwMongo& AhwMongo, storedb::TStoreDatabase& AStore)
    : FhwMongo(AhwMongo), FStore(AStore) {}

void TWicRefresh::DoUpdateWicCat() {
  Refresh(FhwMongo, FStore, kCategories);
}
void TWicRefresh::DoUpdateWicAPL() {
  Refresh(FhwMongo, FStore, kProducts);
}

}  // namespace veltor::actions
