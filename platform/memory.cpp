/*
 * Tunes and trims the glibc heap, doing nothing on other C libraries, and reads the process's
 * resident size from the Linux status file.
 */
#include "platform/memory.h"

#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv {

void returnFreeMemoryToSystem() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    constexpr int kMappedFrom = 32 * 1024 * 1024;
    constexpr int kKeptAtTop = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
#endif
}

std::size_t residentMemoryBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
        // Skips the rest of a line whose key did not match, so the next read starts at the next
        // line's key.
        status.ignore(4096, '\n');
    }
    return 0;
}

}  // namespace qv
