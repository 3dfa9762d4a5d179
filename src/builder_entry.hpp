// A link-time seam at the entry of the context builder. The program links builder_entry.cpp, which
// does nothing; a test variant links its own definition instead, to see from outside on which
// thread the builder runs, with what stack, and how often.
#pragma once

namespace ulm {

// Called on the context-creation thread, once per build, before the builder runs.
void on_builder_entered();

}  // namespace ulm
