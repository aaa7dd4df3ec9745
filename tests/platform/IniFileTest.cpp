/*
 * Checks the settings document byte for byte: a text is parsed, a key is written, and the bytes
 * that come out are compared with a full expected text, so comments, blanks, letter case and line
 * ends all count. The table of write cases feeds one parameterized test, which then parses the
 * expected text and repeats the write to show that nothing more changes. The later tests cover
 * reads, encodings, names that must be altered or refused, and loading and saving in a temporary
 * folder. Each test builds its own documents; what they share is the constant input texts.
 */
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
      // Callers spell their text with a bare '\n': a '\r' passes through unchanged, so "\r\n"
      // would gain a second '\r' where the new line end is itself "\r\n".
      Result += TIniFile::NewFileLineEnd();
    } else {
      Result += C;
    }
  }
  return Result;
}

// AAscii in UTF-16, little or big endian, with its byte-order mark.
std::string Utf16(std::string_view AAscii, bool ABigEndian = false) {
  std::string Result = ABigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char C : AAscii) {
    // One code unit per character, its other byte zero: 'A' becomes 41 00 in little endian and 00
    // 41 in big endian. This holds for ASCII alone.
    Result += ABigEndian ? '\0' : C;
    Result += ABigEndian ? C : '\0';
  }
  return Result;
}

// Settings files as administrators and their tools write them.
const std::string kCommented =
    "; VeltorSvc settings: managed by Ansible\n"
    "owner=it-team\n"
    "\n"
    "[Settings]\n"
    "; where upgrades land\n"
    "ZelkUpgradePath = /opt/zelk\n"
    "\n"
    "; how often the store uploads\n"
    "[Options]\n"
    "UploadIntervalMinutes=30\n"
    "# UploadIntervalMinutes=5 in busy stores\n"
    "\n"
    "[Dashboard]\n"
    "Uri=mongodb://veltor@dash/harwick\n";
// CRLF throughout, so an added line must take the file's own line end and not the platform's. The
// last line has no end: changing it must not add one, while a line put after it must end it first.
const std::string kCrLfUnended =
    "[Options]\r\nUploadIntervalMinutes=30\r\n\r\n[Dashboard]\r\nUri=mongodb://dash";
// A duplicate key, and a section written twice: reads see the first of each.
const std::string kTwice =
    "[Options]\nUploadIntervalMinutes=30\nuploadintervalminutes=31\n\n"
    "[Dashboard]\nUri=x\n\n[OPTIONS]\nUploadIntervalMinutes=32\nColour=blue\n";
// Blanks stand before the keys, around '=' and after a value, and a write must keep them all. The
// Uri value has an '=' of its own, so the first '=' in the line is the one that ends the key.
const std::string kSpaced = "[Dashboard]\r\n  Uri = mongodb://h/?a=b \r\n\tTls\t=\t\r\n";
// The blank line divides the comments: the one above it belongs to Dashboard, the one below to
// Status. A first key for Dashboard therefore goes between the old Uri comment and the blank line.
const std::string kCommentsOnly =
    "[Dashboard]\n; Uri=mongodb://user@host/harwick\n\n; the store's identity\n"
    "[Status]\nStoreID=12\n";
const std::string kBom = "\xEF\xBB\xBF; caf\xC3\xA9\n[Info]\nName=Caf\xC3\xA9\n";

// One write and the whole text expected after it. Name becomes part of the test's name, so it must
// be unique and free of blanks and punctuation. Before and After are strings, not pointers,
// because the UTF-16 rows hold zero bytes, at which a C string would end.
struct TWriteCase {
  const char* Name;
  std::string Before;
  const char* Section;
  const char* Key;
  const char* Value;
  std::string After;  // equal to Before: the write changes nothing
};

class IniWriteTest : public testing::TestWithParam<TWriteCase> {};

