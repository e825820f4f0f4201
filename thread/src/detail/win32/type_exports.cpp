// Windows: the type data of the record classes whose key functions (their destructors) live
// here. A DLL exports only what is marked, and a class cannot be marked for export here while
// the libraries holding the wrappers export members of the same class; so the vtables and the
// type information are exported by name. The wrappers' constructors and every program's
// derived records reach them through the import library like any other imported data.
__asm__(
    ".section .drectve\n"
    ".ascii \" -export:_ZTVN6zorvic6detail16thread_data_baseE,data\"\n"
    ".ascii \" -export:_ZTIN6zorvic6detail16thread_data_baseE,data\"\n"
    ".ascii \" -export:_ZTSN6zorvic6detail16thread_data_baseE,data\"\n"
    ".ascii \" -export:_ZTVN6zorvic6detail17shared_state_baseE,data\"\n"
    ".ascii \" -export:_ZTIN6zorvic6detail17shared_state_baseE,data\"\n"
    ".ascii \" -export:_ZTSN6zorvic6detail17shared_state_baseE,data\"\n"
    ".text\n");
