// VeltorCredential: writes a deployment secret into the credentials folder
// in the form the service reads it (owner-only on Linux, DPAPI-protected
// for the machine on Windows). The secret comes on standard input, so it
// never stands on a command line or in a shell history:
//   VeltorCredential "C:\Program Files\Veltor\credentials" dashboard-password < secret.txt
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "dashboard/DashboardSettings.h"
#include "platform/Credentials.h"
#include "storedb/StoreDatabase.h"

int main(int AArgc, char** AArgv) {
  if (AArgc != 3) {
    std::fputs("usage: VeltorCredential FOLDER NAME < secret\n", stderr);
    return 2;
  }
  const std::string Name = AArgv[2];
  const std::string_view Known[] = {
      veltor::dashboard::kDashboardPasswordFile, veltor::dashboard::kTlsKeyPasswordFile,
      veltor::storedb::kStorePasswordFile, veltor::storedb::kReportsPasswordFile};
  if (std::find(std::begin(Known), std::end(Known), Name) == std::end(Known)) {
    std::fprintf(stderr, "VeltorCredential: unknown credential %s\n", Name.c_str());
    return 2;
  }
  std::string Secret{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  while (!Secret.empty() && (Secret.back() == '\n' || Secret.back() == '\r')) Secret.pop_back();
  if (Secret.starts_with("\xEF\xBB\xBF")) Secret.erase(0, 3);  // an editor's UTF-8 mark
  try {
    veltor::platform::WriteCredential(AArgv[1], Name, Secret);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "VeltorCredential: %s\n", E.what());
    return 1;
  }
  return 0;
}
