#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PeVersion.h"
#include "support/TempFolder.h"

namespace veltor::platform {
namespace {

const std::filesystem::path kSamples = std::filesystem::path(VELTOR_TEST_DATA_DIR) / "pe";

std::string ReadSample(const std::string& AName) {
  return testing_support::ReadFileText(kSamples / AName);
}

// Parses a copy in a buffer of exactly its size, so that a read past the end
// reaches memory the address sanitizer guards.
TLongVersion ReadExactCopy(std::string_view ABytes) {
  const std::vector<char> Copy(ABytes.begin(), ABytes.end());
  return ReadFileLongVersion({Copy.data(), Copy.size()});
}

std::uint32_t GetU32(const std::string& ABytes, std::size_t AOffset) {
  std::uint32_t Value = 0;
  for (int I = 3; I >= 0; --I) {
    Value = (Value << 8) | static_cast<unsigned char>(ABytes.at(AOffset + I));
  }
  return Value;
}

std::uint16_t GetU16(const std::string& ABytes, std::size_t AOffset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(ABytes.at(AOffset)) |
                                    (static_cast<unsigned char>(ABytes.at(AOffset + 1)) << 8));
}

void PutU32(std::string& ABytes, std::size_t AOffset, std::uint32_t AValue) {
  for (int I = 0; I < 4; ++I) ABytes.at(AOffset + I) = static_cast<char>(AValue >> (8 * I));
}

void PutU16(std::string& ABytes, std::size_t AOffset, std::uint16_t AValue) {
  ABytes.at(AOffset) = static_cast<char>(AValue);
  ABytes.at(AOffset + 1) = static_cast<char>(AValue >> 8);
}

const TLongVersion kWithVersion{0x00010028, 0xFFFF0007};    // FILEVERSION 1,40,65535,7
const TLongVersion kWithVersion32{0x00070003, 0x0000000C};  // FILEVERSION 7,3,0,12

struct TFileCase {
  const char* Name;
  std::filesystem::path Path;
  std::string Expected;
};

void PrintTo(const TFileCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

class FileVersionTextTest : public testing::TestWithParam<TFileCase> {};

TEST_P(FileVersionTextTest, ReadsTheFileVersion) {
  EXPECT_EQ(FileVersionText(GetParam().Path), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, FileVersionTextTest,
    testing::Values(TFileCase{"Pe32PlusWithVersion", kSamples / "with-version.exe", "1.40.65535.7"},
                    TFileCase{"Pe32WithVersion", kSamples / "with-version32.exe", "7.3.0.12"},
                    TFileCase{"WithoutVersion", kSamples / "without-version.exe", "0.0.0.0"},
                    TFileCase{"NotAPe", kSamples / "sample.c", "0.0.0.0"},
                    TFileCase{"Missing", kSamples / "missing.exe", "0.0.0.0"},
                    TFileCase{"Folder", kSamples, "0.0.0.0"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(ReadFileLongVersionTest, KeepsTheFileVersionNotTheProductVersion) {
  EXPECT_EQ(ReadFileLongVersion(ReadSample("with-version.exe")), kWithVersion);
  EXPECT_EQ(ReadFileLongVersion(ReadSample("with-version32.exe")), kWithVersion32);
}

TEST(ReadFileLongVersionTest, RejectsWhatIsNoPeImage) {
  std::string DosOnly(64, '\0');
  DosOnly.replace(0, 2, "MZ");
  std::string SignatureOnly = DosOnly + std::string("PE\0\0", 4);
  PutU32(SignatureOnly, 0x3C, 64);
  for (const std::string& Bytes :
       {std::string(), std::string("MZ"), std::string("plain text\n"), DosOnly, SignatureOnly}) {
    EXPECT_EQ(ReadExactCopy(Bytes), TLongVersion{}) << testing::PrintToString(Bytes);
  }
}

struct TSample {
  const char* Name;
  const char* File;
  TLongVersion Expected;
};

void PrintTo(const TSample& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

class DamagedSampleTest : public testing::TestWithParam<TSample> {};

// A cut that loses any byte of VS_FIXEDFILEINFO cannot know the version; a
// longer cut gives either the version or nothing, never another value.
TEST_P(DamagedSampleTest, GivesTheVersionOrNothing) {
  const std::string Bytes = ReadSample(GetParam().File);
  const std::size_t Fixed = Bytes.find("\xBD\x04\xEF\xFE");
  ASSERT_NE(Fixed, std::string::npos);
  std::vector<std::size_t> Cuts;
  for (std::size_t Cut = 0; Cut < Bytes.size(); Cut += 97) Cuts.push_back(Cut);
  for (std::size_t Cut = Fixed; Cut <= Fixed + 52; ++Cut) Cuts.push_back(Cut);

  for (const std::size_t Cut : Cuts) {
    const TLongVersion Version = ReadExactCopy(std::string_view(Bytes).substr(0, Cut));
    if (Cut < Fixed + 52) {
      EXPECT_EQ(Version, TLongVersion{}) << "cut at " << Cut;
    } else if (Version != TLongVersion{}) {
      EXPECT_EQ(Version, GetParam().Expected) << "cut at " << Cut;
    }
  }
  EXPECT_EQ(ReadExactCopy(Bytes), GetParam().Expected);
}

// Whatever the result, no byte changed may lead the reader outside the buffer
// (which the address sanitizer reports) or into a loop.
TEST_P(DamagedSampleTest, SurvivesAnyOneByteSetToFF) {
  const std::string Bytes = ReadSample(GetParam().File);
  std::vector<char> Copy(Bytes.begin(), Bytes.end());
  for (std::size_t I = 0; I < Copy.size(); ++I) {
    Copy[I] = '\xFF';
    ReadFileLongVersion({Copy.data(), Copy.size()});
    Copy[I] = Bytes[I];
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, DamagedSampleTest,
                         testing::Values(TSample{"Pe32Plus", "with-version.exe", kWithVersion},
                                         TSample{"Pe32", "with-version32.exe", kWithVersion32}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// File offsets of the structures in with-version.exe that the corrupted copies
// change, found by following the sample's own headers.
struct TLayout {
  std::size_t PeHeader = 0;
  std::size_t OptionalHeader = 0;
  std::size_t ResourceDirectory = 0;  // the data directory slot
  std::size_t Root = 0;               // the resource tree
  std::size_t TypeEntry = 0;          // the RT_VERSION entry of the root
  std::size_t NameDirectory = 0;
  std::size_t LanguageDirectory = 0;
  std::size_t DataEntry = 0;
  std::size_t VersionInfo = 0;  // VS_VERSIONINFO
  std::size_t FixedInfo = 0;    // VS_FIXEDFILEINFO
};

TLayout LocateLayout(const std::string& ABytes) {
  TLayout L;
  L.PeHeader = GetU32(ABytes, 0x3C);
  L.OptionalHeader = L.PeHeader + 24;
  L.ResourceDirectory = L.OptionalHeader + 112 + 2 * 8;  // PE32+
  const std::size_t SectionTable = L.OptionalHeader + GetU16(ABytes, L.PeHeader + 20);
  for (std::size_t S = 0; S < GetU16(ABytes, L.PeHeader + 6); ++S) {
    const std::size_t Header = SectionTable + 40 * S;
    if (ABytes.compare(Header, 8, std::string_view(".rsrc\0\0\0", 8)) == 0) {
      L.Root = GetU32(ABytes, Header + 20);
    }
  }
  if (L.Root == 0) return L;
  const std::size_t Types = GetU16(ABytes, L.Root + 12) + GetU16(ABytes, L.Root + 14);
  for (std::size_t E = 0; E < Types; ++E) {
    if (GetU32(ABytes, L.Root + 16 + 8 * E) == 16) L.TypeEntry = L.Root + 16 + 8 * E;
  }
  L.NameDirectory = L.Root + (GetU32(ABytes, L.TypeEntry + 4) & 0x7FFFFFFF);
  L.LanguageDirectory = L.Root + (GetU32(ABytes, L.NameDirectory + 16 + 4) & 0x7FFFFFFF);
  L.DataEntry = L.Root + GetU32(ABytes, L.LanguageDirectory + 16 + 4);
  L.FixedInfo = ABytes.find("\xBD\x04\xEF\xFE");
  L.VersionInfo = L.FixedInfo - 40;
  return L;
}

struct TCorruption {
  const char* Name;
  void (*Apply)(std::string& ABytes, const TLayout& ALayout);
  TLongVersion Expected;
};

void PrintTo(const TCorruption& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

class CorruptedSampleTest : public testing::TestWithParam<TCorruption> {};

TEST_P(CorruptedSampleTest, GivesTheExpectedVersion) {
  std::string Bytes = ReadSample("with-version.exe");
  const TLayout Layout = LocateLayout(Bytes);
  ASSERT_NE(Layout.Root, 0u);
  ASSERT_NE(Layout.TypeEntry, 0u);
  ASSERT_EQ(Layout.VersionInfo, Layout.Root + 0x120);  // RVA 0xB120 per the resource tree
  GetParam().Apply(Bytes, Layout);
  EXPECT_EQ(ReadExactCopy(Bytes), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptedSampleTest,
    testing::Values(
        TCorruption{"NoMzSignature", [](std::string& B, const TLayout&) { B[0] = 'X'; }, {}},
        TCorruption{"PeHeaderFarOutside",
                    [](std::string& B, const TLayout&) { PutU32(B, 0x3C, 0xFFFFFFF0); },
                    {}},
        TCorruption{"PeHeaderAtTheLastBytes",
                    [](std::string& B, const TLayout&) {
                      PutU32(B, 0x3C, static_cast<std::uint32_t>(B.size() - 2));
                    },
                    {}},
        TCorruption{
            "NoPeSignature", [](std::string& B, const TLayout& L) { B[L.PeHeader + 2] = 'X'; }, {}},
        TCorruption{"UnknownOptionalHeaderMagic",
                    [](std::string& B, const TLayout& L) { PutU16(B, L.OptionalHeader, 0x107); },
                    {}},
        TCorruption{"NoResourceDirectorySlot",
                    [](std::string& B, const TLayout& L) { PutU32(B, L.OptionalHeader + 108, 2); },
                    {}},
        TCorruption{"SectionCountBeyondTheFile",
                    [](std::string& B, const TLayout& L) { PutU16(B, L.PeHeader + 6, 0xFFFF); },
                    {}},
        TCorruption{
            "ResourceDirectoryOutsideEverySection",
            [](std::string& B, const TLayout& L) { PutU32(B, L.ResourceDirectory, 0x7FFFFFF0); },
            {}},
        TCorruption{"RootEntryCountAbsurd",
                    [](std::string& B, const TLayout& L) { PutU16(B, L.Root + 14, 0xFFFF); },
                    {}},
        TCorruption{"NoVersionType",
                    [](std::string& B, const TLayout& L) { PutU32(B, L.TypeEntry, 24); },
                    {}},
        TCorruption{"VersionTypeNumberOnANamedEntry",
                    [](std::string& B, const TLayout& L) { PutU32(B, L.TypeEntry, 0x80000010); },
                    {}},
        TCorruption{
            "TypeEntryPointsToTheRoot",
            [](std::string& B, const TLayout& L) { PutU32(B, L.TypeEntry + 4, 0x80000000); },
            {}},
        TCorruption{
            "TypeEntryPointsOutsideTheTree",
            [](std::string& B, const TLayout& L) { PutU32(B, L.TypeEntry + 4, 0xFFFFFFFF); },
            {}},
        TCorruption{"NameEntryPointsToItsOwnDirectory",
                    [](std::string& B, const TLayout& L) {
                      PutU32(B, L.NameDirectory + 20,
                             0x80000000 | static_cast<std::uint32_t>(L.NameDirectory - L.Root));
                    },
                    {}},
        TCorruption{"LanguageEntryPointsToItsOwnDirectory",
                    [](std::string& B, const TLayout& L) {
                      PutU32(B, L.LanguageDirectory + 20,
                             0x80000000 | static_cast<std::uint32_t>(L.LanguageDirectory - L.Root));
                    },
                    {}},
        TCorruption{"DataAddressOutsideEverySection",
                    [](std::string& B, const TLayout& L) { PutU32(B, L.DataEntry, 0x7FFFFFF0); },
                    {}},
        TCorruption{
            "DataSizeBeyondTheSection",
            [](std::string& B, const TLayout& L) { PutU32(B, L.DataEntry + 4, 0xFFFFFFF0); },
            {}},
        TCorruption{"DataSizeEndsInsideTheFixedInfo",
                    [](std::string& B, const TLayout& L) { PutU32(B, L.DataEntry + 4, 40 + 51); },
                    {}},
        TCorruption{"DataSizeShorterThanTheBlockHeader",
                    [](std::string& B, const TLayout& L) { PutU32(B, L.DataEntry + 4, 2); },
                    {}},
        TCorruption{"BlockLengthEndsInsideTheFixedInfo",
                    [](std::string& B, const TLayout& L) { PutU16(B, L.VersionInfo, 40 + 51); },
                    {}},
        TCorruption{"NoFixedInfoSignature",
                    [](std::string& B, const TLayout& L) { B[L.FixedInfo] = 0; },
                    {}},
        TCorruption{"OtherKeyFixedInfoFoundAtA32BitBoundary",
                    [](std::string& B, const TLayout& L) { B[L.VersionInfo + 6] = 'W'; },
                    kWithVersion}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(LongVersionToStringTest, PrintsTheFourParts) {
  const struct {
    TLongVersion Version;
    const char* Expected;
  } kCases[] = {
      {{0, 0}, "0.0.0.0"},
      {{0x00010028, 0}, "1.40.0.0"},
      {{0x00020003, 0x00040005}, "2.3.4.5"},
      {{0xFFFFFFFF, 0xFFFFFFFF}, "65535.65535.65535.65535"},
  };
  for (const auto& Case : kCases) EXPECT_EQ(LongVersionToString(Case.Version), Case.Expected);
}

}  // namespace
}  // namespace veltor::platform
