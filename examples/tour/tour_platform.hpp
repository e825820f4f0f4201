// What the tour names differently per platform; tour_platform_<os>.cpp defines it.
#ifndef ZORVIC_TOUR_PLATFORM_HPP
#define ZORVIC_TOUR_PLATFORM_HPP

// A random-device provider, other than the default one, that this platform offers by name.
const char* tour_named_provider();

#endif  // ZORVIC_TOUR_PLATFORM_HPP
