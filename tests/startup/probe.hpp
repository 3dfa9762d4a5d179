// Test builds only: lets a process test see, from outside, on which thread the builder runs,
// with what stack, and how often.
#pragma once

namespace ulm::startup_probe {

// Writes one line to standard error: the kernel's name of the running thread, the size of its
// stack, and how many times the builder has been entered so far in this process.
void on_builder_entered();

}  // namespace ulm::startup_probe
