// Times the WIC refresh of 20,000 product and 200 category documents from
// the dashboard (FerretDB) into the store database, against the limit of
// the store side measured in the same run: the same rows written by one
// prepared insert in one transaction, without reading the dashboard.
//
//   build/release/bench/wic_benchmark [products] [categories]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "BenchSupport.h"
#include "dashboard/hwMongo.h"
#include "fakes/FakeNetwork.h"
#include "fakes/FakeProcesses.h"
#include "fakes/ManualEventLoop.h"
#include "fakes/RecordingEventLog.h"
#include "host/VeltorService.h"
#include "platform/Credentials.h"
#include "support/DashboardAdmin.h"
#include "support/FerretDb.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"

using namespace veltor;
using TClock = std::chrono::steady_clock;

namespace {

// Writes straight to the dashboard through an admin client, bypassing the service. A failed batch
// ends the whole process with code 1, so no timing is ever printed for a partly filled collection.
// An ACount of zero inserts nothing.
void InsertDocuments(int APort, const char* ACollection, int ACount, bool AProducts) {
  const dashboard::TClient Client = testing_support::DashboardAdmin(APort);
  dashboard::TCollection Target(mongoc_client_get_collection(Client.get(), "harwick", ACollection));
  // With the defaults, 20,000 products go in as 20 inserts of 1,000 and the 200 categories as one
  // short batch.
  constexpr int kBatch = 1000;
  for (int Start = 0; Start < ACount; Start += kBatch) {
    // Documents owns the bson values and Pointers only borrows them for the driver call, so both
    // must live until the insert returns.
    std::vector<dashboard::TBson> Documents;
    std::vector<const bson_t*> Pointers;
    for (int I = Start; I < std::min(ACount, Start + kBatch); ++I) {
      dashboard::TBson Document(bson_new());
      const std::string N = std::to_string(I);
      if (AProducts) {
        char Upc[18];
        // Seventeen digits and the terminator fill the buffer exactly: I = 42 gives
        // 00000000000000042. Each product thus gets its own code.
        std::snprintf(Upc, sizeof Upc, "%017d", I);
        BSON_APPEND_UTF8(Document.get(), "UPC_PLU", Upc);
        BSON_APPEND_INT32(Document.get(), "UPC_UPLDataLength", 12);
        // Product 37 gets category 17 and subcategory 7, the pair that category document 177
        // carries (177 / 10 and 177 % 10). The products use 20 such pairs, the highest being 19
        // and 9 from document 199, so with fewer than 200 categories some products name a pair
        // that has no document.
        BSON_APPEND_INT32(Document.get(), "CategoryCode", I % 20);
        BSON_APPEND_INT32(Document.get(), "SubCategoryCode", I % 10);
        BSON_APPEND_UTF8(Document.get(), "CategoryDescription", "Milk and dairy");
        BSON_APPEND_UTF8(Document.get(), "SubCategoryDescription", "Whole milk");
        BSON_APPEND_UTF8(Document.get(), "ItemDescription", ("Whole milk gallon " + N).c_str());
        BSON_APPEND_INT32(Document.get(), "BenefitQuantity", 100 + I % 300);
        BSON_APPEND_UTF8(Document.get(), "UnitOfMeasure", "GAL");
        BSON_APPEND_UTF8(Document.get(), "PurchaseIndicator", I % 2 ? "1" : "0");
      } else {
        BSON_APPEND_INT32(Document.get(), "CategoryCode", I / 10);
        BSON_APPEND_INT32(Document.get(), "SubCategoryCode", I % 10);
        BSON_APPEND_UTF8(Document.get(), "CategoryDescription", ("Category " + N).c_str());
        BSON_APPEND_UTF8(Document.get(), "SubCategoryDescription", "Any");
        BSON_APPEND_UTF8(Document.get(), "BenefitUnitDescription", I % 2 ? "OUNCE" : "GALLON");
      }
      // The raw pointer is taken before the move, while Document still owns the bson. The bson
      // itself stays where it is on the heap, so the pointer remains good when the vector grows.
      Pointers.push_back(Document.get());
      Documents.push_back(std::move(Document));
    }
    bson_error_t Error;
    if (!mongoc_collection_insert_many(Target.get(), Pointers.data(), Pointers.size(), nullptr,
                                       nullptr, &Error)) {
      std::fprintf(stderr, "insert failed: %s\n", Error.message);
      std::exit(1);
    }
  }
}

// The rows of ATable as values, to write them again.
std::vector<std::vector<platform::TStoreValue>> ReadRows(platform::IStoreConnection& AStore,
                                                         const std::string& ATable) {
  std::vector<std::vector<platform::TStoreValue>> Rows;
  auto Result = AStore.Open("Select * From " + ATable);
  for (; !Result->Eof(); Result->Next()) {
    std::vector<platform::TStoreValue> Row;
    for (std::size_t I = 0; I < Result->FieldCount(); ++I) {
      platform::TStoreValue Value;
      // Each value is kept as text whatever its column type, so the later insert binds text
      // throughout.
      Value.Kind = platform::TStoreValue::TKind::Text;
      Value.Text = Result->AsString(I);
      Row.push_back(Value);
    }
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

// Processor time of this whole process, all its threads included. Work done by other processes,
// such as a database server, is not in it, which is why wall time is measured beside it.
double CpuSeconds() {
  timespec Time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Time);
  return static_cast<double>(Time.tv_sec) + static_cast<double>(Time.tv_nsec) / 1e9;
}

double Seconds(TClock::time_point AStart) {
  return std::chrono::duration<double>(TClock::now() - AStart).count();
}

// Times are in seconds. Clean turns false when the service wrote anything to its event log during
// the run.
struct TFigures {
  double Refresh = 0;
  double RefreshCpu = 0;
  bool Clean = true;
};

// Measures one transport from a fresh folder and a fresh dashboard. The order matters: the refresh
// must fill the store tables first, because the limit is measured by rewriting the rows it left
// there.
TFigures Run(int Products, int Categories, testing_support::TStoreTransport ATransport) {
  bench::PrintTransportHeading(ATransport);
  // Declared first and so destroyed last, after the server, the service and the connections that
  // work with files below it.
  testing_support::TTempFolder Install;
  ::setenv("XDG_DATA_HOME", (Install / "data-home").c_str(), 1);
  ::unsetenv("CREDENTIALS_DIRECTORY");
  testing_support::TFerretDb Server;
  InsertDocuments(Server.Port(), "OrvelWicAPL", Products, true);
  InsertDocuments(Server.Port(), "OrvelWicCat", Categories, false);

  const auto Dictionary = testing_support::CreateStoreDictionary(Install / "store");
  testing_support::RunSql(Dictionary,
                          "INSERT INTO FsData (EnterpriseID, StoreID) VALUES ('E', 'S')");
  testing_support::WriteStoreCredentials(Install / "credentials");
  testing_support::WriteDashboardCredential(Install / "credentials");
  Install.Write("Ads.ini", "[Databases]\nZelkWin3DD=" + Dictionary.string() + ";D\n");
  Install.Write("VeltorSvc.ini",
                "[Settings]\nZelkUpgradePath=/none/\n[Dashboard]\nUri=" + Server.Uri() + "\n" +
                    testing_support::StoreDatabaseSection(ATransport));

  fakes::TManualEventLoop Loop;
  fakes::TRecordingEventLog Log;
  fakes::TFakeNetwork Network;
  fakes::TFakeHttpClient Http;
  fakes::TFakeProcesses Processes;
  auto StoreClient = platform::CreateStoreClient(Install.Path());
  // The loop, log, fakes and store client are declared before the service, so they outlive it.
  TVeltorService Service(
      {Loop, Log, Install / "VeltorSvc", *StoreClient, Network, Http, Processes});
  // A client of its own, for what the dashboard alone costs.
  dashboard::ThwMongo hwMongo(Service.DashboardSettings());
  Service.LoadIniSettings();
  Service.CallPushValuesToDashboard();  // connects the service's dashboard client
  // Both dashboard clients connect before the first clock starts, which keeps connection time out
  // of the figures.
  hwMongo.DoConnect("harwick", "VeltorMain");

  // What the dashboard alone costs: the same documents read through one cursor.
  const auto ReadStart = TClock::now();
  const double ReadCpuStart = CpuSeconds();
  std::size_t Read = 0;
  dashboard::TLocalBson All;
  for (const char* Collection : {"OrvelWicCat", "OrvelWicAPL"}) {
    // The callback only counts, so this figure holds no work on the fields and no store writes.
    hwMongo.FindDocuments("harwick", Collection, All.Get(), [&](const bson_t&) { ++Read; });
  }
  const double DashboardRead = Seconds(ReadStart);
  const double DashboardReadCpu = CpuSeconds() - ReadCpuStart;

  const auto Start = TClock::now();
  const double CpuStart = CpuSeconds();
  Service.DoUpdateWicCat();
  Service.DoUpdateWicAPL();
  const double Refresh = Seconds(Start);
  const double RefreshCpu = CpuSeconds() - CpuStart;

  const auto Connection = StoreClient->Connect(
      {"ZelkWin3DD", "User1", platform::ReadCredential(Install / "credentials", "store-password"),
       platform::TTableType::Default, testing_support::ServerSettings(ATransport)});
  platform::IStoreConnection& Store = *Connection;
  // The rows are loaded into memory before the limit's clock starts, so reading them back is not
  // charged to it.
  const auto CategoryRows = ReadRows(Store, "WicCat");
  const auto ProductRows = ReadRows(Store, "WicApl");
  const auto LimitStart = TClock::now();
  const double LimitCpuStart = CpuSeconds();
  Store.BeginTransaction();
  // The table still holds the refreshed rows. Without the delete, the insert would add them a
  // second time.
  Store.Execute("Delete From WicCat;");
  // The six placeholders must match the columns of WicCat, since ReadRows returns one value per
  // column; the ten for WicApl below follow the same rule. A column added to either table needs a
  // placeholder here.
  Store.ExecuteMany("Insert Into WicCat Values (?, ?, ?, ?, ?, ?)", CategoryRows);
  Store.Execute("Delete From WicApl;");
  Store.ExecuteMany("Insert Into WicApl Values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", ProductRows);
  Store.Commit();
  const double Limit = Seconds(LimitStart);
  const double LimitCpu = CpuSeconds() - LimitCpuStart;

  // The rows written are counted from the store after the refresh, so a difference from the
  // requested documents shows up here.
  std::printf("documents: %d products, %d categories (rows written: %zu, %zu)\n", Products,
              Categories, ProductRows.size(), CategoryRows.size());
  std::printf("refresh from the dashboard: %.3f s\n", Refresh);
  std::printf("limit (one prepared insert, one transaction, no dashboard read): %.3f s\n", Limit);
  // A refresh of 1.5 s against a limit of 0.5 s prints 3.00; 1.00 would mean that reading the
  // dashboard cost nothing extra.
  std::printf("ratio: %.2f\n", Refresh / Limit);
  std::printf("reading the %zu documents from the dashboard alone: %.3f s, CPU %.3f s\n", Read,
              DashboardRead, DashboardReadCpu);
  std::printf("CPU time of the service: refresh %.3f s, limit %.3f s, ratio %.2f\n", RefreshCpu,
              LimitCpu, RefreshCpu / LimitCpu);
  return {Refresh, RefreshCpu, Log.Entries.empty()};
}

}  // namespace

// Both transports in one run, the stand-in first.
int main(int argc, char** argv) {
  // An argument that is not a number becomes 0, which leaves that collection empty.
  const int Products = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int Categories = argc > 2 ? std::atoi(argv[2]) : 200;
  const TFigures StandIn = Run(Products, Categories, testing_support::TStoreTransport::StandIn);
  const TFigures Odbc = Run(Products, Categories, testing_support::TStoreTransport::Odbc);
  std::printf("== ODBC against the stand-in: refresh wall time %.2f times, CPU time %.2f times\n",
              Odbc.Refresh / StandIn.Refresh, Odbc.RefreshCpu / StandIn.RefreshCpu);
  // Slow timings don't fail the benchmark; an event log entry in either run does.
  return StandIn.Clean && Odbc.Clean ? 0 : 1;
}
