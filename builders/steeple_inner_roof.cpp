// The inner roof of the steeple kept under the outer one: see InnerRoofClearance.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "builders/model3d_steeple.h"
#include "geometry/debug_assert.h"
#include "geometry/surface_heights.h"

namespace qv {

namespace {

// Keeps the inner roof at least gap under the outer one. The two surfaces are lifted from
// caps that differ near the strokes' ends and inside corners (the inner cap is cut to the
// inner outline, its ridge ends pulled in, its flanks turned where they cross that outline
// twice), so a long inner flank can run over a stretch where the outer roof comes down
// steeply to a notch of the outline; lifted on its own profile it then passes through the
// outer roof. Inner vertices above the outer roof less the gap come down to it, and where
// a point of the outer roof lies over an inner face that is too high there, that face is
// split at the point, so the inner roof follows the outer one down into the notch. The
// inner roof's edge stays where it is: it lies on the wall top, under the outer roof.
//
// Both roofs are flat between their vertices, so the inner one lies under the outer one
// less the gap everywhere once it does at its own vertices, at the outer vertices over it
// and where its edges pass under the outer creases: a round that finds none of those too
// high shows the inner roof clear. Each round splits a face at most once, and the parts of
// a split face can still lie too high under the next point: after the last round that still
// splits, the inner roof is not shown clear and the caller refuses the body.
// Whether the face's corners are all vertices of a mesh of count vertices.
[[maybe_unused]] bool cornersIn(const MeshFace& f, std::size_t count) {
    for (const std::int32_t corner : f.vertices)
        if (corner < 0 || static_cast<std::size_t>(corner) >= count) return false;
    return true;
}

class InnerRoofClearance {
public:
    InnerRoofClearance(const BodyMesh& outer, BodyMesh& inner, float gap, float floorZ, int rounds)
        : inner_(inner), outerZ_(outer), gap_(gap), floorZ_(floorZ), rounds_(rounds) {
        // The outer roof's points off its edge, for the inner faces under them (the cells'
        // bound takes in a point that is a corner of no face).
        std::vector<char> cornered(outer.vertices.size(), 0);
        for (const MeshFace& f : outer.faces)
            for (const std::int32_t v : f.vertices) cornered[static_cast<std::size_t>(v)] = 1;
        outerPoints_.reserve(outer.vertices.size());
        for (std::size_t i = 0; i < outer.vertices.size(); ++i) {
            const MeshVertex& o = outer.vertices[i];
            if (o.flags & kMeshBoundaryBit) continue;
            outerPoints_.push_back(o.position);
            if (!cornered[i]) outerZ_.boundBelow(o.position);
        }
    }

    // True when the inner roof is shown clear under the outer one (moved where it was not).
    bool keepUnder() {
        lowerVertices();
        // A split face's parts and the edges of faces split that round wait for the next one.
        for (int round = 0;; ++round) {
            measureNewVertices();
            screenFaces();
            findFaceSplits();
            findEdgeSplits();
            if (faceSplits_.empty() && edgeSplits_.empty()) break;
            if (round >= rounds_) return false;
            applySplits();
            relink();
            boundsFresh_ = false;
            moved_ = true;
        }
        // (Normals are left to the body's merge, which computes them for the whole body.)
        if (moved_) inner_.boundsValid = false;
        return true;
    }

private:
    struct EdgeSplit {
        std::int32_t faces[2];
        int slots[2];
        Vec3 at;
    };

    // The highest the inner roof may reach under an outer height: gap under it, or, near the
    // foot where the outer roof is less than twice the gap above the wall top, half way
    // down to the wall top (the inner roof's edge lies on it). In float where a vertex is
    // placed, in double where a bound is checked.
    template <class T>
    T ceilingUnder(T outerAt) const {
        return outerAt - std::min(static_cast<T>(gap_), T(0.5) * (outerAt - static_cast<T>(floorZ_)));
    }
    // Where a vertex goes under an outer height: the ceiling, never under the wall top.
    float placedUnder(float outerAt) const { return std::max(ceilingUnder(outerAt), floorZ_); }

