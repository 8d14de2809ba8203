#pragma once
// Memory for the recorded points of read-back G-code.
//
// A 100 MB file records millions of points, and their first writes used to cost more than
// reading the file: every 4 KiB page of fresh memory is one page fault, and on a virtual
// machine a fault is expensive. The points of one read therefore live in an arena of large
// mappings that ask the kernel for transparent huge pages (one fault per 2 MiB). Kernels
// without them just fault 4 KiB pages as before. Even so, memory the process has never
// touched is slow to come by on a virtual machine, so the pages of large chunks are faulted
// in by a few helper threads a little ahead of the reader (not further: pages nobody writes
// would cost that time, and memory, for nothing).
//
// A point list made without an arena (a default-constructed allocator) uses the ordinary
// heap, so small lists built by hand behave like any vector, and so do copies. Lists that
// share an arena keep it alive; it is unmapped when the last of them is gone.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class GcodePointArena {
public:
    GcodePointArena() = default;
    GcodePointArena(const GcodePointArena&) = delete;
    GcodePointArena& operator=(const GcodePointArena&) = delete;
    ~GcodePointArena();

    // Aligned to 64 bytes. Throws std::bad_alloc when the system has no memory left.
    void* allocate(std::size_t bytes);
    // Blocks of their own mapping are unmapped at once; smaller ones stay until the arena
    // goes, except that the most recent one is taken back for reuse.
    void release(void* block, std::size_t bytes) noexcept;

    // Bytes mapped by the arena's shared chunks (not counting blocks of their own mapping).
    std::size_t chunkBytes() const;

private:
    struct Chunk {
        char* base = nullptr;
        std::size_t size = 0;
    };
    // Maps the next chunk, at least `atLeast` bytes (_mutex held).
    Chunk addChunk(std::size_t atLeast);
    // Hands a new chunk to the helper threads, starting them the first time (_mutex held).
    void prefaultLater(const Chunk& chunk);
    void prefaultLoop();

    mutable std::mutex _mutex;
    std::vector<Chunk> _chunks;
    // Chunks waiting for the helpers, the first from _prefaultOffset on; they stop when the
    // arena goes. They keep the bytes faulted in a little ahead of those handed out.
    std::vector<Chunk> _toPrefault;
    std::size_t _prefaultOffset = 0;
    std::size_t _prefaulted = 0;
    std::size_t _handedOut = 0;
    std::condition_variable _prefaultWork;
    std::atomic<bool> _stopping{false};
    std::vector<std::thread> _prefaulters;
    Chunk _spare{};  // mapped ahead, not yet in use
    char* _chunkStart = nullptr;
    char* _next = nullptr;
    char* _limit = nullptr;
    char* _lastBlock = nullptr;
    std::size_t _nextChunkSize = 0;
};

template <class T>
class GcodePointAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    GcodePointAllocator() noexcept = default;
    explicit GcodePointAllocator(std::shared_ptr<GcodePointArena> arena) noexcept : _arena(std::move(arena)) {}
    template <class U>
    GcodePointAllocator(const GcodePointAllocator<U>& other) noexcept : _arena(other.arena()) {}

    T* allocate(std::size_t n) {
        if (!_arena) return std::allocator<T>().allocate(n);
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(_arena->allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (!_arena) {
            std::allocator<T>().deallocate(p, n);
            return;
        }
        _arena->release(p, n * sizeof(T));
    }

    const std::shared_ptr<GcodePointArena>& arena() const noexcept { return _arena; }

    // A copied list lives on the heap: a few points kept from a read must not hold the
    // memory of all of its points.
    GcodePointAllocator select_on_container_copy_construction() const noexcept { return GcodePointAllocator(); }

    template <class U>
    bool operator==(const GcodePointAllocator<U>& other) const noexcept {
        return _arena == other.arena();
    }

private:
    std::shared_ptr<GcodePointArena> _arena;
};

}  // namespace qv
