#include "src/builder_entry.hpp"

namespace ulm {

void on_builder_entered() {}

}  // namespace ulm