    // Whether a straight stretch of the inner roof stays clear under the outer roof all along:
    // its ends lie at heights za and zb under outer heights oa and ob, and the outer roof
    // drops at most drop between them (the steepest slope round the stretch over its length),
    // so it lies at least max(oa - drop t, ob - drop (1 - t)) over the point a share t along.
    // Against that bound, which bends only where its two sides meet and where it crosses twice
    // the gap over the wall top (where the ceiling's rule changes), the stretch need only be
    // checked at those points and its ends. The share of a micrometre more asked covers the
    // rounding of the heights that the checks compare.
    bool clearAllAlong(double za, double zb, float oa, float ob, float drop) const {
        if (std::isnan(oa) || std::isnan(ob) || !std::isfinite(drop) || !(drop >= 0.0f)) return false;
        const double a = oa, b = ob, d = drop;
        const double knee = static_cast<double>(floorZ_) + 2.0 * static_cast<double>(gap_);
        auto clearAt = [&](double t) {
            t = std::clamp(t, 0.0, 1.0);
            return za + t * (zb - za) <= ceilingUnder(std::max(a - d * t, b - d * (1.0 - t))) - 1e-4;
        };
        if (!clearAt(0.0) || !clearAt(1.0)) return false;
        if (!(d > 0.0)) return true;
        return clearAt((a - b + d) / (2.0 * d)) && clearAt((a - knee) / d) && clearAt(1.0 - (b - knee) / d);
    }

    // Whether a height lies clear under the ceiling over a lowest outer height (a share of a
    // micrometre more asked, for the rounding of the heights the later checks compare).
    bool clearUnderLowest(double z, float lowest) const {
        return z <= ceilingUnder(static_cast<double>(lowest)) - 1e-4;
    }

    // The outer grid's cells a face's box covers: from the lowest to the highest row and
    // column of its corners' cells.
    std::pair<SurfaceHeights::Cell, SurfaceHeights::Cell> cellsOf(const MeshFace& f) const {
        SurfaceHeights::Cell first{std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
        SurfaceHeights::Cell last{std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
        for (int k = 0; k < 3; ++k) {
            const SurfaceHeights::Cell& cell = cellOver_[static_cast<std::size_t>(f.vertices[k])];
            first = {std::min(first.first, cell.first), std::min(first.second, cell.second)};
            last = {std::max(last.first, cell.first), std::max(last.second, cell.second)};
        }
        return {first, last};
    }

    // The outer roof's height over an inner vertex, looked up once.
    void measure(std::int32_t vertex) {
        const std::size_t i = static_cast<std::size_t>(vertex);
        if (measured_[i]) return;
        const Vec3& p = inner_.vertices[i].position;
        over_[i] = outerZ_.at(p.x, p.y);
        measured_[i] = 1;
    }

    // Closer: a point of the face lies no farther than the face's longest side from each
    // corner, so the outer roof over it is at least each corner's outer height (outerAt)
    // less the steepest slope's drop over that side, and so at least their mix in the
    // point's shares of the corners, while the face itself is the same mix of its corners'
    // heights. Clear on that bound under either side of the ceiling's rule (the gap, or at
    // the foot half way to the wall top), the face is clear everywhere.
    bool clearByCorners(const MeshFace& f, const float outerAt[3], float drop) const {
        if (!std::isfinite(drop)) return false;
        double overGap = -std::numeric_limits<double>::max(), overHalf = overGap;
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(outerAt[k])) return false;
            const double z = inner_.vertices[static_cast<std::size_t>(f.vertices[k])].position.z;
            overGap = std::max(overGap, z - outerAt[k]);
            overHalf = std::max(overHalf, z - 0.5 * outerAt[k]);
        }
        const bool clearByGap = overGap + drop <= -static_cast<double>(gap_) - 1e-4;
        const bool clearByHalf = overHalf + 0.5 * drop <= 0.5 * static_cast<double>(floorZ_) - 1e-4;
        return clearByGap || clearByHalf;
    }

