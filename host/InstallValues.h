// The values an installer takes for a store: the settings a fleet gives
// every store at install (the dashboard, the remote actions, the
// point-of-sale folder, the public-address service) and the three
// deployment secrets. Each is one row of kInstallValues: its MSI property,
// the environment variable the Debian package reads (the property's name
// with "VELTOR_" before it), and the settings key or credential file it
// goes to.
//
// A value given is written: a setting into the settings file, changing only
// its key's line (see TIniFile), a secret as its credential file (as
// VeltorCredential writes it). A value not given leaves its key or
// credential as it is, so an install, repair or upgrade without values
// changes nothing.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::install {

struct TInstallValue {
  std::string_view Property;  // the MSI property: "DASHBOARD_URI"
  // The settings file's section and key; an empty section marks a secret,
  // whose Key is its credential file.
  std::string_view Section;
  std::string_view Key;
  bool Secret() const { return Section.empty(); }
};

extern const std::vector<TInstallValue> kInstallValues;

// The settings file and the example it starts from, in the program folder.
inline constexpr const char* kSettingsFileName = "VeltorSvc.ini";
inline constexpr const char* kSettingsExampleName = "VeltorSvc.ini.example";
// The Debian package's environment variables: "VELTOR_" and the property.
inline constexpr std::string_view kEnvironmentPrefix = "VELTOR_";

// Property name -> value, of the values given.
using TGivenValues = std::map<std::string, std::string, std::less<>>;

// Throws, naming the property, on a value that is refused: an unknown
// property or action kind, a line break, an empty or oversized secret, a
// password in the dashboard Uri. The Windows installer checks every value this way before it
// changes anything.
void CheckInstallValues(const TGivenValues& AGiven);

// Writes AGiven into the settings file of AProgramFolder (made from the
// example beside it when there is none and a setting is given) and into
// its credentials folder. Returns one line per value written, for the
// installer's log (a secret's line names its file, never its value).
// Throws as CheckInstallValues before anything is written, and on a file
// that cannot be written.
std::vector<std::string> ApplyInstallValues(const std::filesystem::path& AProgramFolder,
                                            const TGivenValues& AGiven);

// The values given in this process's environment, read through AGet (a
// variable's value, or null when it is not set): a variable set to empty
// is given as empty.
TGivenValues ValuesFromEnvironment(const char* (*AGet)(const char*));

// Removes what the program keeps of its store in AProgramFolder and in its
// data folder AStateFolder: the settings file, "Ads.ini", the action record
// and its lock, the install id, the credentials, the mirror, leftovers of
// atomic writes; then AProgramFolder when nothing else is left in it.
// Returns one line per file or folder removed, or left because it cannot
// be removed (another program holds it): that is no failure.
std::vector<std::string> RemoveStoreData(const std::filesystem::path& AProgramFolder,
                                         const std::filesystem::path& AStateFolder);

}  // namespace veltor::install
