// Test builds only: the builder-entry seam writes one line to standard error: the kernel's name
// of the running thread, the size of its stack, and how many times the builder has been entered
// so far in this process.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

#include "src/builder_entry.hpp"

namespace ulm {

void on_builder_entered() {
    static std::atomic<int> entries{0};
    const int n = ++entries;

    std::string comm;
    std::ifstream("/proc/thread-self/comm") >> comm;

    std::size_t stack_size = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack_size);
        pthread_attr_destroy(&attr);
    }
    std::fprintf(stderr, "startup-probe: thread=%s stack=%zu builder-entries=%d\n", comm.c_str(),
                 stack_size, n);
}

}  // namespace ulm
