#pragma once
// Hands the heap's free memory back to the system. The allocator keeps freed blocks for
// reuse; after a large design or a sliced preview is dropped (New, leaving the print
// screen) most of it would stay resident until the program ends.

#include <cstddef>

namespace qv {

void returnFreeMemoryToSystem();
// The process's resident memory in bytes (0 when it cannot be read).
std::size_t residentMemoryBytes();

}  // namespace qv
