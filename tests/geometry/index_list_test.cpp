// The short index list of mesh vertices against std::vector as the oracle, across the
// move from its inline room to the heap and back through copies and moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/index_list.h"

using qv::IndexList;

namespace {

std::vector<std::int32_t> asVector(const IndexList& l) { return {l.begin(), l.end()}; }

TEST(IndexList, FollowsAVectorThroughRandomEdits) {
    std::mt19937 rng(57);
    IndexList list;
    std::vector<std::int32_t> oracle;
    IndexList copy;
    for (int step = 0; step < 4000; ++step) {
        const int op = static_cast<int>(rng() % 10);
        const auto value = static_cast<std::int32_t>(rng() % 12);
        // Stretches of short lists, of lists about the inline room of eight, and of long ones.
        const std::size_t limit = std::vector<std::size_t>{2, 8, 9, 30}[static_cast<std::size_t>(step / 250) % 4];
        if (op < 5 && oracle.size() < limit) {
            list.push_back(value);
            oracle.push_back(value);
        } else if (op == 5 && !oracle.empty()) {
            const std::size_t at = rng() % oracle.size();
            list.erase(list.begin() + at);
            oracle.erase(oracle.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (op == 6) {
            EXPECT_EQ(erase(list, value), std::erase(oracle, value));
        } else if (op == 7) {
            auto odd = [](std::int32_t v) { return v % 2 != 0; };
            EXPECT_EQ(erase_if(list, odd), std::erase_if(oracle, odd));
        } else if (op == 8) {
            // Copy out and back, then move out and back: the list must survive both ways.
            copy = list;
            ASSERT_EQ(copy, oracle);
            std::vector<IndexList> parked;  // fresh storage, never a list's old place
            parked.push_back(std::move(list));
            EXPECT_TRUE(list.empty());
            ASSERT_EQ(parked[0], oracle);
            list = std::move(parked[0]);
            EXPECT_TRUE(parked[0].empty());
            parked[0].push_back(1);  // a moved-from list is usable
            EXPECT_EQ(parked[0], (std::vector<std::int32_t>{1}));
        } else if (op == 9 && rng() % 4 == 0) {
            list.clear();
            oracle.clear();
        }
        ASSERT_EQ(asVector(list), oracle) << "after step " << step << " (operation " << op << ")";
        ASSERT_EQ(list.empty(), oracle.empty());
        if (!oracle.empty()) {
            ASSERT_EQ(list.front(), oracle.front());
            ASSERT_EQ(list.back(), oracle.back());
        }
    }
}

TEST(IndexList, CopiesAndAssignmentsKeepTheirOwnEntries) {
    IndexList big;
    for (std::int32_t i = 0; i < 20; ++i) big.push_back(i);
    const IndexList small{7, 8, 9};
    for (const IndexList* source : {static_cast<const IndexList*>(&big), &small}) {
        IndexList target{1, 2};
        target = *source;
        EXPECT_EQ(target, *source);
        target.push_back(99);  // the copy's storage is its own
        EXPECT_NE(asVector(target), asVector(*source));
        IndexList self = *source;
        self = static_cast<const IndexList&>(self);
        EXPECT_EQ(self, *source);
        IndexList grown = *source;
        grown = {4};
        EXPECT_EQ(grown, (std::vector<std::int32_t>{4}));
    }
    // A list that went to the heap and was cleared fills again from the front.
    big.clear();
    big.push_back(5);
    EXPECT_EQ(big, (std::vector<std::int32_t>{5}));
    EXPECT_GE(big.capacity(), 20u);
}

}  // namespace
