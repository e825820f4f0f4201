// Whether the test runs under a user-mode emulator (qemu-user) instead of on its processor: the
// emulator script of a cross preset names itself in ZORVIC_EMULATOR. For the few tests whose
// subject is a kernel behaviour that the emulator does not reproduce; they skip with the label
// "emulator artefact", what it is and why it is not a fault of the library.
#ifndef ZORVIC_TESTS_SUPPORT_EMULATOR_HPP
#define ZORVIC_TESTS_SUPPORT_EMULATOR_HPP

#include <cstdlib>

namespace zorvic_test {

// The emulator's name, or null on the real processor.
inline const char* emulator() {
  const char* name = std::getenv("ZORVIC_EMULATOR");
  return name != nullptr && *name != '\0' ? name : nullptr;
}

}  // namespace zorvic_test

// Skips the current test under an emulator, with the label, the artefact and the reason.
#define ZORVIC_SKIP_EMULATOR_ARTEFACT(artefact, reason)                                            \
  do {                                                                                             \
    if (const char* zorvic_emulator_name = ::zorvic_test::emulator())                              \
      GTEST_SKIP() << "emulator artefact (" << zorvic_emulator_name << "): " artefact ": " reason; \
  } while (0)

// qemu-user reports on the standard error stream a program that a signal ends ("qemu: uncaught
// target signal 6 (Aborted) - core dumped"): a death test's regular expression that anchors the
// end of the output puts this before its `$`, which matches that line or nothing.
#define ZORVIC_EMULATOR_SIGNAL_NOTE "(qemu: uncaught target signal [0-9]+ \\([^)]*\\) - core dumped\n)?"

#endif  // ZORVIC_TESTS_SUPPORT_EMULATOR_HPP
