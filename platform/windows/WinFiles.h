// Files on Windows beyond the portable seam (Windows only).
#pragma once

#include <filesystem>
#include <string_view>

namespace veltor::platform {

// WriteFileAtomically, with the new file's own access list given in SDDL
// (ASddl): the file then takes that list and not the replaced file's.
// A null ASddl keeps the replaced file's list, as WriteFileAtomically does.
void WriteFileAtomicallyWithAccess(const std::filesystem::path& APath, std::string_view ABytes,
                                   const wchar_t* ASddl);

}  // namespace veltor::platform