TEST_P(IniWriteTest, AWriteChangesOnlyWhatItWrites) {
  const TWriteCase& Case = GetParam();
  auto Ini = TIniFile::Parse(Case.Before);
  // Parsing alone must lose nothing, not even an unended last line or a stray byte after UTF-16
  // text; otherwise a later difference could not be blamed on the write.
  EXPECT_EQ(Ini.ToBytes(), Case.Before);
  Ini.WriteString(Case.Section, Case.Key, Case.Value);
  EXPECT_EQ(Ini.ToBytes(), Case.After);
  // Writing the value that is already there, such as 30 over 30, must not count as a change.
  EXPECT_EQ(Ini.Modified(), Case.After != Case.Before);

  // The next load finds the line it wrote, so the next write adds none.
  auto Reread = TIniFile::Parse(Case.After);
  // Find gives a value without the blanks around it, hence the Trim. An emptied value has to be
  // found as an empty text, not reported as a missing key.
  EXPECT_EQ(Reread.Find(Case.Section, Case.Key), Trim(Case.Value));
  Reread.WriteString(Case.Section, Case.Key, Case.Value);
  EXPECT_FALSE(Reread.Modified());
}

// The rows fix where new lines go. A new key goes below the last line of its section that is
// neither blank nor a comment, even if that line is no entry; in a section of comments alone it
// goes below the first block of them. A '#' line counts as a comment here although it reads as an
// entry. A new section goes to the end after one blank line, and a blank line already there is
// used instead of adding another. With duplicates, the first section and the first key are the
// ones written.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    testing::Values(
        TWriteCase{"ChangeKeepsTheSpellingOfSectionAndKey", kCommented, "OPTIONS",
                   "uploadintervalminutes", "7",
                   "; VeltorSvc settings: managed by Ansible\nowner=it-team\n\n[Settings]\n"
                   "; where upgrades land\nZelkUpgradePath = /opt/zelk\n\n"
                   "; how often the store uploads\n[Options]\nUploadIntervalMinutes=7\n"
                   "# UploadIntervalMinutes=5 in busy stores\n\n[Dashboard]\n"
                   "Uri=mongodb://veltor@dash/harwick\n"},
        TWriteCase{"ChangeKeepsTheBlanksAroundTheEqualsSign", kCommented, "Settings",
                   "ZelkUpgradePath", "/srv/zelk",
                   "; VeltorSvc settings: managed by Ansible\nowner=it-team\n\n[Settings]\n"
                   "; where upgrades land\nZelkUpgradePath = /srv/zelk\n\n"
                   "; how often the store uploads\n[Options]\nUploadIntervalMinutes=30\n"
                   "# UploadIntervalMinutes=5 in busy stores\n\n[Dashboard]\n"
                   "Uri=mongodb://veltor@dash/harwick\n"},
        TWriteCase{"NewKeyGoesAboveTheCommentOfTheNextSection", kCommented, "Settings",
                   "PathTableFolder", "/srv/lanepos/",
                   "; VeltorSvc settings: managed by Ansible\nowner=it-team\n\n[Settings]\n"
                   "; where upgrades land\nZelkUpgradePath = /opt/zelk\n"
                   "PathTableFolder=/srv/lanepos/\n\n"
                   "; how often the store uploads\n[Options]\nUploadIntervalMinutes=30\n"
                   "# UploadIntervalMinutes=5 in busy stores\n\n[Dashboard]\n"
                   "Uri=mongodb://veltor@dash/harwick\n"},
        TWriteCase{"NewKeyGoesAboveATrailingHashComment", kCommented, "Options", "SkipWeekends",
                   "1",
                   "; VeltorSvc settings: managed by Ansible\nowner=it-team\n\n[Settings]\n"
                   "; where upgrades land\nZelkUpgradePath = /opt/zelk\n\n"
                   "; how often the store uploads\n[Options]\nUploadIntervalMinutes=30\n"
                   "SkipWeekends=1\n# UploadIntervalMinutes=5 in busy stores\n\n[Dashboard]\n"
                   "Uri=mongodb://veltor@dash/harwick\n"},
        TWriteCase{"NewSectionAfterABlankLine", kCommented, "Status", "StoreID", "12",
                   kCommented + "\n[Status]\nStoreID=12\n"},
        TWriteCase{"UnchangedValue", kCommented, "Options", "UploadIntervalMinutes", "30",
                   kCommented},
        TWriteCase{"AKeyOutsideAnySectionIsNotTheSectionsKey", kCommented, "Dashboard", "owner",
                   "me", kCommented + "owner=me\n"},

        TWriteCase{"CrLfChangeOfTheUnendedLastLineAddsNoLineEnd", kCrLfUnended, "Dashboard", "Uri",
                   "mongodb://other",
                   "[Options]\r\nUploadIntervalMinutes=30\r\n\r\n[Dashboard]\r\n"
                   "Uri=mongodb://other"},
        TWriteCase{"CrLfNewKeyAfterTheUnendedLastLineEndsIt", kCrLfUnended, "Dashboard", "Tls", "1",
                   "[Options]\r\nUploadIntervalMinutes=30\r\n\r\n[Dashboard]\r\n"
                   "Uri=mongodb://dash\r\nTls=1\r\n"},
        TWriteCase{"CrLfNewKeyAboveTheBlankLine", kCrLfUnended, "Options", "SkipWeekends", "1",
                   "[Options]\r\nUploadIntervalMinutes=30\r\nSkipWeekends=1\r\n\r\n"
                   "[Dashboard]\r\nUri=mongodb://dash"},
        TWriteCase{"CrLfNewSection", kCrLfUnended, "Status", "StoreID", "12",
                   kCrLfUnended + "\r\n\r\n[Status]\r\nStoreID=12\r\n"},

        TWriteCase{"DuplicateKeyTheFirstChanges", kTwice, "Options", "UploadIntervalMinutes", "7",
                   "[Options]\nUploadIntervalMinutes=7\nuploadintervalminutes=31\n\n"
                   "[Dashboard]\nUri=x\n\n[OPTIONS]\nUploadIntervalMinutes=32\nColour=blue\n"},
        TWriteCase{"NewKeyGoesToTheFirstSectionOfItsName", kTwice, "Options", "Colour", "red",
                   "[Options]\nUploadIntervalMinutes=30\nuploadintervalminutes=31\nColour=red\n\n"
                   "[Dashboard]\nUri=x\n\n[OPTIONS]\nUploadIntervalMinutes=32\nColour=blue\n"},
        TWriteCase{"DuplicateKeyUnchangedValue", kTwice, "Options", "UploadIntervalMinutes", "30",
                   kTwice},

        TWriteCase{"BlanksAroundAValueWithEqualsSigns", kSpaced, "Dashboard", "Uri",
                   "mongodb://k/?c=d",
                   "[Dashboard]\r\n  Uri = mongodb://k/?c=d \r\n\tTls\t=\t\r\n"},
        TWriteCase{"BlanksAroundAnEmptiedValue", kSpaced, "Dashboard", "Uri", "",
                   "[Dashboard]\r\n  Uri =  \r\n\tTls\t=\t\r\n"},
        TWriteCase{"BlanksAroundAnEmptyValue", kSpaced, "Dashboard", "Tls", "1",
                   "[Dashboard]\r\n  Uri = mongodb://h/?a=b \r\n\tTls\t=\t1\r\n"},
        TWriteCase{"UnchangedValueBetweenBlanks", kSpaced, "Dashboard", "Uri", " mongodb://h/?a=b",
                   kSpaced},

        TWriteCase{"SectionOfCommentsKeepsThemAboveTheNewKey", kCommentsOnly, "Dashboard", "Uri",
                   "mongodb://dash",
                   "[Dashboard]\n; Uri=mongodb://user@host/harwick\nUri=mongodb://dash\n\n"
                   "; the store's identity\n[Status]\nStoreID=12\n"},
        TWriteCase{"EmptySection", "[Dashboard]\n\n[Status]\n", "Dashboard", "Uri", "x",
                   "[Dashboard]\nUri=x\n\n[Status]\n"},
        TWriteCase{"NewKeyBelowALineThatIsNoEntry", "[Custom]\nX=1\nnot an entry\n\n[Status]\n",
                   "Custom", "Y", "2", "[Custom]\nX=1\nnot an entry\nY=2\n\n[Status]\n"},
        TWriteCase{"NewSectionAfterAFinalBlankLine", "[Options]\nA=1\n\n", "Status", "StoreID",
                   "12", "[Options]\nA=1\n\n[Status]\nStoreID=12\n"},

        TWriteCase{"Utf8BomChange", kBom, "info", "name", "Bar",
                   "\xEF\xBB\xBF; caf\xC3\xA9\n[Info]\nName=Bar\n"},
        TWriteCase{"Utf8BomNewSection", kBom, "Status", "StoreID", "12",
                   kBom + "\n[Status]\nStoreID=12\n"},
        TWriteCase{"Utf16Change", Utf16("; note\r\n[Info]\r\nName = A\r\n"), "Info", "Name", "B",
                   Utf16("; note\r\n[Info]\r\nName = B\r\n")},
        TWriteCase{"Utf16NewKey", Utf16("; note\r\n[Info]\r\nName=A\r\n\r\n; end\r\n"), "Info",
                   "Id", "7", Utf16("; note\r\n[Info]\r\nName=A\r\nId=7\r\n\r\n; end\r\n")},
        TWriteCase{"Utf16BigEndianNewSection", Utf16("[Info]\nName=A", true), "Status", "StoreID",
                   "12", Utf16("[Info]\nName=A\n\n[Status]\nStoreID=12\n", true)},
        // A stray last byte would shift every code unit after it.
        TWriteCase{"Utf16StrayLastByteGoesWhenALineFollows", Utf16("[Info]\nName=A") + "Z", "Info",
                   "Id", "7", Utf16("[Info]\nName=A\nId=7\n")},
        TWriteCase{"Utf16StrayLastByteStaysOtherwise", Utf16("[Info]\nName=A\n") + "Z", "Info",
                   "Name", "A", Utf16("[Info]\nName=A\n") + "Z"},

        TWriteCase{"NewFile", "", "Options", "UploadIntervalMinutes", "7",
                   NewFileText("[Options]\nUploadIntervalMinutes=7\n")},
        TWriteCase{"NewSectionAfterAnUnendedPreamble", "; managed", "Status", "StoreID", "12",
                   NewFileText("; managed\n\n[Status]\nStoreID=12\n")}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// What reads see of a commented file: the entries of the first section of
