#include "OdbcResult.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Text.h"

namespace veltor::platform::odbc {

namespace {

TColumnKind KindOf(SQLSMALLINT AType, bool ADriverSqlite) {
  switch (AType) {
    case SQL_BIT:
      return TColumnKind::Logical;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return TColumnKind::Integer;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      return TColumnKind::Real;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return TColumnKind::Binary;
    default:
      break;
  }
  // SQLite keeps dates and times as the texts they were written as, and
  // the stand-in reads them so.
  if (ADriverSqlite) return TColumnKind::Text;
  switch (AType) {
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return TColumnKind::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return TColumnKind::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return TColumnKind::Timestamp;
    case SQL_CHAR:
    case SQL_WCHAR:
      return TColumnKind::FixedText;
    default:
      return TColumnKind::Text;
  }
}

// UTF-16 as the driver gave it (SQL_C_WCHAR), in UTF-8; a lone surrogate
// becomes U+FFFD.
std::string FromWideData(const std::string& ABytes) {
  std::string Text;
  const std::size_t Count = ABytes.size() / sizeof(SQLWCHAR);
  const auto Unit = [&](std::size_t AIndex) {
    SQLWCHAR Value = 0;
    std::memcpy(&Value, ABytes.data() + AIndex * sizeof(SQLWCHAR), sizeof(SQLWCHAR));
    return static_cast<char32_t>(Value);
  };
  for (std::size_t I = 0; I < Count; ++I) {
    char32_t Code = Unit(I);
    if (Code >= 0xD800 && Code < 0xDC00 && I + 1 < Count && Unit(I + 1) >= 0xDC00 &&
        Unit(I + 1) < 0xE000) {
      Code = 0x10000 + ((Code - 0xD800) << 10) + (Unit(I + 1) - 0xDC00);
      ++I;
    } else if (Code >= 0xD800 && Code < 0xE000) {
      Code = 0xFFFD;
    }
    AppendUtf8(Text, Code);
  }
  return Text;
}

std::string LogicalText(const std::string& AText) {
  if (SameText(AText, "true") || SameText(AText, "t")) return "True";
  if (SameText(AText, "false") || SameText(AText, "f")) return "False";
  try {
    std::size_t Used = 0;
    const double Value = std::stod(AText, &Used);
    if (Used == AText.size()) return Value != 0 ? "True" : "False";
  } catch (const std::exception&) {
  }
  return AText;
}

}  // namespace

TWideString ToWideText(std::string_view AText) {
  const std::string Valid = ValidUtf8(AText);
  TWideString Text;
  Text.reserve(Valid.size());
  for (std::size_t At = 0; At < Valid.size();) {
    const auto Lead = static_cast<unsigned char>(Valid[At]);
    const std::size_t Length = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
    char32_t Code = Length == 1 ? Lead : Lead & (0x3F >> (Length - 1));
    for (std::size_t Next = 1; Next < Length; ++Next) {
      Code = (Code << 6) | (static_cast<unsigned char>(Valid[At + Next]) & 0x3F);
    }
    if (Code >= 0x10000) {
      Code -= 0x10000;
      Text += static_cast<SQLWCHAR>(0xD800 + (Code >> 10));
      Text += static_cast<SQLWCHAR>(0xDC00 + (Code & 0x3FF));
    } else {
      Text += static_cast<SQLWCHAR>(Code);
    }
    At += Length;
  }
  return Text;
}

TOdbcResult::TOdbcResult(IResultSource& ASource, SQLHSTMT AStatement,
                         const std::vector<bool>& AIsLogical, bool AMaterialise)
    : FSource(ASource), FStatement(AStatement) {
  SQLSMALLINT Count = 0;
  SQLNumResultCols(FStatement, &Count);
  for (SQLSMALLINT I = 1; I <= Count; ++I) {
    SQLTCHAR Name[256] = {};
    SQLSMALLINT NameLength = 0, Type = 0, Digits = 0, Nullable = 0;
    SQLULEN Size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(FStatement, static_cast<SQLUSMALLINT>(I), Name,
                                      static_cast<SQLSMALLINT>(std::size(Name)), &NameLength, &Type,
                                      &Size, &Digits, &Nullable))) {
      FSource.FailStatement(FStatement, false);
    }
    FNames.push_back(odbc::FilledText(Name, NameLength));
    TColumnKind Kind = KindOf(Type, FSource.DriverIsSqlite());
    const auto Index = static_cast<std::size_t>(I - 1);
    if (AIsLogical.size() == static_cast<std::size_t>(Count) && AIsLogical[Index]) {
      Kind = TColumnKind::Logical;
    }
    if (FSource.DriverIsSqlite()) {
      // The stand-in's schema declares logical columns LOGICAL.
      SQLTCHAR TypeName[64] = {};
      SQLSMALLINT TypeLength = 0;
      if (SQL_SUCCEEDED(SQLColAttribute(FStatement, static_cast<SQLUSMALLINT>(I),
                                        SQL_DESC_TYPE_NAME, TypeName, sizeof TypeName, &TypeLength,
                                        nullptr)) &&
          SameText(odbc::FilledText(TypeName, TypeLength, true), "LOGICAL")) {
        Kind = TColumnKind::Logical;
      }
    }
    FKinds.push_back(Kind);
  }
  // Materialised, the rows are read to their end: the statement may then
  // go on to its next result set.
  FRows.Start(AMaterialise, [this](std::vector<TCell>& ARow) { return FetchRow(ARow); });
}

