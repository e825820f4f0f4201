// system_error is defined inline in its header. A DLL that exports the class must hold its
// members and virtual table, which its users import instead of making their own copies; on ELF
// including the header adds nothing.
#include "zorvic/system/system_error.hpp"
