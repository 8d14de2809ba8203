#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "slicing/gcode_parser.h"
#include "slicing/gcode_point_memory.h"

namespace qv {
namespace {

GcodePoint numbered(int i) {
    GcodePoint p;
    p.position = Vec3(static_cast<float>(i), 0.0f, 0.0f);
    p.extrusion = i;
    return p;
}

void expectNumbered(const GcodePointList& list, std::size_t count) {
    ASSERT_EQ(list.size(), count);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(list[i].extrusion, static_cast<double>(i)) << i;
}

TEST(GcodePointMemory, ListsKeepTheirPointsAndTheirArena) {
    // Sizes below a chunk, across several chunks, and past the size that gets a mapping of
    // its own (32-byte points: 300,000 are about 9.6 MB). The sanitizers see any block used
    // after it was returned.
    for (const std::size_t count : {std::size_t{1}, std::size_t{5000}, std::size_t{300000}}) {
        SCOPED_TRACE(count);
        std::vector<GcodePointList> lists;
        {
            auto arena = std::make_shared<GcodePointArena>();
            for (int k = 0; k < 3; ++k) {
                GcodePointList list{GcodePointAllocator<GcodePoint>(arena)};
                for (std::size_t i = 0; i < count; ++i) list.push_back(numbered(static_cast<int>(i)));
                lists.push_back(std::move(list));
            }
        }  // only the lists hold the arena now
        for (const GcodePointList& list : lists) expectNumbered(list, count);

        // A copy lives on the heap and does not hold the arena; assignment between lists of
        // different arenas.
        const GcodePointList onHeap(lists[0]);
        EXPECT_EQ(onHeap.get_allocator().arena(), nullptr);
        expectNumbered(onHeap, count);
        GcodePointList other{GcodePointAllocator<GcodePoint>(std::make_shared<GcodePointArena>())};
        other.push_back(numbered(7));
        other = lists[1];
        expectNumbered(other, count);
        lists[2] = std::move(other);
        expectNumbered(lists[2], count);
        lists[0].clear();
        lists[0].shrink_to_fit();
        expectNumbered(lists[1], count);
    }
}

TEST(GcodePointMemory, LargeChunksFaultedInAheadKeepWhatIsWritten) {
    // Many layer-sized lists fill chunks of 8 and 16 MB, which a helper thread faults in
    // while they are written; the arena may go while it is still at work.
    auto arena = std::make_shared<GcodePointArena>();
    std::vector<GcodePointList> lists;
    for (int k = 0; k < 120; ++k) {
        GcodePointList list{GcodePointAllocator<GcodePoint>(arena)};
        list.reserve(8000);
        for (int i = 0; i < 8000; ++i) list.push_back(numbered(i));
        lists.push_back(std::move(list));
    }
    EXPECT_GE(arena->chunkBytes(), std::size_t{30} << 20);
    for (const GcodePointList& list : lists) expectNumbered(list, 8000);
}

TEST(GcodePointMemory, TheMostRecentBlockIsTakenBack) {
    GcodePointArena arena;
    void* a = arena.allocate(1000);
    arena.release(a, 1000);
    EXPECT_EQ(arena.allocate(1000), a);
    void* b = arena.allocate(64);
    EXPECT_NE(b, a);
    arena.release(a, 1000);  // not the most recent: stays until the arena goes
    EXPECT_NE(arena.allocate(64), a);
    EXPECT_EQ(arena.chunkBytes(), std::size_t{2} << 20);
}

}  // namespace
}  // namespace qv
