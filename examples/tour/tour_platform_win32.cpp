/*
 * Gives the random tour a CryptoAPI provider's name on Windows.
 */
#include "tour_platform.hpp"

const char* tour_named_provider() { return "Microsoft Enhanced Cryptographic Provider v1.0"; }
