/*
 * Gives the random tour the kernel's random device as named provider.
 */
#include "tour_platform.hpp"

const char* tour_named_provider() { return "/dev/urandom"; }
