#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/DbfTable.h"
#include "support/DbfFile.h"

namespace veltor::platform {
namespace {

using testing_support::DbfImage;
using testing_support::PutLittleEndian;
using testing_support::TDbfField;
using testing_support::TDbfRecord;

const std::vector<TDbfField> kStoreFields = {
    {"StoreID", 6, 'N'}, {"Name", 12, 'C'}, {"Active", 1, 'L'}, {"Opened", 8, 'D'}};

std::string StoreImage(std::uint8_t AVersion = 0x03) {
  return DbfImage(kStoreFields,
                  {{{"    12", "  Main St", "T", "20240131"}},
                   {{"    15", "Old Mall", "F", "19991231"}, /*Deleted=*/true},
                   {{"    15", "New Mall", "Y", ""}}},
                  {.Version = AVersion});
}

class DbfVersionTest : public testing::TestWithParam<std::uint8_t> {};

TEST_P(DbfVersionTest, ReadsDBaseThreeAndFourTables) {
  const auto Table = TDbfTable::Parse(StoreImage(GetParam()));
  ASSERT_EQ(Table.RecordCount(), 3u);
  EXPECT_EQ(Table.Value(2, "Name"), "New Mall");
}

INSTANTIATE_TEST_SUITE_P(Versions, DbfVersionTest,
                         testing::Values(0x03, 0x83, 0x04, 0x8B, 0x8E, 0x43, 0x63, 0xCB, 0xF5));

TEST(DbfTableTest, RejectsOtherVersionsNamingTheVersionByte) {
  for (int Version : {0x00, 0x02, 0x05, 0x30, 0x31}) {
    SCOPED_TRACE(Version);
    EXPECT_THROW(TDbfTable::Parse(StoreImage(static_cast<std::uint8_t>(Version))),
                 std::runtime_error);
  }
  try {
    TDbfTable::Parse(StoreImage(0x30));
    FAIL();
  } catch (const std::runtime_error& Error) {
    EXPECT_NE(std::string(Error.what()).find("0x30"), std::string::npos) << Error.what();
  }
}

TEST(DbfTableTest, GivesFieldNamesAsStoredAndValuesTrimmedByType) {
  const auto Table = TDbfTable::Parse(StoreImage());
  EXPECT_EQ(Table.FieldNames(), (std::vector<std::string>{"StoreID", "Name", "Active", "Opened"}));
  EXPECT_EQ(Table.Value(0, "StoreID"), "12");
  EXPECT_EQ(Table.Value(0, "Name"), "  Main St");  // leading blanks kept
  EXPECT_EQ(Table.Value(0, "storeid"), "12");
  EXPECT_EQ(Table.Value(0, "OPENED"), "2024-01-31");
  EXPECT_FALSE(Table.IsDeleted(0));
  EXPECT_TRUE(Table.IsDeleted(1));
}

TEST(DbfTableTest, DecodesLogicalsAndDates) {
  const std::vector<std::pair<std::string, std::string>> Logicals = {
      {"T", "True"},  {"t", "True"},  {"Y", "True"},  {"y", "True"}, {"F", "False"},
      {"f", "False"}, {"N", "False"}, {"n", "False"}, {"?", ""},     {" ", ""}};
  const std::vector<std::pair<std::string, std::string>> Dates = {
      {"20240229", "2024-02-29"}, {"        ", ""}, {"2024", "2024"}, {"2024AB01", "2024AB01"}};
  std::vector<TDbfRecord> Rows;
  for (const auto& [Raw, Expected] : Logicals) Rows.push_back({{Raw, ""}});
  for (const auto& [Raw, Expected] : Dates) Rows.push_back({{" ", Raw}});
  const auto Table = TDbfTable::Parse(DbfImage({{"FLAG", 1, 'L'}, {"DAY", 8, 'D'}}, Rows));

  ASSERT_EQ(Table.RecordCount(), Rows.size());
  for (std::size_t Index = 0; Index < Logicals.size(); ++Index) {
    EXPECT_EQ(Table.Value(Index, "FLAG"), Logicals[Index].second) << Logicals[Index].first;
  }
  for (std::size_t Index = 0; Index < Dates.size(); ++Index) {
    EXPECT_EQ(Table.Value(Logicals.size() + Index, "DAY"), Dates[Index].second)
        << Dates[Index].first;
  }
}

TEST(DbfTableTest, OtherTypesKeepTheirBytesWithoutTrailingBlanks) {
  const auto Table = TDbfTable::Parse(DbfImage({{"MEMO", 10, 'M'}, {"AMOUNT", 8, 'F'}},
                                               {{{"  17", " -1.50 "}}}, {.Version = 0x8B}));
  EXPECT_EQ(Table.Value(0, "MEMO"), "  17");
  EXPECT_EQ(Table.Value(0, "AMOUNT"), "-1.50");
}

TEST(DbfTableTest, FindFirstSkipsDeletedRecordsAndMatchesWholeValues) {
  const auto Table = TDbfTable::Parse(StoreImage());
  EXPECT_EQ(Table.FindFirst("StoreID", "15", "Name"), "New Mall");
  EXPECT_EQ(Table.FindFirst("name", "  Main St", "STOREID"), "12");
  EXPECT_EQ(Table.FindFirst("Active", "True", "Opened"), "2024-01-31");
  for (const char* Absent : {"1", "012", "Main St", "  Main St  ", "Old Mall", ""}) {
    EXPECT_EQ(Table.FindFirst("Name", Absent, "StoreID"), std::nullopt) << Absent;
    EXPECT_EQ(Table.FindFirst("StoreID", Absent, "Name"), std::nullopt) << Absent;
  }
}

TEST(DbfTableTest, UnknownFieldOrRecordThrowsNamingIt) {
  const auto Table = TDbfTable::Parse(StoreImage());
  for (const auto& [Where, Select] :
       std::vector<std::pair<std::string, std::string>>{{"StoreNo", "Name"}, {"StoreID", "Nam"}}) {
    try {
      Table.FindFirst(Where, "12", Select);
      FAIL() << Where << " " << Select;
    } catch (const std::runtime_error& Error) {
      const std::string Missing = Where == "StoreNo" ? "StoreNo" : "Nam";
      EXPECT_NE(std::string(Error.what()).find("\"" + Missing + "\""), std::string::npos)
          << Error.what();
    }
  }
  EXPECT_THROW(Table.Value(0, "Missing"), std::runtime_error);
  EXPECT_THROW(Table.Value(3, "Name"), std::runtime_error);
  EXPECT_THROW(Table.IsDeleted(3), std::runtime_error);
}

TEST(DbfTableTest, MissingFieldThrowsEvenWithoutRecords) {
  const auto Table = TDbfTable::Parse(DbfImage(kStoreFields, {}));
  EXPECT_EQ(Table.RecordCount(), 0u);
  EXPECT_EQ(Table.FindFirst("StoreID", "12", "Name"), std::nullopt);
  EXPECT_THROW(Table.FindFirst("StoreID", "12", "Town"), std::runtime_error);
}

TEST(DbfTableTest, RecordsStartAtTheHeaderLengthNotAfterTheTerminator) {
  const auto Table =
      TDbfTable::Parse(DbfImage({{"CODE", 4}}, {{{"AB"}}, {{"CD"}}}, {.HeaderPadding = 263}));
  ASSERT_EQ(Table.RecordCount(), 2u);
  EXPECT_EQ(Table.Value(1, "CODE"), "CD");
}

TEST(DbfTableTest, RecordsStopAtTheEndOfFileMarkerOrTheLastCompleteRecord) {
  const std::string Image = DbfImage({{"CODE", 4}}, {{{"AB"}}, {{"CD"}}});
  const std::size_t HeaderLength = 32 + 32 + 1;

  std::string MarkerEarly = Image;
  MarkerEarly[HeaderLength + 5] = '\x1A';  // the second record's flag
  EXPECT_EQ(TDbfTable::Parse(MarkerEarly).RecordCount(), 1u);

  std::string CountTooLarge = Image;
  PutLittleEndian(CountTooLarge, 4, 0xFFFFFFFF, 4);
  EXPECT_EQ(TDbfTable::Parse(CountTooLarge).RecordCount(), 2u);
  CountTooLarge.resize(CountTooLarge.size() - 1);  // no marker at all
  EXPECT_EQ(TDbfTable::Parse(CountTooLarge).RecordCount(), 2u);

  const std::string CutInSecondRecord = Image.substr(0, HeaderLength + 5 + 3);
  const auto Table = TDbfTable::Parse(CutInSecondRecord);
  ASSERT_EQ(Table.RecordCount(), 1u);
  EXPECT_EQ(Table.Value(0, "CODE"), "AB");

  std::string CountSmaller = Image;
  PutLittleEndian(CountSmaller, 4, 1, 4);
  EXPECT_EQ(TDbfTable::Parse(CountSmaller).RecordCount(), 1u);
}

struct THostileCase {
  const char* Name;
  std::string Image;
};

std::string Patched(std::size_t AOffset, std::size_t AValue, int ABytes) {
  std::string Image = StoreImage();
  PutLittleEndian(Image, AOffset, AValue, ABytes);
  return Image;
}

const std::size_t kStoreHeaderLength = 32 + 32 * 4 + 1;

class DbfHostileHeaderTest : public testing::TestWithParam<THostileCase> {};

TEST_P(DbfHostileHeaderTest, ThrowsInsteadOfReadingOutOfBounds) {
  EXPECT_THROW(TDbfTable::Parse(GetParam().Image), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbfHostileHeaderTest,
    testing::Values(THostileCase{"Empty", ""},
                    THostileCase{"ShorterThanHeader", StoreImage().substr(0, 31)},
                    THostileCase{"HeaderLengthBeyondData", Patched(8, 0xFFFF, 2)},
                    THostileCase{"HeaderLengthBelow32", Patched(8, 20, 2)},
                    THostileCase{"DescriptorRunsPastHeader", Patched(8, 32 + 32 + 16, 2)},
                    THostileCase{"NoTerminatorBeforeHeaderEnd",
                                 [] {
                                   std::string Image = StoreImage();
                                   Image[kStoreHeaderLength - 1] = 'X';
                                   return Image;
                                 }()},
                    THostileCase{"NoFields", Patched(8, 32, 2)},
                    THostileCase{"RecordLengthShorterThanFields",
                                 Patched(10, 1 + 6 + 12 + 1 + 7, 2)},
                    THostileCase{"RecordLengthZero", Patched(10, 0, 2)},
                    THostileCase{"FieldListCutOff", StoreImage().substr(0, 32 + 32 + 10)}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DbfTableTest, EveryCutOffImageThrowsOrGivesItsCompleteRecords) {
  const std::string Image = StoreImage();
  const auto Whole = TDbfTable::Parse(Image);
  for (std::size_t Size = 0; Size <= Image.size(); ++Size) {
    SCOPED_TRACE(Size);
    try {
      const auto Table = TDbfTable::Parse(std::string_view(Image).substr(0, Size));
      ASSERT_LE(Table.RecordCount(), Whole.RecordCount());
      for (std::size_t Record = 0; Record < Table.RecordCount(); ++Record) {
        for (const auto& Field : Whole.FieldNames()) {
          EXPECT_EQ(Table.Value(Record, Field), Whole.Value(Record, Field));
        }
      }
    } catch (const std::runtime_error&) {
      EXPECT_LT(Size, kStoreHeaderLength);
    }
  }
}

}  // namespace
}  // namespace veltor::platform
