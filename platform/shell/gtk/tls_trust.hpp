// The product build trusts exactly the system's certificates: nothing here weakens TLS. A test
// build may link an object that defines extend_tls_trust, to trust the certificate of its own
// test site; the program calls it only when such a definition was linked in (a weak reference,
// resolved by the linker, not by anything at run time).
#pragma once

#include <webkit2/webkit2.h>

namespace ulm::shell::gtk {

extern void extend_tls_trust(WebKitWebContext* context) __attribute__((weak));

}  // namespace ulm::shell::gtk
