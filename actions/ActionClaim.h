// The mark a run of this program sets on a request of the store's document
// ("action_claim") before it runs it. More than one machine may serve one
// store (a server being replaced while the old one still runs, a cloned
// server), and the dashboard never writes the mark, so the mark says
// everything a machine needs to leave another's request alone:
// - the run, a random id, which the record of the machine that ran it
//   keeps (see TActionRecord);
// - the install that made it: an id kept beside the program, bound to the
//   machine's host name, so a clone of the folder on another host is
//   another install;
// - when it was made, in UTC, so that any machine can tell a claim whose
//   owner went away;
// - the posting it is for, by its content (a fingerprint of the action and
//   its text), so that a new posting over a mark left standing is a new
//   request.
// Its text: "<run> <host>/<install> <yyyy-mm-ddThh:nn:ssZ> <posting>".
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltor::actions {

struct TActionClaim {
  std::string Run;
  std::string Install;
  std::chrono::system_clock::time_point Made;
  std::string Posting;

  std::string Text() const;
  // None for a text of another form (an older program's mark: a run id alone).
  static std::optional<TActionClaim> Parse(std::string_view AText);
};

// The fingerprint of one posting: the action's name and text as read.
std::string PostingOf(std::string_view AAction, std::string_view AValue);

// A new run id: random, never the same twice.
std::string NewRunId();

// This install's id, kept in AFile: made on first use, and made anew when
// the file names another host (the folder was copied to another machine).
// A file that cannot be written gives an id for this process alone.
std::string InstallId(const std::filesystem::path& AFile, const std::string& AHostName);

}  // namespace veltor::actions
