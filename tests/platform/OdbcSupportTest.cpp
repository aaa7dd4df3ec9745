/*
 * Checks the ODBC helpers that work on text and diagnostic records alone, so no driver or database
 * is needed. They cover the way of a connection: filling in the connection template, masking the
 * password in what is shown, turning driver diagnostics into a readable reason, and judging
 * whether a script or a refused write touches the read-only rule. Expected texts are compared
 * literally, so a change of wording in the helpers must be made here too.
 */
#include <gtest/gtest.h>

#include "platform/odbc/OdbcSupport.h"

namespace veltor::platform::odbc {
namespace {

// Braces are added only where needed, and a closing brace inside them is doubled: a}b becomes
// {a}}b}. Placeholders are found in any letter case, while {Store}, which is none of them, stays
// as the driver's name.
TEST(OdbcSupportTest, ValuesAreBracedWhereTheyCouldEndTheirAttribute) {
  const std::string Template = "Driver={Store};Data Source={Path};UID={user};PWD={PASSWORD};";
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"plain", "PWD=plain;"}, {"a;b", "PWD={a;b};"},     {"a}b", "PWD={a}}b};"},
      {"{x}", "PWD={{x}}};"},  {" edge", "PWD={ edge};"}, {"", "PWD=;"},
  };
  for (const auto& [Password, Expected] : Cases) {
    const std::string Text = ExpandConnectionTemplate(
        Template, {"\\\\10.0.0.5:6262\\Data\\Z.add", "User1", Password}, false);
    EXPECT_EQ(Text,
              "Driver={Store};Data Source=\\\\10.0.0.5:6262\\Data\\Z.add;UID=User1;" + Expected)
        << Password;
  }
  // The last argument asks for the text to show: the password becomes *** and gets no braces, even
  // though a;b would need them in the real string.
  EXPECT_EQ(ExpandConnectionTemplate("PWD={Password};X={Unknown}", {"", "", "a;b"}, true),
            "PWD=***;X={Unknown}");
}

TEST(OdbcSupportTest, TheSecretIsMaskedWhereverItStands) {
  EXPECT_EQ(MaskSecret("login pw1 failed for pw1", "pw1"), "login *** failed for ***");
  // An empty secret must change nothing, since an empty search text is found at every position.
  EXPECT_EQ(MaskSecret("nothing to hide", ""), "nothing to hide");
  // The secret is masked in its brace-doubled form a}}b as well as plainly, because a driver may
  // repeat the connection string it was given.
  EXPECT_EQ(MaskSecret("PWD={a}}b};x=a}b", "a}b"), "PWD={***};x=***");
}

TEST(OdbcSupportTest, FailuresAreToldApartByTheirStates) {
  const std::chrono::seconds Limit(15);
  // The state alone does not decide. 01000 is a general warning that here means a missing driver,
  // and 08001 stands both for a refused password and for a server out of reach, so the refused
  // login has to be recognised first.
  const std::vector<std::pair<std::vector<TDiagnostic>, std::string>> Connects = {
      {{{"IM002", 0, "Data source name not found"}}, "is not installed"},
      {{{"01000", 0, "[unixODBC][Driver Manager]Can't open lib 'x' : file not found"}},
       "is not installed"},
      {{{"28000", 7017, "Invalid user name or password"}}, "the login was refused"},
      {{{"08001", 101, "FATAL:  password authentication failed for user \"veltor\""}},
       "the login was refused"},
      {{{"HYT00", 0, "Login timeout expired"}}, "did not answer the login within 15 s"},
      {{{"08001", 6420, "Server not found"}}, "cannot be reached"},
      {{{"HY000", 14, "connect failed"}}, "the driver refused the connection"},
  };
  for (const auto& [Records, Expected] : Connects) {
    EXPECT_NE(DescribeConnectFailure(Records, Limit).find(Expected), std::string::npos)
        << DiagnosticText(Records);
  }
  // The flag says that the caller's own time limit ended the statement; the driver reports just an
  // interruption, under a general state.
  EXPECT_EQ(DescribeStatementFailure({{"HY000", 9, "interrupted"}}, true, std::chrono::seconds(60)),
            "the statement was stopped after its time limit of 60 s");
  // Without the flag, the driver's own timeout state leads to the same text.
  EXPECT_EQ(DescribeStatementFailure({{"HYT00", 0, "Timeout expired"}}, false, Limit),
            "the statement was stopped after its time limit of 15 s");
  EXPECT_EQ(DescribeStatementFailure({{"42S02", 0, "no table"}}, false, Limit),
            "the statement failed");
  // Blanks at the end of a message are dropped before the records are joined.
  EXPECT_EQ(DiagnosticText({{"42S02", 0, "no table "}, {"01000", 0, "info"}}),
            "[42S02] no table; [01000] info");
}

