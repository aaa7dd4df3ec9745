#include "ValueQueries.h"

#include <algorithm>

#include "Probes.h"
#include "ValueStatements.h"
#include "dashboard/MongoSupport.h"
#include "platform/Text.h"

namespace veltor::collect {

namespace {
constexpr const char* kTmpcalcSize = "Tmpcalc_Size";
}  // namespace

TValueQueries::TValueQueries(storedb::TStoreDatabase& AStore, dashboard::TChangeTracker& AChanges,
                             platform::IEventLog& AEventLog)
    : FStore(AStore), FChanges(AChanges), FEventLog(AEventLog) {}

void TValueQueries::PushDataSetValues(const std::string& AQueryS, TADSTableType ATableType) {
  try {
    PushDataSetValues(FStore.Query(AQueryS, ATableType == TADSTableType::ttCDX
                                                ? storedb::TStoreTables::FreeTables
                                                : storedb::TStoreTables::Dictionary));
  } catch (const std::exception& E) {
    platform::LogFailure(FEventLog, platform::TEventId::Cycle, "PushDataSet Error: ", E);
  }
}

void TValueQueries::PushDataSetValues(storedb::TAdsQuery& ADataSet) {
  ADataSet.Open();
  if (ADataSet.IsEmpty()) return;
  for (std::size_t I = 0; I < ADataSet.FieldCount(); ++I) {
    const std::string Name = ADataSet.FieldName(I);
    const std::string Value =
        SameText(Name, kTmpcalcSize) ? FormatByteSize(ADataSet.AsFloat(I)) : ADataSet.AsString(I);
    FChanges.SaveCurrentValue(Name, Trim(Value));
  }
}

void TValueQueries::PushZelkWin3Modules() {
  storedb::TAdsQuery& Query = FStore.Query(kL1);
  Query.Open();
  if (Query.IsEmpty()) return;
  for (; !Query.Eof(); Query.Next()) {
    // A name the dashboard cannot take as a field path is left out of the
    // upload there, with its reason logged once.
    FChanges.SaveCurrentValue("ZelkWin3_Module." + Query.AsString(0), "T");
  }
  Query.Close();
}

void TValueQueries::PushSyncClients() {
  storedb::TAdsQuery& Query = FStore.Query(kL2);
  Query.Open();
  if (Query.IsEmpty()) return;
  for (; !Query.Eof(); Query.Next()) {
    std::string Name = Query.AsString(0);
    if (Name.empty()) continue;  // the script's answer when there is no client table
    std::replace(Name.begin(), Name.end(), '.', '-');
    FChanges.SaveCurrentValue("SyncClients." + Name, "T");
  }
  Query.Close();
}

}  // namespace veltor::collect
