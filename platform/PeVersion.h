// The file version that a Windows executable or DLL states in its version
// resource (the FILEVERSION of its .rc file), read from the file's bytes on
// any platform, so the agent can report which build of a store program is
// installed without loading or running it.
//
// Only the first RT_VERSION resource is read (its first name, its first
// language). Nothing here throws: a file that is missing or unreadable, is not
// a PE image, has no version resource, or is cut short or malformed in any way
// gives version 0.0.0.0. The reader stays inside the bytes it is given and
// does a bounded amount of work, whatever the bytes say.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace veltor::platform {

// dwFileVersionMS / dwFileVersionLS of VS_FIXEDFILEINFO: each holds two
// 16-bit parts, the more significant in the high half.
struct TLongVersion {
  std::uint32_t MS = 0;
  std::uint32_t LS = 0;

  friend bool operator==(const TLongVersion&, const TLongVersion&) = default;
};

// The file version in the bytes of a PE32 or PE32+ image; {0, 0} when there
// is none to be found.
TLongVersion ReadFileLongVersion(std::string_view ABytes);

// "major.minor.release.build", each part in decimal (0 to 65535).
std::string LongVersionToString(TLongVersion AVersion);

// The file version of APath as text. Only the headers, the section table,
// the resource tree (at most 16 MiB) and the version block are read, a range
// at a time. "0.0.0.0" when the file cannot be read or holds no version.
std::string FileVersionText(const std::filesystem::path& APath);

}  // namespace veltor::platform
