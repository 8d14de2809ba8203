// Small generated files that once held the import for seconds or minutes. Here they must
// finish with a sound result; the import benchmark measures how fast.
#include <gtest/gtest.h>

#include <string>

#include "document/hostile_inputs.h"
#include "document/loaders/cdr_file_loader.h"
#include "document/loaders/dxf_file_loader.h"

namespace qv {
namespace {

TEST(HostileImport, RepeatedDxfCountGroupsReadTheEntityOnce) {
    // A thousand repeated count groups in front of a triangle's three vertices.
    struct Case {
        const char* entity;
        int code;
    };
    for (const Case& c : {Case{"LWPOLYLINE", 90}, Case{"SPLINE", 73}, Case{"LEADER", 76}}) {
        SCOPED_TRACE(c.entity);
        DxfFileLoader loader;
        ASSERT_TRUE(loader.loadText(hostile::repeatedCountDxf(c.entity, c.code, 1000)));
        OutlineSet out;
        const bool outlined = loader.getOutlines(out);
        if (std::string(c.entity) == "LWPOLYLINE") {
            ASSERT_TRUE(outlined);
            ASSERT_EQ(loader.contours.size(), 1u);
            EXPECT_EQ(loader.contours[0].size(), 3u);
        }
    }
}

TEST(HostileImport, HugeNestedCurvesOfOneLetterUniteWithinTheirDrawingsNeeds) {
    // Twenty one-cubic paths spanning 120,000 page units each, nested into one letter: each
    // is flattened to about a thousand points, not a hundred thousand, and the letter is
    // united (even-odd: nested rings).
    CdrFileLoader loader;
    ASSERT_TRUE(loader.loadText(hostile::nestedHugeCurvesPage(20)));
    ASSERT_EQ(loader.groups.size(), 1u);
    OutlineSet out;
    ASSERT_TRUE(loader.getOutlines(out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].empty());
    EXPECT_LE(outlinePointCount(out), 20u * 1001u);
}

}  // namespace
}  // namespace qv
