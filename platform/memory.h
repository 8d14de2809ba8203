#pragma once
// Hands the heap's free memory back to the system. The allocator keeps freed blocks for
// reuse; after a large design or a sliced preview is dropped (New, leaving the print
// screen) most of it would stay resident until the program ends.

#include <cstddef>

namespace qv {

void returnFreeMemoryToSystem();

// Lets the heap keep what a build frees for the next letter: blocks under 32 MiB come from
// the heap and go back to it when freed, and up to 64 MiB of free memory stays at a heap's
// top. Without it every large block of a mesh was mapped afresh and handed back when freed,
// and each letter faulted its pages in again: half the build time of the roofed and bulged
// kinds. The program sets it once at start, before any thread; returnFreeMemoryToSystem
// still hands everything free back where the program asks for it.
void keepFreedMemoryForReuse();
// The process's resident memory in bytes (0 when it cannot be read).
std::size_t residentMemoryBytes();

}  // namespace qv
