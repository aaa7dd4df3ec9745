// A dBase III or IV table (.dbf) read whole from its bytes, for the small
// lookup tables the point-of-sale software keeps in that format.
// - Versions of the dBase III and IV families are read (version byte with
//   low three bits 3 or 4, and 0x8E and 0xF5); any other version throws.
// - Every value is given as text: character and unknown types without
//   trailing blanks, numbers without blanks either side, logicals as
//   "True", "False" or "" (unknown), dates "yyyymmdd" as "yyyy-mm-dd", a
//   blank date as "" and any other date text as stored, blanks trimmed.
// - A header or field list that cannot be read throws std::runtime_error
//   saying what is damaged. Records are read up to the record count, the
//   0x1A end-of-file marker or the last complete record, whichever comes
//   first, so a cut-off file gives the records it holds.
// - Only '*' marks a deleted record. A record may be longer than its
//   fields; the bytes after the last field are ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::platform {

class TDbfTable {
 public:
  static TDbfTable Parse(std::string_view ABytes);

  // As stored in the file, letter case kept, in file order.
  const std::vector<std::string>& FieldNames() const { return FFieldNames; }
  // The records actually read, deleted ones included.
  std::size_t RecordCount() const { return FDeleted.size(); }

  // The methods below throw when ARecord is not below RecordCount() or no
  // field has the name AFieldName (ASCII letter case ignored).
  bool IsDeleted(std::size_t ARecord) const;
  const std::string& Value(std::size_t ARecord, std::string_view AFieldName) const;

  enum class TMatch { Exact, LetterCaseAndPaddingIgnored };
  // The ASelectField value of the first record not deleted whose
  // AWhereField value equals AEquals (exactly, or without regard to letter
  // case and trailing blanks); nothing when none does. Throws when either
  // field does not exist.
  std::optional<std::string> FindFirst(std::string_view AWhereField, std::string_view AEquals,
                                       std::string_view ASelectField,
                                       TMatch AMatch = TMatch::Exact) const;

 private:
  std::size_t FieldIndex(std::string_view AFieldName) const;
  void CheckRecord(std::size_t ARecord) const;

  std::vector<std::string> FFieldNames;
  std::vector<bool> FDeleted;
  std::vector<std::vector<std::string>> FValues;  // [record][field]
};

}  // namespace veltor::platform
