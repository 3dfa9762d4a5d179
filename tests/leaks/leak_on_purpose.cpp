// The control of the leak check: linked into a variant that must fail it. The context build's
// fatal error (linked with --wrap=<raise_fatal>) first takes a block and loses it, then goes on
// as ever. If the check did not see this block, a clean result of the real variant would prove
// nothing.
#include <cstdlib>
#include <string>

#include "platform/runtime/fatal.hpp"

extern "C" [[noreturn]] void
__real__ZN3ulm2rt11raise_fatalENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEENS0_8LocationE(
    std::string message, ulm::rt::Location where);

namespace {
void* volatile lost;
}

extern "C" [[noreturn]] void
__wrap__ZN3ulm2rt11raise_fatalENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEENS0_8LocationE(
    std::string message, ulm::rt::Location where) {
    lost = std::malloc(4096);
    lost = nullptr;
    __real__ZN3ulm2rt11raise_fatalENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEENS0_8LocationE(
        std::move(message), where);
}
