// Under systemd, standard error goes to the journal, which reads the "<N>"
// priority prefix of each line.
#include "JournalEventLog.h"

#include <cstdio>
#include <mutex>

namespace veltor::platform {

// An error from Veltor with event 1001, category 2 and a text of two lines, Disk and full, gives
// "<3>Veltor [event 1001, category 2] Disk full" and a line end.
std::string FormatJournalLine(TEventType AType, std::string_view ASource, std::uint16_t ACategory,
                              std::uint32_t AEventId, std::string_view AText) {
  // Any type other than Error and Warning gets "<6>".
  const char* Priority = AType == TEventType::Error     ? "<3>"
                         : AType == TEventType::Warning ? "<4>"
                                                        : "<6>";
  std::string Line = Priority;
  Line += ASource;
  Line += " [event ";
  Line += std::to_string(AEventId);
  Line += ", category ";
  Line += std::to_string(ACategory);
  Line += "] ";
  // Where char is signed, the bytes of a UTF-8 letter such as é are negative; without the cast
  // they would count as below 32 and turn into blanks.
  for (char C : AText) Line += static_cast<unsigned char>(C) < 32 ? ' ' : C;
  Line += '\n';
  return Line;
}

namespace {

class TJournalEventLog final : public IEventLog {
 public:
  explicit TJournalEventLog(std::string ASource) : FSource(std::move(ASource)) {}

  void Write(TEventType AType, std::uint16_t ACategory, std::uint32_t AEventId,
             std::string_view AText) override {
    const std::string Line = FormatJournalLine(AType, FSource, ACategory, AEventId, AText);
    // Static, so all logs of the process share it, as they share standard error.
    static std::mutex Mutex;  // entries of several threads never interleave
    std::lock_guard Lock(Mutex);
    std::fwrite(Line.data(), 1, Line.size(), stderr);
    std::fflush(stderr);
  }

 private:
  std::string FSource;
};

}  // namespace

std::unique_ptr<IEventLog> OpenEventLogSource(std::string ASource) {
  return std::make_unique<TJournalEventLog>(std::move(ASource));
}

}  // namespace veltor::platform
