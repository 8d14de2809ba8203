// Every benchmark runs with the heap set as the program sets it at start (prepareProcess):
// what a build frees stays for the next letter. Timing with the allocator's own settings
// would measure page faults the program does not have.
#include "platform/memory.h"

namespace {

const bool kHeapAsTheProgram = [] {
    qv::keepFreedMemoryForReuse();
    return true;
}();

}  // namespace
