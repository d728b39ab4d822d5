// The whole-call transfer helpers (tests/e2e) built into this suite as well.
#include "e2e/transfer_call.cpp"
