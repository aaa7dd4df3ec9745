// dBase III and IV tables (.dbf) for tests, written as the point-of-sale
// software writes them: character fields unless a field says otherwise,
// each record live or deleted. The header's version byte and extra header
// space can be chosen, and PutLittleEndian patches a written header, for
// the reader's tests of tables that other writers leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltor::testing_support {

struct TDbfField {
  std::string Name;  // at most 10 characters
  std::uint8_t Length;
  char Type = 'C';  // as dBase names it: C, N, L, D, M, F...
};

struct TDbfRecord {
  std::vector<std::string> Values;  // one per field, padded with blanks to its length
  bool Deleted = false;
};

struct TDbfLayout {
  std::uint8_t Version = 0x03;    // dBase III without a memo file
  std::size_t HeaderPadding = 0;  // bytes after the field list's 0x0D, within the header
};

// Writes AValue into ABytes bytes of AImage at AOffset, least significant first.
inline void PutLittleEndian(std::string& AImage, std::size_t AOffset, std::size_t AValue,
                            int ABytes) {
  for (int Index = 0; Index < ABytes; ++Index) {
    AImage[AOffset + static_cast<std::size_t>(Index)] =
        static_cast<char>((AValue >> (8 * Index)) & 0xFF);
  }
}

// The bytes of a dBase table: header, field descriptors, 0x0D, the layout's
// padding, the records (flag ' ' or '*', then the fields), 0x1A.
inline std::string DbfImage(const std::vector<TDbfField>& AFields,
                            const std::vector<TDbfRecord>& ARecords,
                            const TDbfLayout& ALayout = {}) {
  std::size_t RecordLength = 1;
  for (const TDbfField& Field : AFields) RecordLength += Field.Length;

  std::string Image(32, '\0');
  Image[0] = static_cast<char>(ALayout.Version);
  Image[1] = 124;  // last update 2024-05-06
  Image[2] = 5;
  Image[3] = 6;
  PutLittleEndian(Image, 4, ARecords.size(), 4);
  PutLittleEndian(Image, 8, 32 + 32 * AFields.size() + 1 + ALayout.HeaderPadding, 2);
  PutLittleEndian(Image, 10, RecordLength, 2);
  for (const TDbfField& Field : AFields) {
    std::string Descriptor(32, '\0');
    Descriptor.replace(0, Field.Name.size(), Field.Name);
    Descriptor[11] = Field.Type;
    Descriptor[16] = static_cast<char>(Field.Length);
    Image += Descriptor;
  }
  Image += '\x0D';
  Image += std::string(ALayout.HeaderPadding, '\0');
  for (const TDbfRecord& Record : ARecords) {
    if (Record.Values.size() != AFields.size()) {
      throw std::invalid_argument("a dBase record needs one value per field");
    }
    Image += Record.Deleted ? '*' : ' ';
    for (std::size_t Index = 0; Index < AFields.size(); ++Index) {
      std::string Value = Record.Values[Index];
      if (Value.size() > AFields[Index].Length) {
        throw std::invalid_argument("the value " + Value + " is longer than its dBase field");
      }
      Value.resize(AFields[Index].Length, ' ');
      Image += Value;
    }
  }
  Image += '\x1A';
  return Image;
}

}  // namespace veltor::testing_support
