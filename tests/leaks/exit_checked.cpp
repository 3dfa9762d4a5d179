// Linked into the leak-check variants of the program only. The program ends its failure roads
// with rt::exit_process, which leaves through _exit, and LeakSanitizer checks the heap only in
// the ordinary exit. Here that one call is taken over (the program is linked with
// --wrap=<exit_process>) and ends the process through std::exit with the same status, so the
// sanitizer sees the heap as the failed start left it.
#include <cstdio>
#include <cstdlib>

extern "C" [[noreturn]] void __wrap__ZN3ulm2rt12exit_processEi(int status) {
    std::fflush(stdout);
    std::exit(status);
}
