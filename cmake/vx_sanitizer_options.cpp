// Default options of the sanitizers' run-time, compiled into every test
// program of a sanitizer build (VEXIL_SANITIZE).  The environment's
// ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS are read after these and win.

extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:check_initialization_order=1"; }

// Undefined behaviour ends the program (it is also compiled not to recover),
// with the stack that led to it.
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// One-time memory of system libraries, kept until the process ends.
const char* __lsan_default_options() { return "suppressions=" VX_LSAN_SUPPRESSIONS; }

}
