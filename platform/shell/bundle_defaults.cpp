#include "platform/shell/bundle_defaults.hpp"

namespace ulm::shell {

// The records' member initialisers are the packager's defaults; making one here draws the keys
// of its file map on the calling thread.
RpmPackage default_rpm_package() {
    return RpmPackage{};
}

MacOSPackage default_macos_package() {
    return MacOSPackage{};
}

IOSPackage default_ios_package() {
    return IOSPackage{};
}

}  // namespace ulm::shell
