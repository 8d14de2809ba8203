/*
 * Measures an outline's strokes by insetting it with the polygon library's offsetter and checking
 * what is left. widestStrokeMismatch unions the whole outline and insets it by half the width,
 * just below and just above the tolerance, expecting something left below and nothing above.
 * hasStrokeNarrowerThan splits the outline into pieces from a PolyTree, insets each piece in small
 * steps, and answers true as soon as a piece's path count changes.
 */
#include "testkit/stroke_widths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/clipper.h"

namespace qv::testkit {
namespace {

// The outline's pieces as the polygon library's tree of the outline's union gives them.
std::vector<ClipperLibX::Paths> piecesOf(const IntPaths& outline) {
    // Each outer node and its direct hole children make up one piece. An island inside a hole is
    // an outer node of its own, which GetNext also visits, so it becomes a separate piece.
    ClipperLibX::Clipper clipper;
    clipper.AddPaths(outline, ClipperLibX::ptSubject, true);
    ClipperLibX::PolyTree tree;
    clipper.Execute(ClipperLibX::ctUnion, tree, ClipperLibX::pftNonZero, ClipperLibX::pftNonZero);
    std::vector<ClipperLibX::Paths> pieces;
    for (ClipperLibX::PolyNode* node = tree.GetFirst(); node; node = node->GetNext()) {
        if (node->IsHole()) continue;
        ClipperLibX::Paths piece{node->Contour};
        for (const ClipperLibX::PolyNode* hole : node->Childs) piece.push_back(hole->Contour);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// What is left of the outline inset by insetMm, as the polygon library gives it.
ClipperLibX::Paths insetBy(const IntPaths& outline, double insetMm) {
    ClipperLibX::Paths united;
    ClipperLibX::Clipper clipper;
    clipper.AddPaths(outline, ClipperLibX::ptSubject, true);
    clipper.Execute(ClipperLibX::ctUnion, united, ClipperLibX::pftEvenOdd, ClipperLibX::pftEvenOdd);
    // Miter limit 2 and arc tolerance 0.25 path units. With jtRound, corners of the inset are
    // rounded.
    ClipperLibX::ClipperOffset offset(2.0, 0.25);
    offset.AddPaths(united, ClipperLibX::jtRound, ClipperLibX::etClosedPolygon);
    ClipperLibX::Paths inner;
    // A negative delta insets; mm times 1000 gives path units.
    offset.Execute(inner, -insetMm * 1000.0);
    return inner;
}

}  // namespace

std::string widestStrokeMismatch(const IntPaths& outline, float widthMm, float toleranceMm) {
    char text[160];
    if (!std::isfinite(widthMm)) return "no width was measured";
    // Example: widthMm 1.0 with tolerance 0.01 gives insets of 0.495 and 0.505 mm.
    const double lo = 0.5 * (static_cast<double>(widthMm) - static_cast<double>(toleranceMm));
    const double hi = 0.5 * (static_cast<double>(widthMm) + static_cast<double>(toleranceMm));
    // When the tolerance is at least the width, lo is not positive and only the upper bound is
    // checked.
    if (lo > 0.0 && insetBy(outline, lo).empty()) {
        std::snprintf(text, sizeof text, "no stroke is %.3f mm wide: inset by %.4f mm nothing is left",
                      static_cast<double>(widthMm), lo);
        return text;
    }
    if (!insetBy(outline, hi).empty()) {
        std::snprintf(text, sizeof text, "a stroke is wider than %.3f mm: inset by %.4f mm something is left",
                      static_cast<double>(widthMm), hi);
        return text;
    }
    return {};
}

bool hasStrokeNarrowerThan(const IntPaths& outline, float widthMm) {
    constexpr double kMarginMm = 0.02, kStepMm = 0.005;
    // Example: a width of 0.1 mm gives a deepest inset of 0.07 mm, reached in 14 steps of 0.005
    // mm. The half step in the loop bound absorbs drift from summing the steps, and std::min keeps
    // the last inset at the deepest value.
    const double deepest = 0.5 * static_cast<double>(widthMm) + kMarginMm;
    for (const ClipperLibX::Paths& piece : piecesOf(outline)) {
        for (double inset = kStepMm; inset < deepest + 0.5 * kStepMm; inset += kStepMm) {
            ClipperLibX::ClipperOffset offset(2.0, 0.25);
            offset.AddPaths(piece, ClipperLibX::jtRound, ClipperLibX::etClosedPolygon);
            ClipperLibX::Paths inner;
            offset.Execute(inner, -std::min(inset, deepest) * 1000.0);
            // A vanished piece gives fewer paths, while a split or an opened counter gives more,
            // so any change counts.
            if (inner.size() != piece.size()) return true;
        }
    }
    return false;
}

}  // namespace qv::testkit
