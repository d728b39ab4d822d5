// The DOS error number an operation fails with, 0 when it does not fail.
#pragma once

#include "platform/dos_error.h"

namespace hatchwork::testing {

template <typename F>
int ErrorOf(F f) {
  try {
    f();
  } catch (const DoorError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace hatchwork::testing