    // Which inner faces lie clear under the ceiling over the lowest the outer roof comes
    // anywhere over their cells: on their box's cells at once, else cell by cell, each
    // cell against the face's highest over it. On most of a roof that alone shows the faces
    // clear, and neither those faces nor their edges can come near an outer point or crease
    // (each lies over one of the cells, no lower than the outer roof's lowest there).
    void boundFaces() {
        // The faces, vertices and marks through plain pointers: a mark stored could otherwise
        // be the roof's own size or start, read again for every face.
        const std::size_t count = inner_.faces.size();
        boundClear_.assign(count, 0);
        const MeshFace* faces = inner_.faces.data();
        const MeshVertex* vertices = inner_.vertices.data();
        char* boundClear = boundClear_.data();
        // Every vertex has its cell (measureNewVertices ran since the last splits).
        QV_ASSERT(cellOver_.size() == inner_.vertices.size());
        for (std::size_t fi = 0; fi < count; ++fi) {
            const MeshFace& f = faces[fi];
            QV_ASSERT(cornersIn(f, inner_.vertices.size()));
            float top = -std::numeric_limits<float>::max();
            for (int k = 0; k < 3; ++k) top = std::max(top, vertices[static_cast<std::size_t>(f.vertices[k])].position.z);
            const auto [first, last] = cellsOf(f);
            if (clearUnderLowest(top, outerZ_.lowestOver(first, last))) {
                boundClear[fi] = 1;
                continue;
            }
            boundClear[fi] = outerZ_.clearOver(inner_, f, top, first, last, [&](double z, float low) { return clearUnderLowest(z, low); });
        }
        boundsFresh_ = true;
    }

    // Inner vertices above the ceiling come down to it (the roof's own edge stays). Only the
    // vertices that the cells' bound does not show clear, and the faces it does not, need
    // the outer roof's faces: those are listed over their cells alone.
    void lowerVertices() {
        measureNewVertices();
        boundFaces();
        std::vector<char> wanted = outerZ_.noCells();
        std::vector<std::int32_t> lowerable;
        const std::size_t vertexCount = inner_.vertices.size(), faceCount = inner_.faces.size();
        const MeshVertex* vertices = inner_.vertices.data();
        const MeshFace* faces = inner_.faces.data();
        const char* boundClear = boundClear_.data();
        QV_ASSERT(cellOver_.size() == vertexCount && boundClear_.size() == faceCount);
        for (std::size_t i = 0; i < vertexCount; ++i) {
            const MeshVertex& v = vertices[i];
            const SurfaceHeights::Cell& cell = cellOver_[i];
            if ((v.flags & kMeshBoundaryBit) || clearUnderLowest(v.position.z, outerZ_.lowestOver(cell, cell))) continue;
            lowerable.push_back(static_cast<std::int32_t>(i));
            outerZ_.markCells(wanted, cell, cell);
        }
        for (std::size_t fi = 0; fi < faceCount; ++fi) {
            if (boundClear[fi]) continue;
            const auto [first, last] = cellsOf(faces[fi]);
            outerZ_.markCells(wanted, first, last);
        }
        outerZ_.listFaces(&wanted);
        for (const std::int32_t i : lowerable) {
            measure(i);
            const float z = over_[static_cast<std::size_t>(i)];
            Vec3& p = inner_.vertices[static_cast<std::size_t>(i)].position;
            if (std::isnan(z) || !(p.z > ceilingUnder(z))) continue;
            p.z = placedUnder(z);
            moved_ = true;
        }
    }

