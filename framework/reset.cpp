/*
 * Resets by replacing the whole held session, not field by field.
 */
#include "framework/reset.h"

#include "framework/session.h"

namespace hatchwork {

void ResetAll() { StartFreshSession(); }

}  // namespace hatchwork
