// The leak check at exit, with a thread whose run-time-loaded thread-local block lies 16 bytes
// past a page boundary.
//
// At that offset the sanitizer runtime of this compiler takes the 16 bytes before the block
// for the header that old C libraries put there and reads the block's bounds from it. Here
// those bytes are its own allocator's chunk header, so at exit the leak check scans a range
// from an address like 0x1af0 and dies ("Tracer caught signal 11"), after every test in the
// program has passed. Where a block lands depends on the order of allocations, so on a busy
// machine it struck a GL test now and then. The test environment turns that reading off;
// this program ends cleanly only with it off.
//
// The leak check stays whole: a block held only by the thread-local words is not a leak,
// and with "leak" as the second argument a block let go of is reported.
#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TlsWords = long* (*)();
using HoldABlock = void (*)();

std::mutex g_mutex;
std::condition_variable g_changed;
enum class Outcome { Running, Elsewhere, AtOffset16 } g_outcome = Outcome::Running;

void touchTheBlock(TlsWords tlsWords, HoldABlock holdABlock) {
    const bool at16 = reinterpret_cast<std::uintptr_t>(tlsWords()) % 4096 == 16;
    if (at16) holdABlock();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_outcome = at16 ? Outcome::AtOffset16 : Outcome::Elsewhere;
    }
    g_changed.notify_all();
    if (at16)
        for (;;) pause();  // alive, with its block, when the program exits
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <library with thread-local data> [leak]\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const auto tlsWords = reinterpret_cast<TlsWords>(dlsym(library, "tlsWords"));
    const auto holdABlock = reinterpret_cast<HoldABlock>(dlsym(library, "holdABlockInTheWords"));
    if (!tlsWords || !holdABlock) {
        std::fprintf(stderr, "no tlsWords or holdABlockInTheWords in %s\n", argv[1]);
        return 2;
    }
    // New threads until one's block lands at the offset; small allocations between tries
    // move the next block along.
    std::vector<void*> shifts;
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_outcome = Outcome::Running;
        }
        std::thread t(touchTheBlock, tlsWords, holdABlock);
        std::unique_lock<std::mutex> lock(g_mutex);
        g_changed.wait(lock, [] { return g_outcome != Outcome::Running; });
        if (g_outcome == Outcome::AtOffset16) {
            lock.unlock();
            t.detach();
            std::printf("a thread-local block at 16 past a page boundary after %d threads\n", i + 1);
            for (void* p : shifts) std::free(p);
            if (argc == 3) {
                void* volatile lost = std::malloc(4242);
                lost = nullptr;
                (void)lost;
            }
            return 0;  // the leak check runs now
        }
        lock.unlock();
        t.join();
        shifts.push_back(std::malloc(16 + (i % 3) * 16));
    }
    for (void* p : shifts) std::free(p);
    std::printf("no thread-local block landed at 16 past a page boundary\n");
    return 1;
}
