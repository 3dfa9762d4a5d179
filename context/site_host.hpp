// The maker's site, a setting of the build (ULMARETH_SITE_HOST). The two constants live in a small
// library of their own that each executable links (see ulmareth_site_host in
// context/CMakeLists.txt), so that the same context code can be linked with another host.
#pragma once

#include <string_view>

namespace ulm {

extern const std::string_view site_host;     // e.g. "www.oveltrin.example"
extern const std::string_view site_address;  // "https://" + site_host + "/ulmareth/"

}  // namespace ulm
