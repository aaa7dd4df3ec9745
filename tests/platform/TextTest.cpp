#include <gtest/gtest.h>

#include <vector>

#include "platform/Text.h"

namespace veltor {
namespace {

TEST(TextTest, TrimRemovesEveryControlCharacterAndBlankAtBothEnds) {
  EXPECT_EQ(Trim(" \t\r\n\x01value x\x1f \x20"), "value x");
  EXPECT_EQ(Trim("\x7f"), "\x7f");  // DEL is above 32 and stays
  EXPECT_EQ(Trim("   "), "");
}

TEST(TextTest, CaseRulesChangeOnlyAsciiLetters) {
  EXPECT_TRUE(SameText("HwBackup.EXE", "hwbackup.exe"));
  EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));  // é and É differ outside ASCII
  EXPECT_EQ(FindText("D:\\Data\\zelkwin3dd.ADD;D", "ZelkWin3DD.add"), 8u);
}

TEST(TextTest, IntegersReadAsTheSettingsFileReadsThem) {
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
    EXPECT_EQ(ParseIniInteger(Text), Expected) << '"' << Text << '"';
  }
}

TEST(TextTest, TextThatIsNotUtf8GetsAReplacementCharacterForEachStrayByte) {
  const std::string R = "\xEF\xBF\xBD";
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

}  // namespace
}  // namespace veltor
