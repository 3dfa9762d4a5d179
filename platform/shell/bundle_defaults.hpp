// The packager's default records for the operating systems other than Windows. Each one that
// holds a file map makes that map here, so the map draws its hash keys when the record is made.
#pragma once

#include "platform/shell/settings.hpp"

namespace ulm::shell {

// The third Linux package record: release "1", an empty file map, everything else absent or off.
RpmPackage default_rpm_package();

// Minimum system version "10.13", a 660 by 400 disk-image window with the icons at (180, 170) and
// (480, 170), an empty file map, the hardened runtime on.
MacOSPackage default_macos_package();

// Minimum system version "14.0".
IOSPackage default_ios_package();

}  // namespace ulm::shell
