#include <gtest/gtest.h>

#include "platform/sqlite/AdvantageDialect.h"

namespace veltor::platform::sqlite {
namespace {

class TProcedures final : public IProcedureSource {
 public:
  std::string RowSource(std::string_view AName,
                        const std::vector<std::string>& AArguments) override {
    std::string Text = "SELECT rows of " + std::string(AName);
    for (const auto& Argument : AArguments) Text += " [" + Argument + "]";
    return Text;
  }
};

TEST(AdvantageDialectTest, ScriptsSplitIntoStatementsAndTryBlocks) {
  const auto Steps = ParseScript(
      "Try Select 1 From A; Select ';' From B; Catch All Select 0 From System.Iota; End; "
      "Update T Set X = (Select Case When Y Then 1 End From Z);");
  ASSERT_EQ(Steps.size(), 2u);
  ASSERT_TRUE(Steps[0].IsTry);
  ASSERT_EQ(Steps[0].Try.size(), 2u);
  EXPECT_EQ(Steps[0].Try[1].Text(), "Select ';' From B");
  ASSERT_EQ(Steps[0].Catch.size(), 1u);
  EXPECT_EQ(Steps[0].Catch[0].Text(), "Select 0 From System.Iota");
  EXPECT_EQ(Steps[1].Text(), "Update T Set X = (Select Case When Y Then 1 End From Z)");

  const auto Empty = ParseScript("Try Execute Procedure sp_SetStatementLimit(0); Catch All End;");
  ASSERT_EQ(Empty.size(), 1u);
  EXPECT_EQ(Empty[0].Try.size(), 1u);
  EXPECT_TRUE(Empty[0].Catch.empty());

  const auto Nested = ParseScript("Try Try Select 1; Catch All End; Catch All Select 2; End");
  ASSERT_EQ(Nested.size(), 1u);
  ASSERT_EQ(Nested[0].Try.size(), 1u);
  EXPECT_TRUE(Nested[0].Try[0].IsTry);

  EXPECT_THROW(ParseScript("Try Select 1; Catch All Select 2;"), std::runtime_error);

  // A step ending in a line comment keeps it: a limit goes on a line of its own.
  const auto Commented = ParseScript("/* first */ Select Top 1 a From t -- the first\n; Select 2");
  ASSERT_EQ(Commented.size(), 2u);
  EXPECT_EQ(Commented[0].Text(), "Select Top 1 a From t -- the first");
  TProcedures Procedures;
  EXPECT_EQ(Translate(Commented[0].Tokens, Procedures).Sql,
            "Select a From t -- the first\nLIMIT 1");
}

TEST(AdvantageDialectTest, StatementsTranslateIntoSqlite) {
  TProcedures Procedures;
  const std::vector<std::pair<const char*, const char*>> Cases = {
      {"Select Top 1 a From t Order By b;", "Select a From t Order By b LIMIT 1"},
      {"Select Top 1 a From t -- the first\n", "Select a From t -- the first\nLIMIT 1"},
      {"Select x From (Select Top 2 a x From t Order By b) q",
       "Select x From (Select a x From t Order By b LIMIT 2) q"},
      {"Select Trim(Cast(a AS SQL_CHAR))+'.'+Cast(b as sql_double) v",
       "Select Trim(Cast(a AS TEXT))||'.'||Cast(b as REAL) v"},
      {"Select a+(b*c) From t", "Select a+(b*c) From t"},
      {"Select 1 From t Where d>=Date()-30 And e<Date() And f<Now()",
       "Select 1 From t Where d>=date('now','localtime','-30 days') And e<date('now','localtime') "
       "And f<datetime('now','localtime')"},
      {"Select TimeStampDiff(SQL_TSI_MINUTE, Min(a), Now()) m",
       "Select ((CAST(strftime('%s', (datetime('now','localtime'))) AS INTEGER) - "
       "CAST(strftime('%s', (Min(a))) AS INTEGER)) / 60) m"},
      {"Select v From (EXECUTE PROCEDURE sp_GetTableSizeInfo('Tmp''Calc')) a",
       "Select v From (SELECT rows of sp_GetTableSizeInfo [Tmp'Calc]) a"},
      {"Execute Procedure sp_mgGetInstallInfo()", "SELECT rows of sp_mgGetInstallInfo"},
      {"Execute Procedure sp_SetStatementLimit(0)", ""},
      {"Select 'a+b' + x, 'Date()' From t -- Top 3\n",
       "Select 'a+b' || x, 'Date()' From t -- Top 3"},
  };
  for (const auto& [Statement, Expected] : Cases) {
    EXPECT_EQ(TranslateStatement(Statement, Procedures).Sql, Expected) << Statement;
  }
  for (const char* Wrong : {"Select TimeStampDiff(SQL_TSI_YEAR, a, b)", "Select Contains(a, b)",
                            "Select Contains(a)"}) {
    EXPECT_THROW(TranslateStatement(Wrong, Procedures), std::runtime_error) << Wrong;
  }
}

TEST(AdvantageDialectTest, SelectItemsThatYieldTrueOrFalseAreLogical) {
  TProcedures Procedures;
  EXPECT_EQ(TranslateStatement("Select IIF(Count(*)>0, True, False) eWIC, Count(*) n, "
                               "Max(IIF(x, 1, 0)) m From t Where y = True",
                               Procedures)
                .LogicalItems,
            (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(TranslateStatement("Select * From t", Procedures).LogicalItems.empty());
}

}  // namespace
}  // namespace veltor::platform::sqlite
