// An INI document read whole from a file and written whole back, as the
// service settings file, "Ads.ini" and the local mirror need it. A write
// changes only what it writes, as the Windows profile-string functions do,
// so that a file its administrator keeps (by hand or with configuration
// tools) stays theirs:
// - sections and keys match without regard to ASCII letter case; the first
//   section of a name, and the first entry of a key in it, are the ones read
//   and written: a later duplicate is kept as it stands;
// - a new value of a key replaces the value on its line alone, keeping the
//   key's spelling and the blanks around the '=';
// - a new key goes below the last line of its section that is neither blank
//   nor a comment, so above the blank and comment lines that part the
//   section from the next one, which mostly speak of what follows them (in a
//   section of comments alone: below those directly under its header); a new
//   section goes to the end of the file, after a blank line;
// - everything else is kept byte for byte: comments (a line that begins with
//   ';', or with '#': such a line with an '=' still reads as an entry), blank
//   lines, lines before the first section, unknown sections and lines, their
//   order, and each line's end; a new line ends as the file's first line
//   does (CR LF or LF), and a last line without a line end gets one only
//   when a line is appended after it;
// - a byte-order mark (UTF-8, UTF-16 LE or BE) is kept, and new text is
//   written in its encoding; a file without one is not transcoded: its bytes
//   are kept as read.
// A write of an unchanged value changes nothing, and a document that was
// never written gives back the bytes it was read from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::platform {

// Plain: the bytes as read (the program's own files, UTF-8); SystemCodePage:
// a file without a byte-order mark in the system's 8-bit code page, which
// other programs of the machine read (see ToSystemCodePage).
enum class TTextEncoding { Plain, Utf8Bom, Utf16LE, Utf16BE, SystemCodePage };

class TIniFile {
 public:
  TIniFile() = default;

  // Reads APath; a missing file gives an empty document that saves to APath.
  // A file that exists but cannot be read throws. A file without a
  // byte-order mark is read, and written, in APlain: Plain or
  // SystemCodePage.
  static TIniFile Load(const std::filesystem::path& APath,
                       TTextEncoding APlain = TTextEncoding::Plain);
  static TIniFile Parse(std::string_view ABytes, TTextEncoding APlain = TTextEncoding::Plain);
  // An empty document that saves to APath, over whatever is there.
  static TIniFile Empty(const std::filesystem::path& APath,
                        TTextEncoding APlain = TTextEncoding::Plain);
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
  // What reads see in a line of the file.
  enum class TLineKind {
    Blank,
    Comment,  // ';' first, or '#' first without an '='
    Section,  // "[Name]"
    Entry,    // "key=value" in a section
    Other,    // anything else: a line before the first section, or without '='
  };
  struct TLine {
    std::string Bytes;  // as in the file, in its encoding, with the line's end
    TLineKind Kind = TLineKind::Other;
    std::string Name;   // a section's name, an entry's key
    std::string Value;  // an entry's value
  };

  static TLine ReadLine(std::string ABytes, std::string_view AText, bool AInSection);
  std::string Decode(std::string_view ABytes) const;
  std::string Encode(std::string_view AText) const;
  std::string_view LineEnd() const;
  std::optional<std::size_t> FindSection(std::string_view AName) const;
  void SetValue(TLine& ALine, std::string_view AValue);
  void EndLastLine();
  void AppendLine(std::string_view AText);
  void InsertLine(std::size_t AAt, std::string_view AText);

  std::filesystem::path FPath;
  std::vector<TLine> FLines;
  TTextEncoding FEncoding = TTextEncoding::Plain;
  std::string FLineEnd;
  bool FModified = false;
};

}  // namespace veltor::platform
