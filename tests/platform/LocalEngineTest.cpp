#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sqlite/LocalEngine.h"

namespace veltor::platform {
namespace {

using TKind = TFieldView::TKind;

TFieldView Text(std::string_view AName, std::string_view AText) {
  return {AName, TKind::Text, 0, 0, AText};
}
TFieldView Number(std::string_view AName, long long AValue) {
  return {AName, TKind::Integer, AValue, 0, {}};
}

// A row of Select as one text, "null" for a null: easy to compare.
std::vector<std::string> Texts(const std::vector<std::vector<TStoreValue>>& ARows) {
  std::vector<std::string> Out;
  for (const auto& Row : ARows) {
    std::string Line;
    for (const auto& Value : Row) {
      if (!Line.empty()) Line += "|";
      switch (Value.Kind) {
        case TStoreValue::TKind::Null:
          Line += "null";
          break;
        case TStoreValue::TKind::Integer:
          Line += "i" + std::to_string(Value.Integer);
          break;
        case TStoreValue::TKind::Real:
          Line += "r" + std::to_string(Value.Real);
          break;
        case TStoreValue::TKind::Text:
          Line += "'" + Value.Text + "'";
          break;
      }
    }
    Out.push_back(Line);
  }
  return Out;
}

TEST(LocalEngineTest, RowsOfChangingLayoutsLoadIntoColumnsThatGrowWithTheirFields) {
  TLocalEngine Engine({"qryMongo", {{"_id", "TEXT"}}, {"Flag"}});
  Engine.BeginLoad();
  // The same layout twice (the second binds through the first's insert),
  // then a new field, a letter-case twin within a row, a field order of
  // its own, and the first layout again.
  std::string Reused = "b";
  const std::vector<std::vector<TFieldView>> Rows = {
      {Number("_id", 1), Text("Name", "a")},
      {Number("_id", 2), Text("Name", Reused)},
      {Text("_id", "3"), Text("Name", "c"), Text("Flag", "1")},
      {Text("_id", "4"), Text("name", "d"), Text("NAME", "twin"), Number("Flag", 1)},
      {Text("Flag", "0"), Text("_id", "5")},
      {Number("_id", 6), Text("Name", "f")},
  };
  for (const auto& Row : Rows) Engine.AddRow(Row);
  Reused = "changed after its row loaded";
  Engine.EndLoad();

  // _id keeps its text affinity; Flag, numeric, compares alike as '1' and 1.
  EXPECT_EQ(Texts(Engine.Select("SELECT _id, Name, Flag, Flag = '1' FROM qryMongo ORDER BY _id")),
            (std::vector<std::string>{"'1'|'a'|null|null", "'2'|'b'|null|null", "'3'|'c'|i1|i1",
                                      "'4'|'d'|i1|i1", "'5'|null|i0|i0", "'6'|'f'|null|null"}));

  Engine.CreateTable("qryAds", {{"LineID", "INTEGER"}, {"Description", "CHAR(20)"}});
  Engine.Run("INSERT INTO qryAds SELECT _id, Name FROM qryMongo WHERE Name IS NOT NULL");
  EXPECT_EQ(Texts(Engine.Select("SELECT * FROM qryAds WHERE LineID < 3")),
            (std::vector<std::string>{"i1|'a'", "i2|'b'"}));
}

TEST(LocalEngineTest, AFailingStatementSaysItIsTheLocalEngines) {
  TLocalEngine Engine({"qryMongo", {{"_id", "TEXT"}}, {}});
  for (const char* Sql : {"SELECT Missing FROM qryMongo", "NOT SQL", ""}) {
    SCOPED_TRACE(Sql);
    try {
      Engine.Select(Sql);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& E) {
      EXPECT_TRUE(std::string(E.what()).starts_with("Local SQL: ")) << E.what();
    }
  }
  EXPECT_THROW(Engine.Run("INSERT INTO qryMongo (Missing) VALUES (1)"), std::runtime_error);
}

}  // namespace
}  // namespace veltor::platform