// each name, the first entry of each key, and none of the comments or of the
// lines before the first section.
TEST(IniFileTest, ReadsSeeTheFirstOccurrenceAndNoComments) {
  const auto Commented = TIniFile::Parse(kCommented);
  EXPECT_EQ(Commented.SectionNames(),
            (std::vector<std::string>{"Settings", "Options", "Dashboard"}));
  EXPECT_EQ(Commented.Find("Settings", "ZelkUpgradePath"), "/opt/zelk");
  EXPECT_EQ(Commented.Find("Options", "UploadIntervalMinutes"), "30");
  EXPECT_EQ(Commented.Find("Options", "; how often the store uploads"), std::nullopt);
  // The lines above the first header must not be reachable under the empty section name either.
  for (const char* Section : {"", "Settings", "Options", "Dashboard"}) {
    EXPECT_EQ(Commented.Find(Section, "owner"), std::nullopt) << Section;
  }
  // A '#' line with an '=' reads as an entry of that name.
  EXPECT_EQ(Commented.Find("Options", "# UploadIntervalMinutes"), "5 in busy stores");

  const auto Twice = TIniFile::Parse(kTwice);
  // The second header is listed with its own spelling, although lookups treat both spellings as
  // one name.
  EXPECT_EQ(Twice.SectionNames(), (std::vector<std::string>{"Options", "Dashboard", "OPTIONS"}));
  // Three lines could answer: 30 and 31 in the first section and 32 in the repeated one. The first
  // wins.
  EXPECT_EQ(Twice.ReadInteger("options", "UPLOADINTERVALMINUTES", 0), 30);
  // Colour stands in the repeated section alone. A lookup that misses in the first section does
  // not go on to the next one of that name.
  EXPECT_EQ(Twice.Find("Options", "Colour"), std::nullopt);
}

