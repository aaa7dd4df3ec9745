/*
 * Pins down how the text helpers treat single bytes at their edges, from trimming and number
 * reading to the repair of broken UTF-8 and the hiding of passwords. The tests share no fixture or
 * state, so they can run in any order. The larger ones walk a table of inputs and expected results
 * with EXPECT checks, so a failing row is reported and the rows after it still run. Non-ASCII
 * input is mostly spelled as hex escapes, which fixes the exact bytes whatever encoding the source
 * is read in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Text.h"

namespace veltor {
namespace {

TEST(TextTest, TrimRemovesEveryControlCharacterAndBlankAtBothEnds) {
  // The blank between "value" and "x" stays: trimming works inward from both ends and stops at the
  // first character above 32.
  EXPECT_EQ(Trim(" \t\r\n\x01value x\x1f \x20"), "value x");
  EXPECT_EQ(Trim("\x7f"), "\x7f");  // DEL is above 32 and stays
  EXPECT_EQ(Trim("   "), "");
}

TEST(TextTest, CaseRulesChangeOnlyAsciiLetters) {
  EXPECT_TRUE(SameText("HwBackup.EXE", "hwbackup.exe"));
  // The second bytes, A9 and 89, differ by 0x20 just as 'a' and 'A' do, so folding by that bit
  // without an ASCII range check would wrongly match them.
  EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));  // é and É differ outside ASCII
  // The result is a zero-based byte offset: "D:\Data\" takes positions 0 to 7, so the match starts
  // at 8, found although the case differs.
  EXPECT_EQ(FindText("D:\\Data\\zelkwin3dd.ADD;D", "ZelkWin3DD.add"), 8u);
}

TEST(TextTest, IntegersReadAsTheSettingsFileReadsThem) {
  // Hex digits fill a 32-bit pattern, so 0xFFFFFFFF reads as -1, while 0x100000000 needs a 33rd
  // bit and gives no value. The whole text must be a number: a trailing letter, a second sign, a
  // sign after 0x or a leading blank gives nullopt rather than a partial result or 0.
  const std::vector<std::pair<const char*, std::optional<int>>> Cases = {
      {"30", 30},
      {"-1", -1},
      {"+7", 7},
      {"0x1E", 30},
      {"0X1e", 30},
      {"0xFFFFFFFF", -1},
      {"0x", std::nullopt},
      {"0x-1", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"99999999999", std::nullopt},
      {"0x100000000", std::nullopt},
      {"+-1", std::nullopt},
      {" 5", std::nullopt},
  };
  for (const auto& [Text, Expected] : Cases) {
    // The quotes make the empty text and the leading blank visible in a failure message.
    EXPECT_EQ(ParseIniInteger(Text), Expected) << '"' << Text << '"';
  }
}

TEST(TextTest, JoinPutsTheSeparatorsBetweenThePartsOnly) {
  struct TCase {
    std::vector<std::string> Parts;
    const char* Last;  // between the last two
    const char* Joined;
  };
  // With three parts, "a" is followed by the ordinary separator and "b" by Last, giving "a, b and
  // c". With two parts the one gap is also the last, so Last alone is used.
  const TCase Cases[] = {
      {{}, " and ", ""},
      {{"ExecSQL"}, " and ", "ExecSQL"},
      {{"a", "b"}, ", ", "a, b"},
      {{"a", "b"}, " and ", "a and b"},
      {{"a", "b", "c"}, " and ", "a, b and c"},
      {{"a", "", "c"}, ", ", "a, , c"},  // an empty part keeps its place
      {{"", ""}, " or ", " or "},
      {{"a, b", "c"}, " and ", "a, b and c"},  // a separator inside a part stays
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(Join(Case.Parts, ", ", Case.Last), Case.Joined) << Case.Joined;
  }
  // Names as a table gives them: C strings.
  const char* const Names[] = {"UpdateWicAPL", "ExecSQL"};
  // Two names have only the last gap, so this shows that without a third argument the ordinary
  // separator stands there too.
  EXPECT_EQ(Join(Names, "; "), "UpdateWicAPL; ExecSQL");
}

TEST(TextTest, TextThatIsNotUtf8GetsAReplacementCharacterForEachStrayByte) {
  const std::string R = "\xEF\xBF\xBD";
  // Replacement goes byte by byte: the cut sequence E2 82 yields two characters, not one for the
  // pair. The last row passes its length because a plain literal would end at the zero byte.
  const std::pair<std::string, std::string> Cases[] = {
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Caf\xE9 Market", "Caf" + R + " Market"},  // Latin-1
      {"\xC0\xAF", R + R},                        // an overlong '/'
      {"\xED\xA0\x80", R + R + R},                // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},        // past U+10FFFF
      {"ab\xE2\x82", "ab" + R + R},               // cut short
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [Text, Valid] : Cases) EXPECT_EQ(ValidUtf8(Text), Valid) << Text;
}

TEST(TextTest, SecretLiteralsAreRedacted) {
  // A doubled quote or closing brace belongs to the value, so {a;b}}c} is hidden whole and ",
  // db=y" survives. Keywords count only as whole words, which leaves password_hash and MyPwd
  // alone. A bare word is hidden after IDENTIFIED BY (tiger), but not after PASSWORD without an
  // equals sign, or "Select password From" would lose its From.
  const std::pair<std::string, std::string> Cases[] = {
      {"CREATE USER posadmin PASSWORD 'Head-Secret-1'", "CREATE USER posadmin PASSWORD *****"},
      {"alter role x with password \"x y\" valid until 'infinity'",
       "alter role x with password ***** valid until 'infinity'"},
      {"CREATE USER a IDENTIFIED BY 'a''b' DEFAULT TABLESPACE t",
       "CREATE USER a IDENTIFIED BY ***** DEFAULT TABLESPACE t"},
      {"alter user scott identified\n  by tiger;", "alter user scott identified\n  by *****;"},
      {"Driver=x;PWD=abc;UID=x", "Driver=x;PWD=*****;UID=x"},
      {"UID=x;Password=abc", "UID=x;Password=*****"},
      {"uid=x, pwd = {a;b}}c}, db=y", "uid=x, pwd = *****, db=y"},
      {"SET PASSWORD = 'p'; UPDATE t SET password='q' WHERE id = 1",
       "SET PASSWORD = *****; UPDATE t SET password=***** WHERE id = 1"},
      // Comments between the keyword and the literal, prefixed literals,
      // MySQL's forms, a quoted column name.
      {"ALTER ROLE x PASSWORD /* new */ 'Secr3t'", "ALTER ROLE x PASSWORD /* new */ *****"},
      {"ALTER ROLE x PASSWORD -- new\n'Secr3t'", "ALTER ROLE x PASSWORD -- new\n*****"},
      {"UPDATE u SET Password = N'my Secr3t' WHERE id = 1",
       "UPDATE u SET Password = ***** WHERE id = 1"},
      {"ALTER ROLE x PASSWORD E'Secr3t'", "ALTER ROLE x PASSWORD *****"},
      {"CREATE USER u IDENTIFIED WITH mysql_native_password BY 'Secr3t'",
       "CREATE USER u IDENTIFIED WITH mysql_native_password BY *****"},
      {"SET PASSWORD FOR u = PASSWORD('Secr3t')", "SET PASSWORD FOR u = PASSWORD(*****)"},
      {"UPDATE u SET \"Password\" = 'Secr3t' WHERE id = 1",
       "UPDATE u SET \"Password\" = ***** WHERE id = 1"},
      {"UPDATE u SET [Password]='Secr3t', x = 1", "UPDATE u SET [Password]=*****, x = 1"},
      // Unterminated: to the end.
      {"PASSWORD 'never closed; SELECT 1", "PASSWORD *****"},
      // No secret.
      {"Select Count(*) From ModuleList", "Select Count(*) From ModuleList"},
      {"Select password From users Where name = 'x'",
       "Select password From users Where name = 'x'"},
      {"Select password_hash From users Where password_hash = 'abc'",
       "Select password_hash From users Where password_hash = 'abc'"},
      {"Select Pwd2=1, MyPwd=2, identified byte", "Select Pwd2=1, MyPwd=2, identified byte"},
      // A keyword at the end, with nothing after it.
      {"ALTER USER x PASSWORD", "ALTER USER x PASSWORD"},
      {"UID=x;PWD=", "UID=x;PWD="},
      {"ALTER USER x IDENTIFIED BY ", "ALTER USER x IDENTIFIED BY "},
  };
  for (const auto& [Text, Redacted] : Cases) {
    EXPECT_EQ(RedactSecrets(Text), Redacted) << Text;
    // Redacting twice must change nothing: the stars are themselves read as a value, and replacing
    // them must not swallow the text that follows.
    EXPECT_EQ(RedactSecrets(Redacted), Redacted) << Text;
  }
}

}  // namespace
}  // namespace veltor
