#include "platform/linux/curses_library.h"

#include <dlfcn.h>

namespace hatchwork::platform::lnx {

#define HATCHWORK_STRING(x) #x
#define HATCHWORK_SONAME(major) "libncursesw.so." HATCHWORK_STRING(major)
const char* const kCursesLibrary = HATCHWORK_SONAME(NCURSES_VERSION_MAJOR);

CursesLibrary::~CursesLibrary() {
  if (handle) dlclose(handle);
}

namespace {

template <typename T>
bool Resolve(void* handle, const char* library, const char* name, T& slot, std::string* why) {
  void* address = dlsym(handle, name);
  if (!address) {
    if (why) *why = std::string(library) + ": no " + name + " in it";
    return false;
  }
  slot = reinterpret_cast<T>(address);
  return true;
}

}  // namespace

std::shared_ptr<const CursesLibrary> OpenCursesLibrary(const char* library, std::string* why) {
  auto lib = std::make_shared<CursesLibrary>();
  // Never unloaded once open: curses keeps its terminals' memory in its own
  // variables, and a leak checker must still find it there at exit.
  lib->handle = dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib->handle) {
    const char* error = dlerror();
    if (why) *why = error ? error : "not found";
    return nullptr;
  }
  bool ok = true;
#define HATCHWORK_CURSES_RESOLVE(name) ok = ok && Resolve(lib->handle, library, #name, lib->name, why);
  HATCHWORK_CURSES_FUNCTIONS(HATCHWORK_CURSES_RESOLVE)
  HATCHWORK_CURSES_VARIABLES(HATCHWORK_CURSES_RESOLVE)
#undef HATCHWORK_CURSES_RESOLVE
  if (!ok) return nullptr;  // the destructor closes it
  return lib;
}

}  // namespace hatchwork::platform::lnx
