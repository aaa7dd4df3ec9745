// The engine's own guard of a store database on SQLite: an authorizer that
// judges what SQLite parsed, statement by statement (under EXPLAIN too, in
// each statement of a text that SQLite's ODBC driver runs whole, and in the
// statements a trigger or a view brings in), never the text as written.
// The stand-in sets it on its connection; a connection that SQLite's ODBC
// driver opens gets it through TDriverConfinement.
//
// Refused once the connection is confined:
// - what reaches past the store database (kPastStoreRefusal): ATTACH, but
//   the nameless scratch database of a plain VACUUM; DETACH; the functions
//   that read or write other files or load code (kFileFunctions);
// - every PRAGMA but the few the program runs itself (kPragmaRefusal);
// - in a read-only run or on a read-only connection, every write, schema
//   change, VACUUM and change of query_only (TStoreWriteRefused).
#pragma once

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_api_routines;

namespace veltor::platform::sqlite {

class TStoreConfinement {
 public:
  enum class TRefusal { None, PastStore, Pragma, Write };

  // Sets the authorizer on ADatabase (and turns off the C calls that load
  // extensions or take fts3_tokenizer's pointer); nothing is judged until
  // Confine. The object must outlive the connection, or Release it first.
  void Install(sqlite3* ADatabase);
  // Takes the authorizer off every connection it was installed on, while
  // they are still open: for a connection that another library owns and
  // may keep after this object ends (an ODBC driver manager's pool).
  void Release();
  // The connection's own set-up is done: the rules hold from now on.
  void Confine() { FConfined = true; }
  // Every statement from now on only reads.
  void MakeReadOnly() { FReadOnlyConnection = true; }
  // Before each statement: AReadOnly, the statement belongs to a read-only
  // run (IStoreConnection::OpenReadOnly).
  void Start(bool AReadOnly) {
    FReadOnlyRun = AReadOnly;
    FRefused = TRefusal::None;
  }
  // What the statement since Start was refused for, first.
  TRefusal Refused() const { return FRefused; }
  // Throws that refusal, after AAlias: a write as TStoreWriteRefused, the
  // others as std::runtime_error. Returns when nothing was refused.
  void ThrowIfRefused(const std::string& AAlias) const;

 private:
  static int Authorize(void* ASelf, int AAction, const char* AFirst, const char* ASecond,
                       const char* ADatabase, const char* ATrigger);
  TRefusal Judge(int AAction, const char* AFirst, const char* ASecond) const;

  std::vector<sqlite3*> FDatabases;
  bool FConfined = false;
  bool FReadOnlyConnection = false;
  bool FReadOnlyRun = false;
  TRefusal FRefused = TRefusal::None;
};

// Gives AConfinement to every SQLite connection that is opened on this
// thread while the object lives: around the connect of an ODBC driver,
// which opens its database there, in the same SQLite library as this
// program where the driver links the system's (Debian's libsqlite3odbc
// does). It works through an automatic extension of that library
// (sqlite3_auto_extension), registered once: the library calls it for every
// connection that any part of the process opens, and it confines only those
// opened under a TDriverConfinement of their thread, so that the stand-in's
// connection (confined by the stand-in itself), the WIC refresh's scratch
// engine (platform/sqlite/LocalEngine.h) and any other connection, on this
// thread or another, go by untouched.
class TDriverConfinement {
 public:
  explicit TDriverConfinement(TStoreConfinement& AConfinement);
  ~TDriverConfinement();
  TDriverConfinement(const TDriverConfinement&) = delete;
  TDriverConfinement& operator=(const TDriverConfinement&) = delete;

  // Whether a connection got the confinement: the driver opened its
  // database in this program's SQLite library.
  bool Reached() const { return FReached; }

 private:
  // The library's call for each connection it opens.
  static int Hook(sqlite3* ADatabase, char** AError, const sqlite3_api_routines* AApi);

  TStoreConfinement& FConfinement;
  TDriverConfinement* FOuter;
  bool FReached = false;
};

// Whether SQLite's ODBC driver opens its databases in this program's SQLite
// library on this system, so that TDriverConfinement reaches them and a
// connection it did not reach is refused. Per system (posix/, windows/).
bool DriverSharesProgramSqlite();

}  // namespace veltor::platform::sqlite