bool TOdbcResult::FetchRow(std::vector<TCell>& ARow) {
  bool TimedOut = false;
  SQLHSTMT S = FStatement;
  const SQLRETURN Code = FSource.Watchdog().Run(
      Canceller(S), [S] { return SQLFetch(S); }, TimedOut);
  if (Code == SQL_NO_DATA) return false;
  if (!SQL_SUCCEEDED(Code)) FSource.FailStatement(S, TimedOut);
  ARow.clear();
  for (std::size_t I = 0; I < FKinds.size(); ++I) {
    ARow.push_back(ReadCell(static_cast<SQLUSMALLINT>(I + 1), FKinds[I]));
  }
  return true;
}

template <class TValue>
bool TOdbcResult::ReadFixed(SQLUSMALLINT AColumn, SQLSMALLINT ACType, TValue& AValue) {
  SQLLEN Indicator = 0;
  if (!SQL_SUCCEEDED(SQLGetData(FStatement, AColumn, ACType, &AValue, sizeof AValue, &Indicator))) {
    FSource.FailStatement(FStatement, false);
  }
  return Indicator != SQL_NULL_DATA;
}

// A value of any length, read in pieces, as the bytes the driver gave
// (less a text's terminator).
std::string TOdbcResult::ReadLong(SQLUSMALLINT AColumn, SQLSMALLINT ACType, bool& ANull) {
  const bool IsText = ACType != SQL_C_BINARY;
  const std::size_t Unit = ACType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 1;
  std::vector<unsigned char> All;
  std::vector<unsigned char> Piece(8192);
  ANull = false;
  for (;;) {
    SQLLEN Indicator = 0;
    const SQLRETURN Code = SQLGetData(FStatement, AColumn, ACType, Piece.data(),
                                      static_cast<SQLLEN>(Piece.size()), &Indicator);
    if (Code == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(Code)) FSource.FailStatement(FStatement, false);
    if (Indicator == SQL_NULL_DATA) {
      ANull = true;
      return {};
    }
    // A piece fills the buffer, less a terminating character for texts,
    // when more is to come; the driver says so with "data truncated".
    const std::size_t Room = Piece.size() - (IsText ? Unit : 0);
    const bool More = Code == SQL_SUCCESS_WITH_INFO &&
                      (Indicator == SQL_NO_TOTAL || static_cast<std::size_t>(Indicator) > Room);
    std::size_t Got = More ? Room : static_cast<std::size_t>(std::max<SQLLEN>(Indicator, 0));
    if (!More && Indicator == SQL_NO_TOTAL && IsText) {
      // The last piece of a text of unknown length: up to its terminator.
      Got = 0;
      while (Got < Room && !std::all_of(Piece.begin() + static_cast<std::ptrdiff_t>(Got),
                                        Piece.begin() + static_cast<std::ptrdiff_t>(Got + Unit),
                                        [](unsigned char AByte) { return AByte == 0; })) {
        Got += Unit;
      }
    }
    Got = std::min(Got, Room);
    All.insert(All.end(), Piece.begin(), Piece.begin() + static_cast<std::ptrdiff_t>(Got));
    if (!More) break;
  }
  return std::string(All.begin(), All.end());
}

