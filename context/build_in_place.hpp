// Storage of one's own for build_application_context to write the context into: the start-up
// thread, the dump tool, the tests and the benchmarks all build the context this way.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "context/builder.hpp"

namespace ulm {

// Builds the context into its own storage at once and destroys it when it goes; the context
// stays in place, so it neither moves nor copies.
class ContextInPlace {
  public:
    explicit ContextInPlace(AssetTable assets)
        : context_(
              build_application_context(reinterpret_cast<ApplicationContext*>(storage_), assets)) {}
    ContextInPlace(const ContextInPlace&) = delete;
    ContextInPlace& operator=(const ContextInPlace&) = delete;
    ~ContextInPlace() { std::destroy_at(&context_); }

    ApplicationContext& context() { return context_; }
    const ApplicationContext& context() const { return context_; }

    // Moves the context out, for a caller that hands it on by value; what stays in place is
    // the moved-from record, destroyed as before.
    ApplicationContext take() { return std::move(context_); }

  private:
    alignas(ApplicationContext) std::byte storage_[sizeof(ApplicationContext)];
    ApplicationContext& context_;
};

}  // namespace ulm
