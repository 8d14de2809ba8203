// Pieces of a letter that meet in a point are found and parted there; pieces drawn over
// each other are told from pieces beside or inside each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "geometry/polygon_ops.h"
#include "geometry/touching_outlines.h"

namespace qv {
namespace {

IntPath square(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

IntPath reversed(IntPath p) {
    std::reverse(p.begin(), p.end());
    return p;
}

// The same region, with or without the union's choice of where its paths start.
double areaOf(const IntPaths& paths) {
    double a = 0.0;
    for (const IntPath& p : paths) a += ClipperLibX::Area(p);
    return a;
}

TEST(TouchingPieces, PointsWhereTheRegionPinches) {
    struct Row {
        const char* what;
        IntPaths letter;
        std::vector<IntPoint> points;
    } rows[] = {
        {"two squares meeting at a corner", {square(0, 0, 10000, 10000), square(10000, 10000, 20000, 20000)},
         {{10000, 10000}}},
        {"a corner resting on the middle of an edge",
         {square(0, 0, 20000, 10000), {{10000, 10000}, {16000, 18000}, {4000, 18000}}}, {{10000, 10000}}},
        {"a hole whose corner touches the outline's edge",
         {square(0, 0, 20000, 20000), reversed({{10000, 0}, {15000, 10000}, {5000, 10000}})}, {{10000, 0}}},
        {"pieces sharing a stretch of edge become one outline",
         {square(0, 0, 10000, 12000), square(10000, 3000, 20000, 9000)}, {}},
        {"pieces apart", {square(0, 0, 10000, 10000), square(10001, 10001, 20000, 20000)}, {}},
        {"a letter with a hole", {square(0, 0, 20000, 20000), reversed(square(5000, 5000, 15000, 15000))}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const IntPaths united = unitePaths(r.letter);
        std::vector<IntPoint> found = touchingPoints(united);
        EXPECT_EQ(found, r.points);
        if (found.empty()) continue;
        // Parted: nothing pinches any more, the pieces lie apart by about the notch, and
        // only a sliver of the notch's size is gone.
        const IntPaths notched = notchedAt(united, found, kTouchNotchRadiusMm);
        EXPECT_TRUE(touchingPoints(notched).empty());
        // More than the cleaning distance apart: grown by 0.05 mm each, still apart.
        const IntPaths grown = offsetPathsMm(notched, 0.05f, 0.0f);
        EXPECT_EQ(grown.size(), notched.size());
        EXPECT_TRUE(touchingPoints(grown).empty());
        const double lost = std::fabs(areaOf(united)) - std::fabs(areaOf(notched));
        EXPECT_GT(lost, 0.0);
        EXPECT_LT(lost, 4.0 * 150.0 * 150.0);  // two or three octant wedges of a 0.15 mm notch
    }
}

TEST(TouchingPieces, OverlapIsToldFromTouchAndHoles) {
    const IntPaths ringAndBar = {square(0, 0, 10000, 10000), reversed(square(3000, 3000, 7000, 7000)),
                                 square(9950, 2000, 15000, 8000)};
    struct Row {
        const char* what;
        IntPaths letter;
        PieceOverlap overlap;
    } rows[] = {
        {"one sticking out of the other", {square(0, 0, 12000, 10000), square(8000, 2000, 16000, 8000)},
         PieceOverlap::Drawn},
        {"a cross of two bars", {square(0, 4000, 20000, 6000), square(9000, 0, 11000, 10000)}, PieceOverlap::Drawn},
        {"a hole inside", {square(0, 0, 20000, 20000), reversed(square(5000, 5000, 15000, 15000))},
         PieceOverlap::None},
        {"a piece inside meeting the edge", {square(0, 0, 12000, 10000), square(4000, 0, 8000, 6000)},
         PieceOverlap::None},
        {"sharing an edge", {square(0, 0, 10000, 12000), square(10000, 3000, 20000, 9000)}, PieceOverlap::None},
        {"meeting at a corner", {square(0, 0, 10000, 10000), square(10000, 10000, 20000, 20000)},
         PieceOverlap::None},
        // 0.001 mm of overlap along 10 mm: a drawing's rounding, below the area that counts.
        {"a hair's overlap", {square(0, 0, 10000, 10000), square(9999, 0, 20000, 10000)}, PieceOverlap::None},
        // 0.1 mm along 10 mm: a seam of pieces that touch.
        {"a seam", {square(0, 0, 10000, 10000), square(9900, 0, 20000, 10000)}, PieceOverlap::Slight},
        {"a ring with a bar on a seam", ringAndBar, PieceOverlap::Slight},
    };
    for (const Row& r : rows) {
        const IntPaths united = unitePaths(r.letter);
        EXPECT_EQ(pieceOverlap(r.letter), r.overlap) << r.what;
        EXPECT_EQ(pieceOverlap(r.letter, &united), r.overlap) << r.what;
        EXPECT_EQ(piecesOverlap(r.letter), r.overlap == PieceOverlap::Drawn) << r.what;
    }
}

// Pieces on a seam united whole, the holes taken out as they nest.
TEST(TouchingPieces, PiecesOnASeamUniteWhole) {
    const IntPaths seam = unitePieces({square(0, 0, 10000, 10000), square(9900, 0, 20000, 10000)});
    ASSERT_EQ(seam.size(), 1u);
    EXPECT_DOUBLE_EQ(std::fabs(areaOf(seam)), 20000.0 * 10000.0);
    const IntPaths ring = unitePieces({square(0, 0, 10000, 10000), reversed(square(3000, 3000, 7000, 7000)),
                                       square(9950, 2000, 15000, 8000)});
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_DOUBLE_EQ(std::fabs(areaOf(ring)), 1e8 + 3e7 - 1.6e7);
    // Drawn the other way round, the hole is still a hole.
    const IntPaths turned = unitePieces({reversed(square(0, 0, 10000, 10000)), square(3000, 3000, 7000, 7000),
                                         reversed(square(9950, 2000, 15000, 8000))});
    EXPECT_DOUBLE_EQ(std::fabs(areaOf(turned)), 1e8 + 3e7 - 1.6e7);
}

}  // namespace
}  // namespace qv