TEST(OdbcSupportTest, AWriteRefusedAsReadOnlyIsKnownByItsStateOrSqlitesCode) {
  EXPECT_TRUE(
      IsRefusedWrite({{"25006", 7, "cannot execute DELETE in a read-only transaction"}}, false));
  EXPECT_TRUE(IsRefusedWrite({{"HY000", 8, "attempt to write a readonly database (8)"}}, true));
  // SQLite's code means nothing from another driver.
  EXPECT_FALSE(IsRefusedWrite({{"HY000", 8, "some other failure"}}, false));
  // Being SQLite is not enough either: code 1 is an ordinary error, not a refused write.
  EXPECT_FALSE(IsRefusedWrite({{"HY000", 1, "no such table: T (1)"}}, true));
}

// The answer leans towards true: where two readings of a script differ, it counts as able to end
// the transaction, even if no Commit is in it. Take E'\''; Commit; Select 'estring'. PostgreSQL
// ends the first text before the semicolon and runs the Commit, while a reader without backslash
// escapes takes '' as a doubled quote and sees the Commit as text. Comments differ likewise, as
// PostgreSQL nests them. False is expected for single statements whose keywords stand in texts, in
// longer words or as the End of a Case.
TEST(OdbcSupportTest, AScriptThatCouldEndTheReadOnlyTransactionIsKnownBeforeItIsSent) {
  const std::vector<std::pair<std::string, bool>> Cases = {
      {"Select Count(*) From T", false},
      {"Select Case When X > 0 Then 'Commit' Else 'End' End AS Word From T;  ;\n", false},
      {"Select Committed, Ended From T", false},
      // A ';' in a text is the text's; in a comment or a quoted name a
      // driver that splits scripts itself may end the statement there.
      {"Select 'a;b', 'Commit; Delete From T' From T", false},
      {"Select 1 -- ;\nCommit", true},
      {"Select \"a;\" From T; Commit", true},
      {"Select Case When X > 0 Then 'Commit' Else 'End' End AS Word From T; Select 1;", true},
      // What PostgreSQL reads otherwise than the script reader does.
      {"Delete From T Where X = 1; Select 1 /* /* */ ( */ ; Commit; Select 'nested'", true},
      {"Select 1 /* /* */ ( */", true},
      {"Delete From T Where X = 2; Select E'\\''; Commit; Select 'estring' -- '", true},
      {"Select E'\\''", true},
      {"Delete From T; Commit;", true},
      {"Delete From T;\n  commit work", true},
      {"Rollback; Delete From T", true},
      {"Delete From T; End; Select 1", true},
      {"Abort; Delete From T", true},
      {"Begin; Select 1", true},
      {"Savepoint a; Delete From T; Release a", true},
      {"Try Select 1; Catch All Commit; End;", true},
      {"/* a comment */ COMMIT", true},
      // A dollar quote would hide the COMMIT from the script's reading.
      {"Select $q$'$q$; Commit; Select '1'", true},
  };
  for (const auto& [Script, Expected] : Cases) {
    EXPECT_EQ(MayEndTransaction(Script), Expected) << Script;
  }
}

}  // namespace
}  // namespace veltor::platform::odbc
