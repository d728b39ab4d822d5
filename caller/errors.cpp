#include "caller/errors.h"

#include <string>

namespace hatchwork {

namespace {
ErrorLocations g_locations;
}

ErrorLocations& Locations() { return g_locations; }

void EndProgram(int status) { throw ProgramEnd{status}; }

}  // namespace hatchwork