TEST(IniFileTest, ReadsSectionsAndKeysWhateverTheirLetterCase) {
  const auto Ini = TIniFile::Parse("[databases]\nZELKWIN3DD=x;D\n[Databases]\nOther=1\n");
  EXPECT_EQ(Ini.ReadString("Databases", "ZelkWin3DD", ""), "x;D");
  EXPECT_EQ(Ini.ReadString("Databases", "Missing", "dflt"), "dflt");
  // A value that is no number gives the default, just as the text default above covers a missing
  // key.
  EXPECT_EQ(Ini.ReadInteger("Databases", "ZelkWin3DD", 30), 30);
}

TEST(IniFileTest, PlainBytesAreKeptAsRead) {
  // Latin-1 "é" and a stray byte are neither transcoded nor dropped.
  const std::string Input = "[Status]\nStoreID=Caf\xE9 \x81\n";
  auto Ini = TIniFile::Parse(Input);
  EXPECT_EQ(Ini.ReadString("Status", "StoreID", ""), "Caf\xE9 \x81");
  EXPECT_EQ(Ini.ToBytes(), Input);
  // A lone C9 is not valid UTF-8. In a file without a mark it must go out as that one byte, and
  // writing it must not switch the encoding or add a mark.
  Ini.WriteString("Status", "EnterpriseID", "\xC9");
  EXPECT_EQ(Ini.ToBytes(), Input + "EnterpriseID=\xC9\n");
  EXPECT_EQ(Ini.Encoding(), TTextEncoding::Plain);
}

