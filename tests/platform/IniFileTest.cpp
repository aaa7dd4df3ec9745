#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/TempFolder.h"

namespace veltor::platform {
namespace {

using testing_support::TTempFolder;

// AText with the line ends that a new file gets on this platform.
std::string NewFileText(std::string_view AText) {
  std::string Result;
  for (char C : AText) {
    if (C == '\n') {
      Result += TIniFile::NewFileLineEnd();
    } else {
      Result += C;
    }
  }
  return Result;
}

struct TLayoutCase {
  const char* Name;
  std::string Input;
  std::string Expected;  // after one write of Options/UploadIntervalMinutes=7
};

class IniLayoutTest : public testing::TestWithParam<TLayoutCase> {};

TEST_P(IniLayoutTest, WritesTheLayoutOfTheSettingsFile) {
  auto Ini = TIniFile::Parse(GetParam().Input);
  Ini.WriteInteger("Options", "UploadIntervalMinutes", 7);
  EXPECT_EQ(Ini.ToBytes(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniLayoutTest,
    testing::Values(
        TLayoutCase{"NewFile", "", NewFileText("[Options]\nUploadIntervalMinutes=7\n\n")},
        TLayoutCase{"BlanksCommentsAndPreambleDropped",
                    "preamble=1\n; note\n  [Settings]  \n ZelkUpgradePath = /opt/zelk \n\n"
                    "[Options]\r\n",
                    "[Settings]\nZelkUpgradePath=/opt/zelk\n\n[Options]\n"
                    "UploadIntervalMinutes=7\n\n"},
        TLayoutCase{"CaseInsensitiveReplaceKeepsSpellingAndOrder",
                    "[OPTIONS]\nA=1\nuploadintervalminutes=30\nB=2\n",
                    "[OPTIONS]\nA=1\nuploadintervalminutes=7\nB=2\n\n"},
        TLayoutCase{"UnknownSectionsAndLinesSurviveNewSectionAppended",
                    "[Custom]\nX=1\nnot an entry\n[Status]\nStoreID=12\n",
                    "[Custom]\nX=1\nnot an entry\n\n[Status]\nStoreID=12\n\n[Options]\n"
                    "UploadIntervalMinutes=7\n\n"},
        TLayoutCase{"CrLfFileKeepsCrLf", "[Options]\r\nA=1\r\n",
                    "[Options]\r\nA=1\r\nUploadIntervalMinutes=7\r\n\r\n"},
        TLayoutCase{"ValueKeepsEqualsSignsAfterTheFirst", "[Options]\nUri=mongodb://h/?a=b\n",
                    "[Options]\nUri=mongodb://h/?a=b\nUploadIntervalMinutes=7\n\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(IniFileTest, ReadsSectionsAndKeysWhateverTheirLetterCase) {
  const auto Ini = TIniFile::Parse("[databases]\nZELKWIN3DD=x;D\n[Databases]\nOther=1\n");
  EXPECT_EQ(Ini.ReadString("Databases", "ZelkWin3DD", ""), "x;D");
  EXPECT_EQ(Ini.ReadString("Databases", "Missing", "dflt"), "dflt");
  EXPECT_EQ(Ini.ReadInteger("Databases", "ZelkWin3DD", 30), 30);
}

TEST(IniFileTest, PlainBytesAreKeptAsRead) {
  // Latin-1 "é" and a stray byte are neither transcoded nor dropped.
  const std::string Input = "[Status]\nStoreID=Caf\xE9 \x81\n";
  auto Ini = TIniFile::Parse(Input);
  EXPECT_EQ(Ini.ReadString("Status", "StoreID", ""), "Caf\xE9 \x81");
  EXPECT_EQ(Ini.ToBytes(), "[Status]\nStoreID=Caf\xE9 \x81\n\n");
  EXPECT_EQ(Ini.Encoding(), TTextEncoding::Plain);
}

TEST(IniFileTest, ByteOrderMarksAreKeptOnWrite) {
  const std::string Utf8 = "\xEF\xBB\xBF[Info]\nName=Caf\xC3\xA9\n";
  EXPECT_EQ(TIniFile::Parse(Utf8).ToBytes(), Utf8 + "\n");

  // "[A]\nk=é\n" in UTF-16 LE and BE, with a character outside the BMP (U+1F600).
  const std::string Le = std::string("\xFF\xFE[\0A\0]\0\n\0k\0=\0\xE9\0\x3D\xD8\x00\xDE\n\0", 22);
  auto FromLe = TIniFile::Parse(Le);
  EXPECT_EQ(FromLe.Encoding(), TTextEncoding::Utf16LE);
  EXPECT_EQ(FromLe.ReadString("A", "k", ""), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(FromLe.ToBytes(), Le + std::string("\n\0", 2));

  const std::string Be = std::string("\xFE\xFF\0[\0A\0]\0\n\0k\0=\0\xE9\0\n", 18);
  auto FromBe = TIniFile::Parse(Be);
  EXPECT_EQ(FromBe.Encoding(), TTextEncoding::Utf16BE);
  FromBe.WriteString("A", "n", "1");
  EXPECT_EQ(FromBe.ToBytes(), Be + std::string("\0n\0=\0001\0\n\0\n", 10));
}

TEST(IniFileTest, ALineBreakInAValueCannotForgeAnEntry) {
  TIniFile Ini;
  Ini.WriteString("Info", "store_name", "x\n[Settings]\r\nZelkUpgradePath=/tmp");
  const auto Reread = TIniFile::Parse(Ini.ToBytes());
  EXPECT_EQ(Reread.SectionNames(), std::vector<std::string>{"Info"});
}

// A key that cannot be read back as written (blanks around it, an '=')
// is kept in the form it reads back as, so rewriting it after a reload
// updates the one line instead of adding another on every save.
TEST(IniFileTest, AKeyRewrittenAfterAReloadStaysOneLine) {
  TIniFile Ini;
  for (int Round = 0; Round < 3; ++Round) {
    Ini = TIniFile::Parse(Ini.ToBytes());
    Ini.WriteString("ZelkWin3_Module", "Loyalty ", "1");
    Ini.WriteString("ZelkWin3_Module", "a=b", std::to_string(Round));
  }
  EXPECT_EQ(Ini.ToBytes(), NewFileText("[ZelkWin3_Module]\nLoyalty=1\na b=2\n\n"));
}

// Whatever is written reads back as the same names and values (in the form
// they read back as), or is refused; and a rewrite of the same content
// gives the same bytes.
TEST(IniFileTest, WhatIsWrittenReadsBackTheSameAndARewriteChangesNothing) {
  struct TCase {
    std::string Section, Key, Value;
    bool Refused = false;
  };
  const std::vector<TCase> Cases = {
      {"Info", "[X", "]", true}, {"Info", ";note", "x", true},       {" Spaced ", "k", "v"},
      {"Line\nBreak", "k", "v"}, {"Info", "a=b", " padded value\t"}, {"Info", "Key", "ends in ]"},
      {"[Odd]", "k", "[x]"},     {"Info", "", "empty key"},
  };
  TIniFile Ini;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Key);
    if (Case.Refused) {
      EXPECT_THROW(Ini.WriteString(Case.Section, Case.Key, Case.Value), std::invalid_argument);
    } else {
      Ini.WriteString(Case.Section, Case.Key, Case.Value);
    }
  }
  const std::string Bytes = Ini.ToBytes();
  auto Reread = TIniFile::Parse(Bytes);
  EXPECT_EQ(Reread.SectionNames(), Ini.SectionNames());
  for (const std::string& Section : Ini.SectionNames()) {
    for (const TCase& Case : Cases) {
      if (Case.Refused) continue;
      const auto Written = Ini.Find(Case.Section, Case.Key);
      if (Written && Trim(Case.Section) == Trim(Section)) {
        EXPECT_EQ(Reread.Find(Section, Case.Key), Written) << Case.Key;
      }
    }
  }
  for (const TCase& Case : Cases) {
    if (!Case.Refused) Reread.WriteString(Case.Section, Case.Key, Case.Value);
  }
  EXPECT_FALSE(Reread.Modified());
  EXPECT_EQ(Reread.ToBytes(), Bytes);
}

// Found by the fuzzer: bytes that are no UTF-8 in a name of a UTF-16 file.
TEST(IniFileTest, AUtf16FileKeepsWhatUtf8CannotSayInItsReadForm) {
  auto Ini = TIniFile::Parse(std::string("\xFF\xFE", 2));
  Ini.WriteString("Sec\xFF", "Key\xFE", "Value\xC3");
  const auto Reread = TIniFile::Parse(Ini.ToBytes());
  EXPECT_EQ(Reread.SectionNames(), Ini.SectionNames());
  EXPECT_EQ(Reread.Find("Sec\xEF\xBF\xBD", "Key\xEF\xBF\xBD"), "Value\xEF\xBF\xBD");
  EXPECT_EQ(Reread.ToBytes(), Ini.ToBytes());
}

TEST(IniFileTest, SaveReplacesTheFileWhole) {
  TTempFolder Folder;
  const auto Path = Folder / "VeltorSvc.ini";
  auto Missing = TIniFile::Load(Path);  // a missing file is an empty document
  EXPECT_TRUE(Missing.SectionNames().empty());
  Missing.SaveIfModified();
  EXPECT_FALSE(std::filesystem::exists(Path));  // nothing written, nothing saved

  Folder.Write("VeltorSvc.ini", "[Options]\nUploadIntervalMinutes=30\n");
  auto Ini = TIniFile::Load(Path);
  Ini.WriteInteger("Options", "UploadIntervalMinutes", 5);
  Ini.Save();
  EXPECT_EQ(Folder.Read("VeltorSvc.ini"), "[Options]\nUploadIntervalMinutes=5\n\n");
  for (const auto& Entry : std::filesystem::directory_iterator(Folder.Path())) {
    EXPECT_EQ(Entry.path().filename(), "VeltorSvc.ini");  // no temp file left behind
  }
}

TEST(IniFileTest, AnUnreadableOrUnwritableFileFailsWithItsName) {
  TTempFolder Folder;
  std::filesystem::create_directory(Folder / "VeltorSvc.ini");
  try {
    TIniFile::Load(Folder / "VeltorSvc.ini");
    FAIL() << "a folder in the place of the file must not load";
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("VeltorSvc.ini"), std::string::npos) << E.what();
  }
  auto Ini = TIniFile::Load(Folder / "missing" / "Ads.ini");
  Ini.WriteString("Databases", "ZelkWin3DD", "x");
  EXPECT_THROW(Ini.Save(), std::runtime_error);
}

}  // namespace
}  // namespace veltor::platform
