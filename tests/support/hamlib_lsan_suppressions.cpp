// Under LeakSanitizer: the rig-control library keeps some of a network rig's state
// (a few hundred bytes, allocated inside it) once the rig is lost while keyed, even
// after the rig is closed and cleaned up. Our own allocations are still checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhamlib.so\n"; }
