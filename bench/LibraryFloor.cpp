// What the libraries cost before the service does anything: the resident
// memory of a process that only starts the C++ runtime, and of one that
// also initializes the dashboard driver (mongoc_init: OpenSSL, Cyrus SASL
// and ICU come with it). Sets the floor under the service's own figure.
//
//   build/release/bench/library_floor
#include <mongoc/mongoc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long VmRssKiB() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmRSS:", 0) == 0) return std::atol(Line.c_str() + 6);
  return -1;
}

void Print(const char* AWhat) {
  std::printf("%-52s VmRSS %.1f MiB\n", AWhat, static_cast<double>(VmRssKiB()) / 1024);
}

}  // namespace

int main() {
  Print("the C++ runtime and the driver's libraries, loaded");
  mongoc_init();
  Print("the same after mongoc_init()");
  mongoc_cleanup();
  return 0;
}
