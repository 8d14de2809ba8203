// Small generated files that once held the import for seconds or minutes. Here they must
// finish with a sound result; the import benchmark measures how fast.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "document/hostile_inputs.h"
#include "document/loaders/cdr_file_loader.h"
#include "document/loaders/dxf_file_loader.h"
#include "document/loaders/shape_contour_builder.h"
#include "platform/log.h"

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

TEST(HostileImport, HugeCirclesAreSampledByFlatnessNotByLength) {
    // Forty circles of radius one million in 1.4 KB: by length each would be a hundred
    // thousand points and all of them four million; a thousand each draw them to 0.01 mm.
    DxfFileLoader loader;
    ASSERT_TRUE(loader.loadText(hostile::hugeCirclesDxf(40)));
    loader.joinContours();
    ASSERT_EQ(loader.contours.size(), 40u);
    for (const Contour& c : loader.contours) {
        EXPECT_EQ(c.size(), 1000u);
        EXPECT_NEAR(c[250].distance(c[0]), std::sqrt(2.0f) * 1e6f, 1.0f);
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

TEST(HostileImport, LetterBeyondTheUnionBudgetIsRefusedWithAMessage) {
    // Two paths that together hold more points than the union budget allows: the letter is
    // left out (an empty group) and the log says why, instead of a union of minutes.
    // Each path is a fine polygon around a circle (no self-crossings, so each path alone
    // unites at once, dropping some points as collinear); the two side by side exceed the
    // budget.
    auto ring = [](float cx, std::size_t points) {
        std::vector<CSpline> sub;
        const double step = 6.283185307179586 / static_cast<double>(points);
        for (std::size_t i = 0; i + 1 < points; i += 2) {
            CSpline seg;
            seg.kind = CSpline::kLine;
            const double a = step * static_cast<double>(i), b = a + step;
            seg.points = {Vec3(cx + 30000.0f * static_cast<float>(std::cos(a)), 30000.0f * static_cast<float>(std::sin(a)), 0),
                          Vec3(cx + 30000.0f * static_cast<float>(std::cos(b)), 30000.0f * static_cast<float>(std::sin(b)), 0)};
            sub.push_back(seg);
        }
        return sub;
    };
    ShapeGroup group;
    for (float cx : {0.0f, 70000.0f}) {
        ShapePath path;
        path.subPaths.push_back(ring(cx, kMaxUnionPoints * 3 / 4));
        group.paths.push_back(path);
    }
    std::vector<std::string> logged;
    setLogSink([&](const std::string& line) { logged.push_back(line); });
    ShapeContourBuilder builder;
    const IntPaths united = builder.uniteGroup(group);
    setLogSink({});
    EXPECT_TRUE(united.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("beyond the union budget"), std::string::npos) << logged[0];
}

}  // namespace
}  // namespace qv