// A server's driver gives its texts as wide characters, converted from
// whatever the server keeps; SQLite keeps the bytes it was given, read as
// such in the store's code page, as the stand-in reads them (see
// BytesForByteDrivers).
std::string TOdbcResult::ReadText(SQLUSMALLINT AColumn, bool& ANull) {
  if (!FSource.DriverIsSqlite() || !BytesForByteDrivers()) {
    return FromWideData(ReadLong(AColumn, SQL_C_WCHAR, ANull));
  }
  return FSource.CodePage().ToUtf8(ReadLong(AColumn, SQL_C_CHAR, ANull));
}

TCell TOdbcResult::ReadCell(SQLUSMALLINT AColumn, TColumnKind AKind) {
  TCell Cell;
  char Buffer[64];
  switch (AKind) {
    case TColumnKind::Integer: {
      long long Value = 0;
      if ((Cell.Null = !ReadFixed(AColumn, SQL_C_SBIGINT, Value))) break;
      Cell.Numeric = true;
      Cell.Number = static_cast<double>(Value);
      Cell.Text = std::to_string(Value);
      break;
    }
    case TColumnKind::Real: {
      double Value = 0;
      if ((Cell.Null = !ReadFixed(AColumn, SQL_C_DOUBLE, Value))) break;
      Cell.Numeric = true;
      Cell.Number = Value;
      Cell.Text = StoreRealText(Value);
      break;
    }
    case TColumnKind::Date: {
      SQL_DATE_STRUCT Value{};
      if ((Cell.Null = !ReadFixed(AColumn, SQL_C_TYPE_DATE, Value))) break;
      std::snprintf(Buffer, sizeof Buffer, "%04d-%02u-%02u", Value.year, Value.month, Value.day);
      Cell.Text = Buffer;
      break;
    }
    case TColumnKind::Time: {
      SQL_TIME_STRUCT Value{};
      if ((Cell.Null = !ReadFixed(AColumn, SQL_C_TYPE_TIME, Value))) break;
      std::snprintf(Buffer, sizeof Buffer, "%02u:%02u:%02u", Value.hour, Value.minute,
                    Value.second);
      Cell.Text = Buffer;
      break;
    }
    case TColumnKind::Timestamp: {
      SQL_TIMESTAMP_STRUCT Value{};
      if ((Cell.Null = !ReadFixed(AColumn, SQL_C_TYPE_TIMESTAMP, Value))) break;
      std::snprintf(Buffer, sizeof Buffer, "%04d-%02u-%02u %02u:%02u:%02u", Value.year, Value.month,
                    Value.day, Value.hour, Value.minute, Value.second);
      Cell.Text = Buffer;
      break;
    }
    case TColumnKind::Binary:
      Cell.Text = ReadLong(AColumn, SQL_C_BINARY, Cell.Null);
      break;
    case TColumnKind::Logical:
      Cell.Text = ReadText(AColumn, Cell.Null);
      if (!Cell.Null) Cell.Text = LogicalText(Cell.Text);
      break;
    case TColumnKind::Text:
      Cell.Text = ReadText(AColumn, Cell.Null);
      break;
    case TColumnKind::FixedText:
      // The padding is the column's, not the value's: read as the stand-in
      // gives it, so that an id of blanks is an empty id.
      Cell.Text = ReadText(AColumn, Cell.Null);
      Cell.Text.erase(Cell.Text.find_last_not_of(' ') + 1);
      break;
  }
  return Cell;
}

}  // namespace veltor::platform::odbc
