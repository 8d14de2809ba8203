#pragma once
// Letter fixtures and the body checks shared by the builder tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "builders/model3d_base.h"
#include "geometry/contour.h"
#include "testkit/mesh_audit.h"
#include "testkit/slice_audit.h"

namespace qv::buildertest {

// A path from millimetre corners.
inline IntPath rect(double x0, double y0, double x1, double y1, bool hole = false) {
    auto u = [](double v) { return static_cast<ClipperLib::cInt>(std::llround(v * 1000.0)); };
    IntPath p{{u(x0), u(y0)}, {u(x1), u(y0)}, {u(x1), u(y1)}, {u(x0), u(y1)}};
    if (hole) std::reverse(p.begin(), p.end());
    return p;
}

inline IntPath poly(std::initializer_list<std::pair<double, double>> pts) {
    IntPath p;
    for (auto [x, y] : pts) p.emplace_back(std::llround(x * 1000.0), std::llround(y * 1000.0));
    return p;
}

// The builder with its steps open, for tests that drive one step at a time.
class StepBuilder : public Model3DBase {
public:
    using Model3DBase::Model3DBase;
    using Model3DBase::buildChamferRing;
    using Model3DBase::buildStripBetween;
    using Model3DBase::buildSupportMesh;
    using Model3DBase::buildWidenOutward;
    using Model3DBase::computeLevels;
    using Model3DBase::filletArc;
    using Model3DBase::fillOutlineSets;
    using Model3DBase::pieceInteriorPoints;
    using Model3DBase::prepareContours;
};

struct Fixture {
    std::string name;
    IntPaths letter;
    bool mustBuild = true;
    // Holes of each solid piece (one entry per piece).
    std::vector<int> pieceHoles;
};

inline std::vector<Fixture> letterFixtures() {
    return {
        {"Square", {rect(0, 0, 20, 20)}, true, {0}},
        {"SquareRing", {rect(0, 0, 20, 20), rect(6, 6, 14, 14, true)}, true, {1}},
        {"LShape", {poly({{0, 0}, {20, 0}, {20, 7}, {7, 7}, {7, 20}, {0, 20}})}, true, {0}},
        {"TwoPieceI", {rect(0, 0, 5, 13), rect(0, 15, 5, 20)}, true, {0, 0}},
        {"Framed", {rect(0, 0, 30, 30), rect(5, 5, 25, 25, true), rect(10, 10, 20, 20)}, true, {1, 0}},
        // The second sticks out of the first: the even-odd union would hold their common
        // area as a hole.
        {"OverlappingRects", {rect(0, 0, 12, 10), rect(8, 2, 16, 8)}, false, {}},
        {"ThinStroke", {rect(0, 0, 1.5, 20)}, false, {}},
    };
}

struct WallSet {
    std::string name;
    float pen;
    float wall;
};

inline std::vector<WallSet> wallSets() {
    return {{"ThinWall", 0.8f, 1.0f}, {"ThickWall", 0.6f, 1.6f}};
}

// The letter inset by the wall, as Clipper makes it directly (round joins), for the
// expected slices and volumes.
inline ClipperLib::Paths insetOf(const IntPaths& letter, float wall) {
    ClipperLib::Clipper c;
    c.AddPaths(letter, ClipperLib::ptSubject, true);
    ClipperLib::Paths united;
    c.Execute(ClipperLib::ctUnion, united, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    ClipperLib::ClipperOffset off(2.0, 0.25);
    off.AddPaths(united, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths out;
    off.Execute(out, -static_cast<double>(wall) * 1000.0);
    return out;
}

inline ClipperLib::Paths unitedOf(const IntPaths& letter) { return testkit::ringRegion(letter, {}); }

// Position-welded shell figures as (euler, outward) pairs, sorted.
inline std::vector<std::pair<int, bool>> shellSignature(const BodyMesh& mesh) {
    std::vector<std::pair<int, bool>> sig;
    for (const auto& s : testkit::shellsOf(testkit::soupOf(mesh))) sig.push_back({s.euler, s.volume > 0});
    std::sort(sig.begin(), sig.end());
    return sig;
}

// The shell signature a fixture's body should have, closedEnds of its two ends (top and
// bottom) being closed.
inline std::vector<std::pair<int, bool>> expectedShells(const Fixture& f, int closedEnds) {
    std::vector<std::pair<int, bool>> sig;
    if (closedEnds == 0) {
        // Open at both ends: every contour of the letter is a tube of its own.
        for (size_t i = 0; i < f.letter.size(); ++i) sig.push_back({0, true});
    } else {
        for (int h : f.pieceHoles) {
            sig.push_back({2 - 2 * h, true});
            if (closedEnds == 2) sig.push_back({2 - 2 * h, false});  // sealed hollow inside
        }
    }
    std::sort(sig.begin(), sig.end());
    return sig;
}

// Total length of the closed paths, in mm.
inline double perimeter(const ClipperLib::Paths& paths) {
    double s = 0.0;
    for (const auto& p : paths)
        for (size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % p.size()];
            s += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y)) / 1000.0;
        }
    return s;
}

// Bounds of the letter in mm as (minX, minY, maxX, maxY), the form of contourBounds.
inline Vec4 boundsOf(const IntPaths& letter) {
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    for (const auto& p : letter)
        for (const auto& q : p) {
            x0 = std::min(x0, q.X / 1000.0);
            y0 = std::min(y0, q.Y / 1000.0);
            x1 = std::max(x1, q.X / 1000.0);
            y1 = std::max(y1, q.Y / 1000.0);
        }
    return Vec4(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1));
}

}  // namespace qv::buildertest