    // The outer grid's cell over the vertices the last round's splits added (their heights
    // are looked up when a face of theirs needs them).
    void measureNewVertices() {
        const std::size_t from = cellOver_.size(), to = inner_.vertices.size();
        if (from >= to) return;
        cellOver_.resize(to);
        over_.resize(to, std::numeric_limits<float>::quiet_NaN());
        measured_.resize(to, 0);
        for (std::size_t i = from; i < to; ++i) {
            const Vec3& p = inner_.vertices[i].position;
            cellOver_[i] = outerZ_.cellOf(p.x, p.y);
        }
    }

    // Which inner faces the outer roof could come down onto (near), and which are shown
    // clear all over (clear): no edge of those can pass over an outer crease either. (An
    // edge of a face clear by the first bound would pass the edges' first test in any case:
    // its ends lie no higher than the face's top, their outer heights no lower than its
    // lowest, and it is no longer than the face's longest side over a box inside the
    // face's.)
    void screenFaces() {
        // After a round's splits the faces are new: bound again, over the whole outer roof.
        if (!boundsFresh_) {
            boundFaces();
            if (!outerZ_.allListed()) outerZ_.listFaces(nullptr);
        }
        const std::size_t count = inner_.faces.size();
        near_.assign(count, 0);
        clear_.assign(count, 0);
        const MeshFace* faces = inner_.faces.data();
        const char* boundClear = boundClear_.data();
        char* clearMarks = clear_.data();
        // The bounds and the vertices' cells are of the roof as it is now.
        QV_ASSERT(boundClear_.size() == count && cellOver_.size() == inner_.vertices.size());
        for (std::size_t fi = 0; fi < count; ++fi) {
            const MeshFace& f = faces[fi];
            if (boundClear[fi]) {
                clearMarks[fi] = 1;
                continue;
            }
            for (int k = 0; k < 3; ++k) measure(f.vertices[k]);
            float top = -std::numeric_limits<float>::max(), low = std::numeric_limits<float>::max();
            // The cells the face's box covers: from the lowest to the highest row and column of
            // its corners' cells.
            SurfaceHeights::Cell first{std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
            SurfaceHeights::Cell last{std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
            double longest = 0.0;  // the square of the longest side seen from above
            for (int k = 0; k < 3; ++k) {
                const Vec3& a = inner_.vertices[static_cast<std::size_t>(f.vertices[k])].position;
                const Vec3& b = inner_.vertices[static_cast<std::size_t>(f.vertices[(k + 1) % 3])].position;
                top = std::max(top, a.z);
                const SurfaceHeights::Cell& cell = cellOver_[static_cast<std::size_t>(f.vertices[k])];
                first = {std::min(first.first, cell.first), std::min(first.second, cell.second)};
                last = {std::max(last.first, cell.first), std::max(last.second, cell.second)};
                const float o = over_[static_cast<std::size_t>(f.vertices[k])];
                low = std::isnan(o) ? -std::numeric_limits<float>::max() : std::min(low, o);
                const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
                longest = std::max(longest, dx * dx + dy * dy);
            }
            const float size = static_cast<float>(std::sqrt(longest));
            const float steepest = outerZ_.steepestOver(first, last);
            // First bound: within the gap of the outer roof at a corner, less what the steepest
            // outer slope drops over the face's size. An endless slope round the face (an
            // upright or zero-area outer face) bounds nothing: such a face is looked at
            // closely, never taken as clear.
            const bool nearByCorners = !std::isfinite(steepest * size) || top > ceilingUnder(low - steepest * size);
            if (!nearByCorners) {
                clearMarks[fi] = 1;
                continue;
            }
            // Closer, from the outer heights at the corners.
            const float outerAt[3] = {over_[static_cast<std::size_t>(f.vertices[0])], over_[static_cast<std::size_t>(f.vertices[1])],
                                      over_[static_cast<std::size_t>(f.vertices[2])]};
            const bool clear = clearByCorners(f, outerAt, steepest * size);
            near_[fi] = !clear;
            clearMarks[fi] = clear;
        }
    }

    // Under each point of the outer roof, the lowest of the near inner faces that the point
    // lies inside of (points on or next to an inner edge are left to the edge splits), the
    // faces taken in their order; a face too high under its point is split there, once a
    // round.
    void findFaceSplits() {
        taken_.assign(inner_.faces.size(), 0);
        faceSplits_.clear();
        if (std::find(near_.begin(), near_.end(), 1) == near_.end()) return;
        // The outer points binned once, when a face first needs them.
        if (!pointsOver_) pointsOver_ = std::make_unique<PointGrid>(outerPoints_);
        std::vector<float> under(outerPoints_.size(), std::numeric_limits<float>::quiet_NaN());
        std::vector<std::int32_t> underFace(outerPoints_.size(), -1);
        for (std::size_t fi = 0; fi < inner_.faces.size(); ++fi) {
            if (!near_[fi]) continue;
            std::array<float, 4> box;
            const FacePlane plane = FacePlane::of(inner_, inner_.faces[fi], box);
            pointsOver_->forPointsNear(plane.x0, plane.y0, plane.x1, plane.y1, [&](std::size_t i) {
                float z;
                if (!plane.heightAt(outerPoints_[i].x, outerPoints_[i].y, 1e-3, z)) return;
                if (std::isnan(under[i]) || z < under[i]) {
                    under[i] = z;
                    underFace[i] = static_cast<std::int32_t>(fi);
                }
            });
        }
        for (std::size_t i = 0; i < outerPoints_.size(); ++i) {
            const std::int32_t face = underFace[i];
            const Vec3& o = outerPoints_[i];
            if (face < 0 || taken_[static_cast<std::size_t>(face)] || !(under[i] > ceilingUnder(o.z))) continue;
            taken_[static_cast<std::size_t>(face)] = 1;
            faceSplits_.emplace_back(face, Vec3(o.x, o.y, placedUnder(o.z)));
        }
    }

    // Whether an inner edge (neither of whose faces is shown clear) is shown clear by the
    // outer roof's slope round it: on the whole, or, closer over a curved roof, each half on
    // its own from the outer height over the edge's middle.
    bool edgeClearByBounds(const MeshEdge& e) const {
        const Vec3& a = inner_.vertices[static_cast<std::size_t>(e.start)].position;
        const Vec3& b = inner_.vertices[static_cast<std::size_t>(e.end)].position;
        const float oa = over_[static_cast<std::size_t>(e.start)], ob = over_[static_cast<std::size_t>(e.end)];
        const SurfaceHeights::Cell& ca = cellOver_[static_cast<std::size_t>(e.start)];
        const SurfaceHeights::Cell& cb = cellOver_[static_cast<std::size_t>(e.end)];
        const float reach = 0.5f * std::hypot(b.x - a.x, b.y - a.y) *
                            outerZ_.steepestOver({std::min(ca.first, cb.first), std::min(ca.second, cb.second)},
                                                 {std::max(ca.first, cb.first), std::max(ca.second, cb.second)});
        if (!std::isnan(oa) && !std::isnan(ob) && std::max(a.z, b.z) <= ceilingUnder(std::min(oa, ob) - reach))
            return true;
        if (clearAllAlong(a.z, b.z, oa, ob, 2.0f * reach)) return true;
        const float mx = 0.5f * (a.x + b.x), my = 0.5f * (a.y + b.y);
        const float om = outerZ_.at(mx, my);
        const double zm = 0.5 * (static_cast<double>(a.z) + b.z);
        auto halfDrop = [&](const Vec3& end) {
            return std::hypot(mx - end.x, my - end.y) *
                   outerZ_.steepestOver(std::min(mx, end.x), std::min(my, end.y), std::max(mx, end.x), std::max(my, end.y));
        };
        return clearAllAlong(a.z, zm, oa, om, halfDrop(a)) && clearAllAlong(zm, b.z, om, ob, halfDrop(b));
    }

    // Where an inner edge passes highest over the ceiling under an outer crease (found among
    // the edges of the outer faces binned round it), off its ends; false when nowhere.
    bool highestUnderCreases(const Vec3& a, const Vec3& b, Vec3& at) const {
        float worst = 0.0f;
        outerZ_.forEdgesNear(a, b, [&](const Vec3& sa, const Vec3& sb) {
            // Where the inner edge crosses the outer one seen from above: t along the inner
            // edge, u along the outer one.
            const double rx = static_cast<double>(b.x) - a.x, ry = static_cast<double>(b.y) - a.y;
            const double sx = static_cast<double>(sb.x) - sa.x, sy = static_cast<double>(sb.y) - sa.y;
            const double d = rx * sy - ry * sx;
            if (std::fabs(d) < 1e-12) return;
            const double ax = static_cast<double>(sa.x) - a.x, ay = static_cast<double>(sa.y) - a.y;
            const double t = (ax * sy - ay * sx) / d, u = (ax * ry - ay * rx) / d;
            if (t < 0.0 || t > 1.0 || u < 0.0 || u > 1.0) return;
            const float outerAt = static_cast<float>(sa.z + u * (static_cast<double>(sb.z) - sa.z));
            if (t < 1e-3 || t > 1.0 - 1e-3) return;
            const float z = static_cast<float>(a.z + t * (static_cast<double>(b.z) - a.z));
            const float above = z - ceilingUnder(outerAt);
            if (above > worst) {
                worst = above;
                at = Vec3(static_cast<float>(a.x + t * (static_cast<double>(b.x) - a.x)),
                          static_cast<float>(a.y + t * (static_cast<double>(b.y) - a.y)), placedUnder(outerAt));
            }
        });
        return worst > 0.0f;
    }

    // The inner edges that pass too high under an outer crease, each split where it passes
    // highest, when neither of its faces is split already this round.
    void findEdgeSplits() {
        edgeSplits_.clear();
        std::vector<const MeshEdge*> reached;
        for (const MeshEdge& e : inner_.edges) {
            if (e.face0 < 0 || e.face1 < 0) continue;  // the inner roof's own edge stays
            if (clear_[static_cast<std::size_t>(e.face0)] || clear_[static_cast<std::size_t>(e.face1)]) continue;
            if (!edgeClearByBounds(e)) reached.push_back(&e);
        }
        for (const MeshEdge* reachedEdge : reached) {
            const MeshEdge& e = *reachedEdge;
            EdgeSplit split{{e.face0, e.face1}, {-1, -1}, Vec3()};
            if (!highestUnderCreases(inner_.vertices[static_cast<std::size_t>(e.start)].position,
                                     inner_.vertices[static_cast<std::size_t>(e.end)].position, split.at))
                continue;
            bool free = true;
            for (int j = 0; j < 2; ++j) {
                const MeshFace& f = inner_.faces[static_cast<std::size_t>(split.faces[j])];
                free = free && !taken_[static_cast<std::size_t>(split.faces[j])];
                for (int k = 0; k < 3; ++k) {
                    const std::int32_t u = f.vertices[k], v = f.vertices[(k + 1) % 3];
                    if ((u == e.start && v == e.end) || (u == e.end && v == e.start)) split.slots[j] = k;
                }
            }
            // An edge whose face is split already waits for the next round, which the face's
            // split itself asks for.
            if (!free) continue;
            // Two faces that do not both hold the edge they share: a broken roof, not shown
            // clear (a split asked for keeps the rounds going to their end).
            if (split.slots[0] < 0 || split.slots[1] < 0) {
                edgeSplits_.push_back(split);
                continue;
            }
            taken_[static_cast<std::size_t>(e.face0)] = taken_[static_cast<std::size_t>(e.face1)] = 1;
            edgeSplits_.push_back(split);
        }
    }

    std::int32_t addVertex(const Vec3& at) {
        MeshVertex v;
        v.position = at;
        inner_.vertices.push_back(std::move(v));
        return static_cast<std::int32_t>(inner_.vertices.size() - 1);
    }

    void applySplits() {
        for (const auto& [face, at] : faceSplits_) {
            const std::int32_t p = addVertex(at);
            const MeshFace f = inner_.faces[static_cast<std::size_t>(face)];
            for (int k = 0; k < 3; ++k) {
                MeshFace part;
                part.vertices[0] = f.vertices[k];
                part.vertices[1] = f.vertices[(k + 1) % 3];
                part.vertices[2] = p;
                if (k == 0)
                    inner_.faces[static_cast<std::size_t>(face)] = part;
                else
                    inner_.faces.push_back(part);
            }
        }
        for (const EdgeSplit& split : edgeSplits_) {
            if (split.slots[0] < 0 || split.slots[1] < 0) continue;
            const std::int32_t p = addVertex(split.at);
            for (int j = 0; j < 2; ++j) {
                const std::int32_t face = split.faces[j];
                const int k = split.slots[j];
                const MeshFace f = inner_.faces[static_cast<std::size_t>(face)];
                const std::int32_t u = f.vertices[k], v = f.vertices[(k + 1) % 3], w = f.vertices[(k + 2) % 3];
                MeshFace first, second;
                first.vertices[0] = u, first.vertices[1] = p, first.vertices[2] = w;
                second.vertices[0] = p, second.vertices[1] = v, second.vertices[2] = w;
                inner_.faces[static_cast<std::size_t>(face)] = first;
                inner_.faces.push_back(second);
            }
        }
    }

    // The roof's edges and boundary again after its faces were split.
    void relink() {
        std::vector<MeshVertex> vertices = std::move(inner_.vertices);
        std::vector<MeshFace> faces;
        faces.reserve(inner_.faces.size());
        for (const MeshFace& f : inner_.faces) {
            MeshFace copy;
            for (int k = 0; k < 3; ++k) copy.vertices[k] = f.vertices[k];
            faces.push_back(copy);
        }
        for (MeshVertex& v : vertices) {
            v.incidentEdges.clear();
            v.incidentFaces.clear();
        }
        inner_.clearBodyMesh();
        inner_.vertices = std::move(vertices);
        inner_.faces = std::move(faces);
        inner_.buildMeshTopology();
        inner_.boundaryMarked = false;
        inner_.markBoundaryEdges();
    }

    BodyMesh& inner_;
    SurfaceHeights outerZ_;
    const float gap_, floorZ_;
    const int rounds_;  // the rounds of splits there may be
    std::vector<Vec3> outerPoints_;
    std::unique_ptr<PointGrid> pointsOver_;
    bool moved_ = false;
    bool boundsFresh_ = false;                        // boundClear_ is of the faces as they are
    std::vector<float> over_;                         // by inner vertex: the outer roof's height over it
    std::vector<char> measured_;                      // by inner vertex: over_ looked up
    std::vector<SurfaceHeights::Cell> cellOver_;      // by inner vertex: the outer grid's cell over it
    std::vector<char> near_, clear_, taken_;          // by inner face
    std::vector<char> boundClear_;                    // by inner face: clear by the cells' lowest
    std::vector<std::pair<std::int32_t, Vec3>> faceSplits_;
    std::vector<EdgeSplit> edgeSplits_;
};

}  // namespace

// True when the inner roof is shown at least gap under the outer one (see InnerRoofClearance).
bool keepInnerRoofUnder(const BodyMesh& outer, BodyMesh& inner, float gap, float floorZ, int rounds) {
    return InnerRoofClearance(outer, inner, gap, floorZ, rounds).keepUnder();
}

}  // namespace qv
