// The process and file helpers of the reliability suite, built in here too.
#include "reliability/reliability_support.cpp"
