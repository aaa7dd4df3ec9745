// The program entry: the run mode from the command line, the modules in
// their order, and the service application's own switches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

// True when the first argument, in lower case, is "/auto", "/gui" or "/checkpath".
bool IsDesktopMode(const std::vector<std::string>& AArguments);

// True when an argument is "/" or "-" followed by ASwitch, letter case ignored
// ("--" also serves, as Unix users expect).
bool FindCmdLineSwitch(const std::vector<std::string>& AArguments, std::string_view ASwitch);

// The first argument that is not a switch the program knows, written as a
// switch ("/name", "-name" or "--name"); none when all are known.
std::optional<std::string> UnknownArgument(const std::vector<std::string>& AArguments);

// The outcome messages of installing and removing the service.
std::string InstallFailedText(std::string_view ADisplayName, std::string_view AReason);
std::string UninstallFailedText(std::string_view ADisplayName, std::string_view AReason);

// Runs the program with the arguments after its name; returns the exit code.
int RunProgram(const std::vector<std::string>& AArguments);

}  // namespace veltor
