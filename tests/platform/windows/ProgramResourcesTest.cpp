// The resources of the built Windows programs: the version both carry, and
// the service's message table, through which Event Viewer shows each entry.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "Version.h"
#include "platform/PeVersion.h"

namespace veltor::platform {
namespace {

const std::filesystem::path kPrograms = VELTOR_WINDOWS_PROGRAMS;

TEST(ProgramResourcesTest, BothProgramsCarryTheProjectsVersion) {
  const std::string Expected = std::string(kServiceVersion) + ".0.0";
  for (const char* Program : {"VeltorSvc.exe", "VeltorCredential.exe"}) {
    EXPECT_EQ(FileVersionText(kPrograms / Program), Expected) << Program;
  }
}

// Loaded as a data file, as Event Viewer loads a message file: each event
// id the service writes gives back the entry's text as written.
TEST(ProgramResourcesTest, EachEventIdFormatsToTheTextAsWritten) {
  const HMODULE Program =
      ::LoadLibraryExW((kPrograms / "VeltorSvc.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(Program, nullptr) << ::GetLastError();
  const std::wstring Text = L"Remote action ExecSQL started: Update t Set a = '100%' -- \u00e9";
  for (DWORD Id : {0u, 1u, 2u}) {
    DWORD_PTR Arguments[] = {reinterpret_cast<DWORD_PTR>(Text.c_str())};
    wchar_t* Formatted = nullptr;
    const DWORD Length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
            FORMAT_MESSAGE_ARGUMENT_ARRAY,
        Program, Id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<wchar_t*>(&Formatted), 0, reinterpret_cast<va_list*>(Arguments));
    ASSERT_NE(Length, 0u) << "event id " << Id << ": " << ::GetLastError();
    EXPECT_TRUE(std::wstring(Formatted, Length) == Text) << "event id " << Id;
    ::LocalFree(Formatted);
  }
  ::FreeLibrary(Program);
}

}  // namespace
}  // namespace veltor::platform
