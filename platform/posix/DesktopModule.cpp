// The settings window lives in a module of its own beside the program, loaded
// only by "/gui" and "/auto": the service never maps the window toolkit and
// the X11 libraries.
#include <dlfcn.h>

#include "platform/Desktop.h"
#include "platform/Files.h"

namespace veltor::platform {

namespace {
using TOpenDesktop = IDesktop*(const std::string& ATitle, std::string& AWhyNot) noexcept;
}  // namespace

std::unique_ptr<IDesktop> OpenDesktop(const std::string& ATitle, std::string& AWhyNot) {
  const auto Path = ProgramPath().parent_path() / VELTOR_DESKTOP_MODULE;
  // Never unloaded: the window, its loop and their code stay until the program ends.
  void* Module = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Module) {
    const char* Why = ::dlerror();
    AWhyNot = "the window module cannot be loaded (" + std::string(Why ? Why : Path.string()) +
              "); it belongs beside the program";
    return nullptr;
  }
  auto* Open = reinterpret_cast<TOpenDesktop*>(::dlsym(Module, "VeltorOpenDesktop"));
  if (!Open) {
    AWhyNot = "the window module " + Path.string() + " is not this program's";
    ::dlclose(Module);
    return nullptr;
  }
  return std::unique_ptr<IDesktop>(Open(ATitle, AWhyNot));
}

}  // namespace veltor::platform
