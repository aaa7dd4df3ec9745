#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ProgramEntry.h"

int main(int argc, char** argv) {
  try {
    return veltor::RunProgram(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& E) {
    std::fprintf(stderr, "VeltorSvc: %s\n", E.what());
    return 1;
  }
}
