// VeltorSetup.dll: the Windows installer's own actions (no script).
//   CheckInstallValues runs before the installation changes anything and
//                      fails it on a value that would be refused, so that a
//                      typo leaves the machine as it was.
// The others run deferred as LocalSystem after the files are in place. A
// deferred action sees no property but its CustomActionData, which the
// package sets:
//   ApplyInstallValue  "PROPERTY|INSTALLFOLDER|VALUE": one install value,
//                      written as the Debian package's "/configure" writes it
//                      (a folder holds no '|', so the value is the rest,
//                      whatever it holds);
//   RemoveStoreData    "INSTALLFOLDER": the store's data, on an uninstall
//                      with REMOVE_DATA=1.
// What each did goes into the installer's log, never a secret's value; a
// failure fails the installation with its message.
#include <windows.h>
// (after windows.h, which it needs)
#include <msiquery.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "dashboard/DashboardSettings.h"
#include "host/InstallValues.h"
#include "platform/Files.h"

namespace {

std::string Utf8(const std::wstring& AText) {
  if (AText.empty()) return {};
  const int Size = ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string Text(static_cast<std::size_t>(Size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), Text.data(), Size,
                        nullptr, nullptr);
  return Text;
}

std::wstring Wide(const std::string& AText) {
  if (AText.empty()) return {};
  const int Size =
      ::MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0);
  std::wstring Text(static_cast<std::size_t>(Size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), Text.data(),
                        Size);
  return Text;
}

std::wstring Property(MSIHANDLE AInstall, const wchar_t* AName) {
  wchar_t Empty[1] = L"";
  DWORD Size = 0;
  if (::MsiGetPropertyW(AInstall, AName, Empty, &Size) != ERROR_MORE_DATA) return {};
  std::wstring Data(Size + 1, L'\0');
  Size += 1;
  if (::MsiGetPropertyW(AInstall, AName, Data.data(), &Size) != ERROR_SUCCESS) return {};
  Data.resize(Size);
  return Data;
}

// A line in the installer's log; an error also fails the action that
// reports it, shown to the user in a full installation.
void Report(MSIHANDLE AInstall, INSTALLMESSAGE AKind, const std::string& AText) {
  PMSIHANDLE Record = ::MsiCreateRecord(1);
  ::MsiRecordSetStringW(Record, 0, L"[1]");
  // The text is formatted: a bracket would read as a property's name.
  std::string Escaped;
  for (const char C : "VeltorSvc: " + AText) {
    if (C == '[')
      Escaped += "[\\[]";
    else if (C == ']')
      Escaped += "[\\]]";
    else
      Escaped += C;
  }
  ::MsiRecordSetStringW(Record, 1, Wide(Escaped).c_str());
  ::MsiProcessMessage(AInstall, AKind, Record);
}

template <typename TAction>
UINT Run(MSIHANDLE AInstall, TAction AAction) {
  try {
    for (const auto& Line : AAction(AInstall)) {
      Report(AInstall, INSTALLMESSAGE_INFO, Line);
    }
    return ERROR_SUCCESS;
  } catch (const std::exception& E) {
    Report(AInstall, INSTALLMESSAGE_ERROR, E.what());
  } catch (...) {
    Report(AInstall, INSTALLMESSAGE_ERROR, "the installer action failed");
  }
  return ERROR_INSTALL_FAILURE;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckInstallValues(MSIHANDLE AInstall) {
  return Run(AInstall, [](MSIHANDLE AHandle) {
    veltor::install::TGivenValues Given;
    for (const auto& Value : veltor::install::kInstallValues) {
      const std::string Name(Value.Property);
      // An empty property is no property: it was not given.
      if (auto Text = Property(AHandle, Wide(Name).c_str()); !Text.empty()) {
        Given.emplace(Name, Utf8(Text));
      }
    }
    veltor::install::CheckInstallValues(Given);
    return std::vector<std::string>{};
  });
}

extern "C" __declspec(dllexport) UINT __stdcall ApplyInstallValue(MSIHANDLE AInstall) {
  return Run(AInstall, [](MSIHANDLE AHandle) {
    const std::wstring Data = Property(AHandle, L"CustomActionData");
    const auto First = Data.find(L'|');
    const auto Second = First == std::wstring::npos ? First : Data.find(L'|', First + 1);
    if (Second == std::wstring::npos) {
      throw std::runtime_error("the installer gave no value to write (a broken package?)");
    }
    const std::filesystem::path Folder = Data.substr(First + 1, Second - First - 1);
    veltor::install::TGivenValues Given;
    Given.emplace(Utf8(Data.substr(0, First)), Utf8(Data.substr(Second + 1)));
    return veltor::install::ApplyInstallValues(Folder, Given);
  });
}

extern "C" __declspec(dllexport) UINT __stdcall RemoveStoreData(MSIHANDLE AInstall) {
  return Run(AInstall, [](MSIHANDLE AHandle) {
    const std::wstring Data = Property(AHandle, L"CustomActionData");
    if (Data.empty()) throw std::runtime_error("the installer named no folder (a broken package?)");
    return veltor::install::RemoveStoreData(
        Data, veltor::platform::ApplicationDataFolder() / veltor::dashboard::kMirrorFolderName);
  });
}
