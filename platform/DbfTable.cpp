#include "DbfTable.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "Text.h"

namespace veltor::platform {

namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kNameSize = 11;
constexpr char kFieldListEnd = '\x0D';
constexpr char kEndOfFile = '\x1A';

struct TField {
  std::string Name;
  char Type = 'C';
  std::size_t Offset = 0;  // within the record, after the deletion flag
  std::size_t Length = 0;
};

std::uint8_t ByteAt(std::string_view ABytes, std::size_t AOffset) {
  return static_cast<std::uint8_t>(ABytes[AOffset]);
}

std::size_t ReadLe16(std::string_view ABytes, std::size_t AOffset) {
  return ByteAt(ABytes, AOffset) | (std::size_t{ByteAt(ABytes, AOffset + 1)} << 8);
}

std::size_t ReadLe32(std::string_view ABytes, std::size_t AOffset) {
  return ReadLe16(ABytes, AOffset) | (ReadLe16(ABytes, AOffset + 2) << 16);
}

std::string HexByte(std::uint8_t AByte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[AByte >> 4] + kDigits[AByte & 0x0F];
}

[[noreturn]] void FailDamaged(const std::string& AWhat) {
  throw std::runtime_error("dBase table cannot be read: " + AWhat);
}

bool IsKnownVersion(std::uint8_t AVersion) {
  const int Family = AVersion & 0x07;
  return Family == 3 || Family == 4 || AVersion == 0x8E || AVersion == 0xF5;
}

std::string TrimTrailingBlanks(std::string_view AText) {
  std::size_t Last = AText.size();
  while (Last > 0 && (AText[Last - 1] == ' ' || AText[Last - 1] == '\0')) --Last;
  return std::string(AText.substr(0, Last));
}

bool IsDigits(std::string_view AText) {
  for (char C : AText) {
    if (C < '0' || C > '9') return false;
  }
  return true;
}

std::string DecodeLogical(std::string_view ARaw) {
  const std::string Text = Trim(ARaw);
  if (Text.empty()) return "";
  switch (Text[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return "True";
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return "False";
    default:
      return "";
  }
}

std::string DecodeDate(std::string_view ARaw) {
  const std::string Text = Trim(ARaw);
  if (Text.size() != 8 || !IsDigits(Text)) return Text;
  return Text.substr(0, 4) + "-" + Text.substr(4, 2) + "-" + Text.substr(6, 2);
}

std::string DecodeValue(char AType, std::string_view ARaw) {
  switch (AType) {
    case 'N':
    case 'F':
      return Trim(ARaw);
    case 'L':
      return DecodeLogical(ARaw);
    case 'D':
      return DecodeDate(ARaw);
    default:
      return TrimTrailingBlanks(ARaw);
  }
}

std::vector<TField> ReadFields(std::string_view ABytes, std::size_t AHeaderLength) {
  std::vector<TField> Fields;
  std::size_t RecordUsed = 1;  // the deletion flag
  std::size_t Position = kHeaderSize;
  while (Position < AHeaderLength && ABytes[Position] != kFieldListEnd) {
    if (Position + kDescriptorSize > AHeaderLength) {
      FailDamaged("field " + std::to_string(Fields.size() + 1) +
                  " runs past the end of the header (" + std::to_string(AHeaderLength) + " bytes)");
    }
    const std::string_view NameBytes = ABytes.substr(Position, kNameSize);
    TField Field;
    Field.Name = std::string(NameBytes.substr(0, NameBytes.find('\0')));
    Field.Type = ABytes[Position + 11];
    Field.Length = ByteAt(ABytes, Position + 16);
    Field.Offset = RecordUsed;
    if (Field.Name.empty()) {
      FailDamaged("field " + std::to_string(Fields.size() + 1) + " has no name");
    }
    RecordUsed += Field.Length;
    Fields.push_back(std::move(Field));
    Position += kDescriptorSize;
  }
  if (Fields.empty()) FailDamaged("the header lists no fields");
  return Fields;
}

}  // namespace

TDbfTable TDbfTable::Parse(std::string_view ABytes) {
  if (ABytes.size() < kHeaderSize) {
    FailDamaged("the file has " + std::to_string(ABytes.size()) +
                " bytes, fewer than the 32-byte header");
  }
  const std::uint8_t Version = ByteAt(ABytes, 0);
  if (!IsKnownVersion(Version)) {
    FailDamaged("version byte " + HexByte(Version) + " is not a dBase III or IV table");
  }
  const std::size_t ClaimedRecords = ReadLe32(ABytes, 4);
  const std::size_t HeaderLength = ReadLe16(ABytes, 8);
  const std::size_t RecordLength = ReadLe16(ABytes, 10);
  if (HeaderLength < kHeaderSize || HeaderLength > ABytes.size()) {
    FailDamaged("the header length " + std::to_string(HeaderLength) + " does not fit the file of " +
                std::to_string(ABytes.size()) + " bytes");
  }
  const std::vector<TField> Fields = ReadFields(ABytes, HeaderLength);
  const TField& LastField = Fields.back();
  if (LastField.Offset + LastField.Length > RecordLength) {
    FailDamaged("the record length " + std::to_string(RecordLength) + " is shorter than the " +
                std::to_string(LastField.Offset + LastField.Length) +
                " bytes its fields and deletion flag need");
  }

  TDbfTable Table;
  for (const TField& Field : Fields) Table.FFieldNames.push_back(Field.Name);
  const std::size_t CompleteRecords = (ABytes.size() - HeaderLength) / RecordLength;
  const std::size_t Records = std::min(ClaimedRecords, CompleteRecords);
  for (std::size_t Index = 0; Index < Records; ++Index) {
    const std::string_view Record =
        ABytes.substr(HeaderLength + Index * RecordLength, RecordLength);
    if (Record[0] == kEndOfFile) break;
    std::vector<std::string> Values;
    Values.reserve(Fields.size());
    for (const TField& Field : Fields) {
      Values.push_back(DecodeValue(Field.Type, Record.substr(Field.Offset, Field.Length)));
    }
    Table.FDeleted.push_back(Record[0] == '*');
    Table.FValues.push_back(std::move(Values));
  }
  return Table;
}

bool TDbfTable::IsDeleted(std::size_t ARecord) const {
  CheckRecord(ARecord);
  return FDeleted[ARecord];
}

const std::string& TDbfTable::Value(std::size_t ARecord, std::string_view AFieldName) const {
  CheckRecord(ARecord);
  return FValues[ARecord][FieldIndex(AFieldName)];
}

std::optional<std::string> TDbfTable::FindFirst(std::string_view AWhereField,
                                                std::string_view AEquals,
                                                std::string_view ASelectField,
                                                TMatch AMatch) const {
  const std::size_t Where = FieldIndex(AWhereField);
  const std::size_t Select = FieldIndex(ASelectField);
  auto WithoutPadding = [](std::string_view AText) {
    while (!AText.empty() && AText.back() == ' ') AText.remove_suffix(1);
    return AText;
  };
  for (std::size_t Record = 0; Record < FValues.size(); ++Record) {
    if (FDeleted[Record]) continue;
    const std::string& Value = FValues[Record][Where];
    const bool Equal = AMatch == TMatch::Exact
                           ? Value == AEquals
                           : SameText(WithoutPadding(Value), WithoutPadding(AEquals));
    if (Equal) return FValues[Record][Select];
  }
  return std::nullopt;
}

std::size_t TDbfTable::FieldIndex(std::string_view AFieldName) const {
  for (std::size_t Index = 0; Index < FFieldNames.size(); ++Index) {
    if (SameText(FFieldNames[Index], AFieldName)) return Index;
  }
  throw std::runtime_error("dBase table has no field named \"" + std::string(AFieldName) + "\"");
}

void TDbfTable::CheckRecord(std::size_t ARecord) const {
  if (ARecord >= FDeleted.size()) {
    throw std::runtime_error("dBase table has no record " + std::to_string(ARecord) +
                             ": it holds " + std::to_string(FDeleted.size()) + " records");
  }
}

}  // namespace veltor::platform
