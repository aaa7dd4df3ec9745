// The ODBC handles in RAII form, a statement's cancel, and the diagnostic
// records of a handle.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "OdbcSupport.h"
#include "OdbcText.h"

namespace veltor::platform::odbc {

// What stops a call running on AStatement from another thread.
inline std::function<void()> Canceller(SQLHSTMT AStatement) {
  return [AStatement] { SQLCancel(AStatement); };
}

// An ODBC handle of type AType, freed on every path out.
template <SQLSMALLINT AType>
class THandle {
 public:
  THandle() = default;
  THandle(SQLHANDLE AParent, const char* AWhat) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(AType, AParent, &FHandle))) {
      FHandle = SQL_NULL_HANDLE;
      throw std::runtime_error(std::string("Cannot allocate an ODBC ") + AWhat +
                               " handle: is the ODBC driver manager installed?");
    }
  }
  ~THandle() {
    if (FHandle != SQL_NULL_HANDLE) SQLFreeHandle(AType, FHandle);
  }
  THandle(THandle&& AOther) noexcept : FHandle(std::exchange(AOther.FHandle, SQLHANDLE{})) {}
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle& operator=(THandle&&) = delete;

  SQLHANDLE Get() const { return FHandle; }

 private:
  SQLHANDLE FHandle = SQL_NULL_HANDLE;
};
using TStatementHandle = THandle<SQL_HANDLE_STMT>;

// The first eight diagnostic records of AHandle.
inline std::vector<TDiagnostic> Diagnostics(SQLSMALLINT AType, SQLHANDLE AHandle) {
  std::vector<TDiagnostic> Records;
  for (SQLSMALLINT Record = 1; Record <= 8; ++Record) {
    SQLTCHAR State[6] = {};
    SQLINTEGER Native = 0;
    SQLTCHAR Text[1024] = {};
    SQLSMALLINT Length = 0;
    const SQLRETURN Code = SQLGetDiagRec(AType, AHandle, Record, State, &Native, Text,
                                         static_cast<SQLSMALLINT>(std::size(Text)), &Length);
    if (!SQL_SUCCEEDED(Code)) break;
    Records.push_back(
        {FromOdbcText(State, 5), static_cast<long>(Native), odbc::FilledText(Text, Length)});
  }
  return Records;
}

}  // namespace veltor::platform::odbc
