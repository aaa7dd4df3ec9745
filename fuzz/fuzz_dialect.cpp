// The dialect translator: any script splits and translates, or is refused
// with an error.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite/AdvantageDialect.h"

namespace sqlite = veltor::platform::sqlite;

namespace {
// Stands in for the database's stored procedures, so that a script calling one can be translated
// without a database.
class TProcedures final : public sqlite::IProcedureSource {
 public:
  std::string RowSource(std::string_view AName, const std::vector<std::string>&) override {
    // Names are cut to eight characters: "GetStoreInfo" gives "SELECT 1 AS GetStore".
    return "SELECT 1 AS " + std::string(AName.substr(0, 8));
  }
};

void Translate(const std::vector<sqlite::TScriptStep>& ASteps, TProcedures& AProcedures) {
  for (const auto& Step : ASteps) {
    if (Step.IsTry) {
      // A try step holds nested step lists, so both branches are walked, however deep they go.
      Translate(Step.Try, AProcedures);
      Translate(Step.Catch, AProcedures);
      continue;
    }
    // Caught per step, so one refused statement does not keep the later ones from being
    // translated.
    try {
      (void)sqlite::Translate(Step.Tokens, AProcedures);
    } catch (const std::runtime_error&) {
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string_view Script(reinterpret_cast<const char*>(AData), ASize);
  TProcedures Procedures;
  try {
    Translate(sqlite::ParseScript(Script), Procedures);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