TEST(IniFileTest, ByteOrderMarksAreKeptOnWrite) {
  const std::string Utf8 = "\xEF\xBB\xBF[Info]\nName=Caf\xC3\xA9\n";
  EXPECT_EQ(TIniFile::Parse(Utf8).ToBytes(), Utf8);

  // "[A]\nk=é\n" in UTF-16 LE and BE, with a character outside the BMP (U+1F600).
  const std::string Le = std::string("\xFF\xFE[\0A\0]\0\n\0k\0=\0\xE9\0\x3D\xD8\x00\xDE\n\0", 22);
  // Le is full of zero bytes, so its length is given: 2 for the mark and 20 for ten code units.
  auto FromLe = TIniFile::Parse(Le);
  EXPECT_EQ(FromLe.Encoding(), TTextEncoding::Utf16LE);
  // Reads give UTF-8 whatever the file holds. The surrogate pair D83D DE00 is one character and
  // becomes the four bytes F0 9F 98 80, not three bytes for each half.
  EXPECT_EQ(FromLe.ReadString("A", "k", ""), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(FromLe.ToBytes(), Le);

  const std::string Be = std::string("\xFE\xFF\0[\0A\0]\0\n\0k\0=\0\xE9\0\n", 18);
  auto FromBe = TIniFile::Parse(Be);
  EXPECT_EQ(FromBe.Encoding(), TTextEncoding::Utf16BE);
  FromBe.WriteString("A", "n", "1");
  // An octal escape takes up to three digits, so "\0001" is a zero byte and then '1'; "\01" would
  // be the single byte 1.
  EXPECT_EQ(FromBe.ToBytes(), Be + std::string("\0n\0=\0001\0\n", 8));
}

TEST(IniFileTest, ALineBreakInAValueCannotForgeAnEntry) {
  TIniFile Ini;
  // If the breaks were written as they are, the middle of this value would stand on a line of its
  // own as a header, and the reread would list Settings as a second section.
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
    // Going through the bytes drops whatever the live document knew of the original spelling, so
    // from the second round on the key must be found by its written form alone.
    Ini = TIniFile::Parse(Ini.ToBytes());
    Ini.WriteString("ZelkWin3_Module", "Loyalty ", "1");
    // Read back, "a=b" would be key "a" with a value starting "b=", so it is stored as "a b". The
    // three rounds write 0, 1 and 2 to that one line.
    Ini.WriteString("ZelkWin3_Module", "a=b", std::to_string(Round));
  }
  EXPECT_EQ(Ini.ToBytes(), NewFileText("[ZelkWin3_Module]\nLoyalty=1\na b=2\n"));
}

