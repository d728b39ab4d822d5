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

// The address of name in the library, or null with why.
void* Find(void* handle, const char* library, const char* name, std::string* why) {
  void* address = dlsym(handle, name);
  if (!address && why) *why = std::string(library) + ": no " + name + " in it";
  return address;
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
  void* address = nullptr;
#define HATCHWORK_CURSES_RESOLVE(name)                                     \
  if (!(address = Find(lib->handle, library, #name, why))) return nullptr; \
  lib->name = reinterpret_cast<decltype(lib->name)>(address);
  HATCHWORK_CURSES_FUNCTIONS(HATCHWORK_CURSES_RESOLVE)
  HATCHWORK_CURSES_VARIABLES(HATCHWORK_CURSES_RESOLVE)
#undef HATCHWORK_CURSES_RESOLVE
  return lib;
}

}  // namespace hatchwork::platform::lnx
