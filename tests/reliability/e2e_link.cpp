// The end-to-end helpers (tests/e2e) built into this suite as well.
#include "e2e/e2e_support.cpp"