// Whatever is written reads back as the same names and values (in the form
// they read back as), or is refused; and a rewrite of the same content
// gives the same bytes.
TEST(IniFileTest, WhatIsWrittenReadsBackTheSameAndARewriteChangesNothing) {
  struct TCase {
    std::string Section, Key, Value;
    bool Refused = false;
  };
  // The refused rows would read back as something else: key "[X" with value "]" makes the line
  // "[X=]", which looks like a section header, and ";note=x" is a comment. "Key=ends in ]" is
  // accepted, since it does not also begin with a bracket.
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
      // Trimming lets " Spaced " meet its stored form. A section name with a line break does not
      // match the name it is stored under; the rewrite below covers it.
      if (Written && Trim(Case.Section) == Trim(Section)) {
        EXPECT_EQ(Reread.Find(Section, Case.Key), Written) << Case.Key;
      }
    }
  }
  for (const TCase& Case : Cases) {
    // If a name were stored in a form that its original spelling no longer finds, this pass would
    // add a line or a section, and Modified would tell.
    if (!Case.Refused) Reread.WriteString(Case.Section, Case.Key, Case.Value);
  }
  EXPECT_FALSE(Reread.Modified());
  EXPECT_EQ(Reread.ToBytes(), Bytes);
}

// Found by the fuzzer: bytes that are no UTF-8 in a name of a UTF-16 file.
TEST(IniFileTest, AUtf16FileKeepsWhatUtf8CannotSayInItsReadForm) {
  auto Ini = TIniFile::Parse(std::string("\xFF\xFE", 2));
  // FF and FE never occur in UTF-8, and C3 lacks its second byte. The mark alone makes this a
  // UTF-16 document, which cannot hold such bytes, so each turns into U+FFFD, EF BF BD in UTF-8.
  // The live document must list the replaced name at once, or its names would change on a reload.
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
  // The new text is one byte shorter than the old. Writing over the old bytes without cutting the
  // file would leave a second line end behind.
  Ini.Save();
  EXPECT_EQ(Folder.Read("VeltorSvc.ini"), "[Options]\nUploadIntervalMinutes=5\n");
  for (const auto& Entry : std::filesystem::directory_iterator(Folder.Path())) {
    EXPECT_EQ(Entry.path().filename(), "VeltorSvc.ini");  // no temp file left behind
  }
}

TEST(IniFileTest, AnUnreadableOrUnwritableFileFailsWithItsName) {
  TTempFolder Folder;
  // A folder of that name exists but cannot be read as a file, so it must fail and not pass for a
  // missing file, which loads as empty.
  std::filesystem::create_directory(Folder / "VeltorSvc.ini");
  try {
    TIniFile::Load(Folder / "VeltorSvc.ini");
    FAIL() << "a folder in the place of the file must not load";
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("VeltorSvc.ini"), std::string::npos) << E.what();
  }
  // Loading from a folder that does not exist still gives an empty document; the failure comes at
  // Save, which does not create the folder.
  auto Ini = TIniFile::Load(Folder / "missing" / "Ads.ini");
  Ini.WriteString("Databases", "ZelkWin3DD", "x");
  EXPECT_THROW(Ini.Save(), std::runtime_error);
}

}  // namespace
}  // namespace veltor::platform
