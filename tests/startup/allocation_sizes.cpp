// Prints the sizes in bytes of blocks that the builder takes for some of its values, one
// "name size" a line, so that the start-up test can make exactly that allocation fail.
#include <cstdio>

#include "platform/shell/application_context.hpp"

int main() {
    // The room for the one window record, reserved before its label is made.
    std::printf("window-room %zu\n", sizeof(ulm::WindowSettings));
    // The heap block into which the handed-over asset table is moved.
    std::printf("asset-table %zu\n", sizeof(ulm::AssetTable));
    // The room for the 156 rules of the group core:window, the last group the builder makes.
    std::printf("window-rules %zu\n",
                156 * sizeof(ulm::OrderedMap<ulm::CommandPermission>::value_type));
}
