// An INI document read whole from a file and written whole back, as the
// service settings file, "Ads.ini" and the local mirror need it:
// - sections and keys match without regard to ASCII letter case, and keep
//   the order and spelling in which they were read or first written;
// - unknown sections, entries and other lines survive; a new entry goes to
//   the end of its section, a new section to the end of the file;
// - comments, empty lines and lines before the first section are dropped;
//   each section is written as "[Name]", its "key=value" lines and one
//   empty line;
// - a byte-order mark (UTF-8, UTF-16 LE or BE) is kept on write; a file
//   without one is not transcoded: its bytes are kept as read, and so are
//   its line ends (CR LF or LF).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::platform {

enum class TTextEncoding { Plain, Utf8Bom, Utf16LE, Utf16BE };

class TIniFile {
 public:
  TIniFile() = default;

  // Reads APath; a missing file gives an empty document that saves to APath.
  // A file that exists but cannot be read throws.
  static TIniFile Load(const std::filesystem::path& APath);
  static TIniFile Parse(std::string_view ABytes);
  // An empty document that saves to APath, over whatever is there.
  static TIniFile Empty(const std::filesystem::path& APath);
  // The line end of a file that has none yet: the platform's own.
  static std::string_view NewFileLineEnd();
  std::string ToBytes() const;

  std::optional<std::string> Find(std::string_view ASection, std::string_view AKey) const;
  std::string ReadString(std::string_view ASection, std::string_view AKey,
                         std::string_view ADefault) const;
  // A missing, empty or non-numeric value gives ADefault (see ParseIniInteger).
  int ReadInteger(std::string_view ASection, std::string_view AKey, int ADefault) const;

  // Sets a value, in the form it reads back as: on one line, without blanks
  // at the ends of the section name, key or value, and an '=' in a key as
  // a blank. A key that would read back as a comment (';') or a section
  // ('[') throws std::invalid_argument. An unchanged value changes nothing.
  void WriteString(std::string_view ASection, std::string_view AKey, std::string_view AValue);
  void WriteInteger(std::string_view ASection, std::string_view AKey, int AValue);

  std::vector<std::string> SectionNames() const;
  bool Modified() const { return FModified; }
  TTextEncoding Encoding() const { return FEncoding; }

  // Writes the whole document to the file it was loaded from, atomically.
  void Save();
  // Saves when anything was written since the load.
  void SaveIfModified();

 private:
  struct TLine {
    std::string Key;    // empty with IsEntry false: a line kept as it stands
    std::string Value;  // the whole line when it is not an entry
    bool IsEntry = true;
  };
  struct TSection {
    std::string Name;
    std::vector<TLine> Lines;
  };

  TSection* FindSection(std::string_view AName);
  const TSection* FindSection(std::string_view AName) const;

  std::filesystem::path FPath;
  std::vector<TSection> FSections;
  TTextEncoding FEncoding = TTextEncoding::Plain;
  std::string FLineEnd;
  bool FModified = false;
};

}  // namespace veltor::platform
