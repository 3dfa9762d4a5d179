// Test builds only: trusts the end-to-end site's own certificate for its host. It is linked into
// the test variants of the program and never into the product.
#include <webkit2/webkit2.h>

#include <cstdio>

#include "platform/shell/gtk/tls_trust.hpp"

namespace ulm::shell::gtk {

void extend_tls_trust(WebKitWebContext* context) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(ULMARETH_E2E_CERT, &error);
    if (certificate == nullptr) {
        std::fprintf(stderr, "e2e: cannot read %s: %s\n", ULMARETH_E2E_CERT, error->message);
        g_error_free(error);
        return;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, ULMARETH_E2E_HOST);
    g_object_unref(certificate);
}

}  // namespace ulm::shell::gtk
