// The one build call below the screen: the outlines scaled and repaired, every letter
// built or refused with its reason, the bodies complete in every recorded field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "builder_fixtures.h"
#include "builders/letter_build.h"
#include "geometry/units.h"
#include "testkit/fixture_block.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

using Outlines = std::vector<IntPaths>;

TEST(BuildOutlines, ScaledCopyTruncatesTowardZero) {
    const Outlines in = {{{{-1001, 1001}, {3, -3}, {0, 7}}}};
    const Outlines half = scaledOutlines(in, 0.5f);
    EXPECT_EQ(half, (Outlines{{{{-500, 500}, {1, -1}, {0, 3}}}}));
    EXPECT_EQ(scaledOutlines(in, 1.0f), in);
    // A factor no number can come of keeps every coordinate defined and in range.
    const Outlines nan = scaledOutlines(in, std::nanf(""));
    EXPECT_EQ(nan, (Outlines{{{{0, 0}, {0, 0}, {0, 0}}}}));
    const Outlines huge = scaledOutlines(in, std::numeric_limits<float>::infinity());
    EXPECT_EQ(huge[0][0][0].X, -static_cast<std::int64_t>(kMaxPathCoordinate));
    EXPECT_EQ(huge[0][0][0].Y, static_cast<std::int64_t>(kMaxPathCoordinate));
}

// The repair as a plain double loop, to check the hashed one against.
bool naiveRepair(Outlines& set) {
    bool moved = false;
    auto shift = [&moved](IntPoint& p) {
        p.X += 100;
        p.Y += 100;
        moved = true;
    };
    for (IntPaths& g : set) {
        for (IntPath& path : g) {
            if (path.size() <= 2) continue;
            for (std::size_t k = 1; k < path.size(); ++k) {
                for (std::size_t m = k + 1; m < path.size(); ++m) {
                    if (path[m] == path[k]) {
                        shift(path[k]);
                        break;
                    }
                }
            }
        }
    }
    for (IntPaths& g : set) {
        for (std::size_t j = 0; j < g.size(); ++j) {
            if (g[j].size() <= 2) continue;
            for (std::size_t l = j + 1; l < g.size(); ++l) {
                for (IntPoint& p : g[l]) {
                    if (std::find(g[j].begin(), g[j].end(), p) != g[j].end()) shift(p);
                }
            }
        }
    }
    return moved;
}

