// A shared library that leaves a mark beside itself as it is loaded: the
// file "<library>.loaded". A test that hands its path to a statement shows
// by the mark's absence that nothing loaded it.
#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

void LeaveMark() {
  Dl_info Info;
  if (dladdr(reinterpret_cast<void*>(&LeaveMark), &Info) && Info.dli_fname) {
    std::ofstream(std::string(Info.dli_fname) + ".loaded") << "loaded\n";
  }
}

[[maybe_unused]] const bool gMarked = (LeaveMark(), true);

}  // namespace
