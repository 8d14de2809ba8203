#include "slicing/gcode_point_memory.h"

#include <algorithm>
#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace qv {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kFirstChunk = kHugePage;
constexpr std::size_t kLargestChunk = std::size_t{64} << 20;
// Blocks at least this large get a mapping of their own, returned as soon as they are
// released: a list that grows leaves its old, large blocks behind otherwise.
constexpr std::size_t kOwnMapping = std::size_t{8} << 20;
constexpr std::size_t kAlignment = 64;
// Chunks from this size on are faulted in ahead by the helper threads; a small file never
// starts them.
constexpr std::size_t kPrefaultFrom = std::size_t{8} << 20;
// The helpers keep this far ahead of what the arena has handed out, no further: memory the
// system has not lent the process for a while is slow to come by (on a virtual machine it
// may first have to be given back by the host), so faulting in the whole of a large chunk
// that a read never reaches costs time as well as memory.
constexpr std::size_t kPrefaultAhead = std::size_t{8} << 20;
// Memory that has to come from the host comes about three times as fast to three threads
// as to one.
constexpr std::size_t kPrefaultThreads = 3;

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A mapping of `bytes` (a multiple of kHugePage) starting on a huge-page boundary.
char* mapHuge(std::size_t bytes) {
#ifdef __linux__
    const std::size_t padded = bytes + kHugePage;
    void* raw = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + bytes;
    const std::uintptr_t end = start + padded;
    if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
    char* base = reinterpret_cast<char*>(aligned);
    // Only a request: the kernel may decline, and then the pages are ordinary ones.
    ::madvise(base, bytes, MADV_HUGEPAGE);
    return base;
#else
    return static_cast<char*>(::operator new(bytes, std::align_val_t{kHugePage}));
#endif
}

void unmapHuge(void* base, std::size_t bytes) noexcept {
#ifdef __linux__
    ::munmap(base, bytes);
#else
    (void)bytes;
    ::operator delete(base, std::align_val_t{kHugePage});
#endif
}

}  // namespace

GcodePointArena::~GcodePointArena() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _prefaultWork.notify_all();
    for (std::thread& t : _prefaulters) t.join();
    for (const Chunk& c : _chunks) unmapHuge(c.base, c.size);
}

void GcodePointArena::prefaultLater(const Chunk& chunk) {
#ifdef __linux__
    if (chunk.size < kPrefaultFrom) return;
    try {
        _toPrefault.push_back(chunk);
        if (_prefaulters.empty()) {
            _prefaulters.reserve(kPrefaultThreads);
            for (std::size_t k = 0; k < kPrefaultThreads; ++k)
                _prefaulters.emplace_back(&GcodePointArena::prefaultLoop, this);
        }
    } catch (...) {
        // Without helpers the pages are faulted by their first writes, as usual.
        if (_prefaulters.empty()) {
            _toPrefault.clear();
            return;
        }
    }
    _prefaultWork.notify_all();
#else
    (void)chunk;
#endif
}

void GcodePointArena::prefaultLoop() {
#ifdef __linux__
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14; older kernels refuse it
    for (;;) {
        char* at = nullptr;
        std::size_t bytes = 0;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _prefaultWork.wait(lock, [this] {
                return _stopping || (!_toPrefault.empty() && _prefaulted < _handedOut + kPrefaultAhead);
            });
            if (_stopping) return;
            const Chunk& chunk = _toPrefault.front();
            at = chunk.base + _prefaultOffset;
            bytes = std::min(kHugePage, chunk.size - _prefaultOffset);
            _prefaultOffset += bytes;
            _prefaulted += bytes;
            if (_prefaultOffset >= chunk.size) {
                _toPrefault.erase(_toPrefault.begin());
                _prefaultOffset = 0;
            }
        }
        // A page at a time, so that the arena's end is not held up. Faulting in a page
        // leaves its contents alone, also where the reader has already written.
        if (::madvise(at, bytes, kPopulateWrite) != 0) return;
    }
#endif
}

GcodePointArena::Chunk GcodePointArena::addChunk(std::size_t atLeast) {
    _nextChunkSize = std::min(std::max(_nextChunkSize * 2, kFirstChunk), kLargestChunk);
    const std::size_t size = std::max(_nextChunkSize, roundUp(atLeast, kHugePage));
    char* base = mapHuge(size);
    try {
        _chunks.push_back(Chunk{base, size});
    } catch (...) {
        unmapHuge(base, size);
        throw;
    }
    prefaultLater(_chunks.back());
    return _chunks.back();
}

void* GcodePointArena::allocate(std::size_t bytes) {
    bytes = roundUp(std::max<std::size_t>(bytes, 1), kAlignment);
    if (bytes >= kOwnMapping) return mapHuge(roundUp(bytes, kHugePage));
    std::lock_guard<std::mutex> lock(_mutex);
    if (static_cast<std::size_t>(_limit - _next) < bytes) {
        Chunk chunk = _spare;
        if (chunk.base && chunk.size >= bytes) {
            _spare = Chunk{};
        } else {
            chunk = addChunk(bytes);
        }
        _chunkStart = _next = chunk.base;
        _limit = chunk.base + chunk.size;
    }
    _lastBlock = _next;
    _next += bytes;
    _handedOut += bytes;
    if (!_prefaulters.empty() && _prefaulted < _handedOut + kPrefaultAhead) _prefaultWork.notify_all();
    // A read that has filled more than one chunk is a large one: its next chunk is mapped,
    // and faulted in by the helpers, while this one is still half empty.
    if (!_spare.base && _chunks.size() >= 2 && (_next - _chunkStart) * 2 >= _limit - _chunkStart) {
        try {
            _spare = addChunk(0);
        } catch (...) {
            // Then the next chunk is mapped when it is needed.
        }
    }
    return _lastBlock;
}

void GcodePointArena::release(void* block, std::size_t bytes) noexcept {
    bytes = roundUp(std::max<std::size_t>(bytes, 1), kAlignment);
    if (bytes >= kOwnMapping) {
        unmapHuge(block, roundUp(bytes, kHugePage));
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (block == _lastBlock && _lastBlock + bytes == _next) {
        _next = _lastBlock;
        _lastBlock = nullptr;
    }
}

std::size_t GcodePointArena::chunkBytes() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::size_t total = 0;
    for (const Chunk& c : _chunks) total += c.size;
    return total;
}

}  // namespace qv