TEST(BuildOutlines, RepeatedVerticesMoveApart) {
    struct Row {
        const char* name;
        Outlines in, out;
        bool moved;
    };
    const Row rows[] = {
        {"third point repeats the second", {{{{0, 0}, {10, 0}, {10, 0}, {0, 10}}}},
         {{{{0, 0}, {110, 100}, {10, 0}, {0, 10}}}}, true},
        {"last point repeats the first", {{{{0, 0}, {10, 0}, {0, 10}, {0, 0}}}},
         {{{{0, 0}, {10, 0}, {0, 10}, {0, 0}}}}, false},
        {"hole touches its outer contour at a vertex",
         {{{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, {{1000, 1000}, {500, 400}, {400, 500}}}},
         {{{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, {{1100, 1100}, {500, 400}, {400, 500}}}}, true},
        {"no repeats", {{{{0, 0}, {10, 0}, {0, 10}}}, {{{5, 5}, {6, 5}, {5, 6}}}},
         {{{{0, 0}, {10, 0}, {0, 10}}}, {{{5, 5}, {6, 5}, {5, 6}}}}, false},
        {"two-point paths are never searched", {{{{0, 0}, {10, 0}}, {{0, 0}, {7, 7}, {0, 7}}}},
         {{{{0, 0}, {10, 0}}, {{0, 0}, {7, 7}, {0, 7}}}}, false},
    };
    for (const Row& r : rows) {
        Outlines set = r.in;
        EXPECT_EQ(repairRepeatedVertices(set), r.moved) << r.name;
        EXPECT_EQ(set, r.out) << r.name;
    }
}

TEST(BuildOutlines, HashedRepairMatchesTheDoubleLoop) {
    // Coordinates from a small grid so that repeats, chains of moves (a moved point landing
    // on another one) and shared vertices between paths are frequent.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(0, 4), pathSize(1, 9), pathCount(1, 5);
    for (int trial = 0; trial < 2000; ++trial) {
        Outlines set(2);
        for (IntPaths& g : set) {
            g.resize(static_cast<std::size_t>(pathCount(random)));
            for (IntPath& path : g) {
                path.resize(static_cast<std::size_t>(pathSize(random)));
                for (IntPoint& p : path) p = IntPoint(coordinate(random) * 100, coordinate(random) * 100);
            }
        }
        Outlines expected = set;
        const bool expectedMoved = naiveRepair(expected);
        EXPECT_EQ(repairRepeatedVertices(set), expectedMoved) << trial;
        ASSERT_EQ(set, expected) << trial;
    }
}

// The build call hands back the bodies complete: made from the outlines at the chosen size
// exactly as the dispatcher makes them, with the build's recorded fields, and for every
// letter that could not be built its place and why.
TEST(BuildLetters, BodiesCompleteAndRefusedLettersNamed) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.downMode = kDownBoard;
    p.bottomBoardHeight = 2.0f;
    p.upMode = kUpBoard;
    p.topBoardHeight = 3.0f;
    p.reservedFlag = 1;
    p.bottomStepAccepted = 1;
    for (int i = 0; i < kLayerBandCount; ++i) {
        p.partColours.layerBands.tops[i] = 0.1f * static_cast<float>(i + 1);
        p.partColours.layerBands.colors[i] = Color4F(0.1f * static_cast<float>(i), 0.5f, 0.25f, 0.3f);
        p.partColours.layerBands.extruders[i] = i % 2;
    }
    const Color4B colour(12, 34, 56, 255);
    // At half size: a 20 mm square, a 1.5 mm bar (too narrow for 1 mm walls), nothing, a
    // ring, and a second bar.
    const Outlines outlines = {{rect(0, 0, 40, 40)}, {rect(50, 0, 53, 40)}, {}, {rect(60, 0, 100, 40),
                               rect(70, 10, 90, 30, true)}, {rect(110, 0, 113, 40)}};
    const BuiltLetters built = buildLetters(outlines, 0.5f, p, colour);

    std::vector<ModelItem> direct;
    const bool last = buildLetterModels(scaledOutlines(outlines, 0.5f), direct, p);
    EXPECT_EQ(built.lastLetterBuilt, last);
    EXPECT_FALSE(built.lastLetterBuilt);
    EXPECT_FALSE(built.verticesRepaired);
    ASSERT_EQ(built.items.size(), 2u);
    ASSERT_EQ(direct.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const ModelItem& item = built.items[k];
        ASSERT_EQ(item.mainMesh.vertices.size(), direct[k].mainMesh.vertices.size());
        for (std::size_t v = 0; v < item.mainMesh.vertices.size(); ++v)
            ASSERT_EQ(item.mainMesh.vertices[v].position, direct[k].mainMesh.vertices[v].position);
        EXPECT_EQ(item.color, colour);
        for (int i = 0; i < kLayerBandCount; ++i) {
            EXPECT_EQ(item.layerBands.tops[i], p.partColours.layerBands.tops[i]);
            EXPECT_EQ(item.layerBands.colors[i], Color4F(0.1f * static_cast<float>(i), 0.5f, 0.25f, 1.0f));
            EXPECT_EQ(item.layerBands.extruders[i], i % 2);
        }
        EXPECT_EQ(item.profileKind, kProfilePlain);
        EXPECT_EQ(item.reservedFlag, 1);
        EXPECT_EQ(item.bottomStepAccepted, 1);
        EXPECT_EQ(item.bottomBoardOffset, 2.0f);
        EXPECT_EQ(item.topBoardOffset, 3.0f);
        BodyMesh mesh = item.mainMesh;
        const AABB box = mesh.getMeshBounds();
        EXPECT_NEAR(box._max.x - box._min.x, 20.0f, 1e-4f);
    }
    ASSERT_EQ(built.refused.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(built.refused[k].letter, k == 0 ? 1u : 4u);
        EXPECT_EQ(built.refused[k].why.kind, RefusalKind::StrokesTooNarrow);
        EXPECT_NEAR(built.refused[k].why.measuredMm, 1.5f, 0.01f);
        EXPECT_NEAR(built.refused[k].why.neededMm, 2.0f, 1e-5f);
        EXPECT_EQ(built.refused[k].why.detail.rfind("bottom part: ", 0), 0u) << built.refused[k].why.detail;
    }
}

}  // namespace
