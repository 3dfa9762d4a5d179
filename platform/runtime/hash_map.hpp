// A hash map whose hashing is keyed by the running thread's hash-key source.
#pragma once

#include "platform/runtime/hash_keys.hpp"

namespace ulm::rt {

// HashMap<K, V>: constructing one draws one key pair (draw_hash_keys) and hashes every key with
// SipHash-1-3 under it. keys() gives the pair, so tests can read it. Empty maps allocate nothing.
template <class K, class V>
class HashMap;

}  // namespace ulm::rt
