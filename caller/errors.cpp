/*
 * Ends the program by throwing, so destructors run as the stack unwinds.
 */
#include "caller/errors.h"

namespace hatchwork {

void EndProgram(int status) { throw ProgramEnd{status}; }

}  // namespace hatchwork
