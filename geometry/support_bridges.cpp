/*
 * Finds thin strips that tie the separate outlines of one letter to their nearest neighbours, and
 * turns them into a section and a closed mesh. contoursToSolid drives it. sortAndNestContours
 * shrinks the outlines, maps each shrunk path to a piece through shrunkPathPieces, sorts
 * ContourExtent records by area and fills each record's four neighbour lists and chosenBits. It
 * then calls bridgeToNeighbour once per record and direction. That function casts rays with
 * rayHit, first onto its own outline and then onto each candidate, and it reads the partner's
 * chosenBits, so every record must be set up before the first bridge is built.
 */
#include "geometry/support_bridges.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "geometry/triangulate.h"
#include "geometry/units.h"

namespace qv {
namespace {

constexpr std::int64_t kFarAway = 2147483647LL;   // 2^31 - 1: start of every nearest search
constexpr std::int64_t kLongGap = 60000;          // 60 mm
constexpr std::int64_t kCutHalfWidth = 600;       // 0.6 mm either side of the ray
constexpr std::int64_t kShrink = -200;            // strips start 0.2 mm inside the outline
// Maps each direction to its reverse: -X and +X swap, and so do +Y and -Y.
constexpr int kOpposite[4] = {1, 0, 3, 2};

std::int64_t absDiff(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// Width of the cut's shift along the ray for an edge of the given slope (run along the
// ray per unit across it): none for edges nearly parallel to the ray.
std::int64_t cutShift(double slopeDouble) {
    // Slopes beyond 20 (edges within about 3 degrees of the ray) get no shift. Otherwise the shift
    // is 0.8 mm per unit of slope: a 45 degree edge with slope 1 shifts the cut 0.8 mm each way.
    const float slope = static_cast<float>(slopeDouble);
    const float s = std::fabs(slope) > 20.0f ? 0.0f : slope * 0.8f;
    return mmToPathUnits(s);
}

double distanceToSegment(double px, double py, const IntPoint& a, const IntPoint& b) {
    const double ax = static_cast<double>(a.X), ay = static_cast<double>(a.Y);
    const double dx = static_cast<double>(b.X) - ax, dy = static_cast<double>(b.Y) - ay;
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    // t is the projection of p onto the segment, clamped to its ends. A zero-length segment keeps
    // t at 0, giving the distance to a. Example: for a = (0,0), b = (10,0) and p = (15,3), t
    // clamps to 1, so the distance is sqrt(25 + 9), about 5.83.
    if (len2 > 0.0) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0);
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

double distanceToPath(double px, double py, const IntPath& path) {
    double best = INFINITY;
    for (std::size_t k = 0; k < path.size(); ++k)
        best = std::min(best, distanceToSegment(px, py, path[k], path[(k + 1) % path.size()]));
    return best;
}

}  // namespace

bool rayHit(RayAxis axis, bool towardsPlus, const IntPoint& origin, const IntPath& path, IntPoint& first,
            IntPoint& second) {
    // Along: the ray's own coordinate; across: the one it keeps.
    const bool alongX = axis == RayAxis::X;
    const auto along = [alongX](const IntPoint& p) -> std::int64_t { return alongX ? p.X : p.Y; };
    const auto across = [alongX](const IntPoint& p) -> std::int64_t { return alongX ? p.Y : p.X; };
    const auto point = [alongX](std::int64_t a, std::int64_t c) { return alongX ? IntPoint(a, c) : IntPoint(c, a); };
    const std::int64_t oa = along(origin), oc = across(origin);
    std::int64_t best = kFarAway, hit = 0;
    std::size_t taken = path.size();
    for (std::size_t k = 0; k < path.size(); ++k) {
        const IntPoint& item = path[k];
        const IntPoint& next = path[(k + 1) % path.size()];
        const std::int64_t ic = across(item), nc = across(next);
        // The test is inclusive, so a vertex exactly on the ray's line counts for both edges
        // meeting there. Edges lying along the ray are skipped, which keeps nc - ic from being
        // zero in the interpolation.
        const bool straddles = (ic <= oc && oc <= nc) || (nc <= oc && oc <= ic);
        if (!straddles || (ic == oc && nc == oc)) continue;
        const double x = static_cast<double>(along(item)) + static_cast<double>(oc - ic) /
                                                                static_cast<double>(nc - ic) *
                                                                static_cast<double>(along(next) - along(item));
        // Truncation moves the crossing toward zero by under one unit.
        const std::int64_t xi = static_cast<std::int64_t>(x);
        const std::int64_t dist = towardsPlus ? xi - oa : oa - xi;
        // Crossings behind the origin are dropped. A crossing exactly at the origin counts. The
        // strict < keeps the earliest edge on ties.
        if (dist >= 0 && dist < best) {
            best = dist;
            hit = xi;
            taken = k;
        }
    }
    if (taken == path.size()) return false;
    const IntPoint& item = path[taken];
    const IntPoint& next = path[(taken + 1) % path.size()];
    // The divisor is never zero: the chosen edge straddles the ray and does not lie along it.
    // Example: for an X ray from (-500,50) towards plus and an edge from (0,0) to (100,100), the
    // hit is 50 and the slope is 1, so the cut runs from (50 - w, -550) to (50 + w, 650).
    const std::int64_t w = cutShift(static_cast<double>(along(next) - along(item)) /
                                    static_cast<double>(across(next) - across(item)));
    first = point(hit - w, oc - kCutHalfWidth);
    second = point(hit + w, oc + kCutHalfWidth);
    return true;
}

std::vector<std::int32_t> shrunkPathPieces(const IntPaths& base, const IntPaths& shrunk,
                                           const std::vector<std::int32_t>& pieces) {
    std::vector<std::int32_t> out;
    if (pieces.empty()) return out;
    out.assign(shrunk.size(), kNoPathPiece);
    std::vector<bool> baseOuter(base.size());
    // Each base orientation is found once, not once per shrunk path.
    for (std::size_t b = 0; b < base.size(); ++b) baseOuter[b] = ClipperLibX::Orientation(base[b]);
    for (std::size_t s = 0; s < shrunk.size(); ++s) {
        if (shrunk[s].empty()) continue;
        // Every point of a shrunk outline lies 0.2 mm from the outline it came from and at
        // least as far from any other; the orientation settles the rare tie between an
        // outline and a hole.
        const bool outer = ClipperLibX::Orientation(shrunk[s]);
        // Only the first point of each shrunk path is measured.
        const double px = static_cast<double>(shrunk[s][0].X), py = static_cast<double>(shrunk[s][0].Y);
        std::size_t nearest = base.size();
        double nearestDistance = INFINITY;
        for (std::size_t b = 0; b < base.size(); ++b) {
            if (baseOuter[b] != outer || base[b].empty()) continue;
            const double dist = distanceToPath(px, py, base[b]);
            // On equal distances the earlier base path wins.
            if (dist < nearestDistance) {
                nearestDistance = dist;
                nearest = b;
            }
        }
        // No same-orientation base path, or one beyond the end of pieces, leaves kNoPathPiece.
        if (nearest < pieces.size()) out[s] = pieces[nearest];
    }
    return out;
}

void bridgeToNeighbour(float wallWidth, const IntPaths& shrunk, const std::vector<std::int32_t>& shrunkPieces,
                       std::vector<ContourExtent>& sorted, int i, int d, IntPath& bridge) {
    // Cleared first, so that every early return yields an empty bridge.
    bridge.clear();
    if (i < 0 || static_cast<std::size_t>(i) >= sorted.size() || d < 0 || d > 3) return;
    const bool horizontal = d <= 1;
    ContourExtent& own = sorted[static_cast<std::size_t>(i)];
    if (own.index < 0 || static_cast<std::size_t>(own.index) >= shrunk.size()) return;

    // Own hit: from 2 wall widths outside the part back onto its outline.
    const std::int64_t reach = mmToPathUnits(2.0f * wallWidth);
    IntPoint p = own.extremePoints[static_cast<std::size_t>(d)];
    IntPoint origin = p;
    // The origin moves outward from the extreme point in direction d, and the ray is cast back
    // toward the part. For d = 0 it starts left of minX and runs towards +X.
    switch (d) {
        case 0: origin.X -= reach; break;
        case 1: origin.X += reach; break;
        case 2: origin.Y += reach; break;
        default: origin.Y -= reach; break;
    }
    IntPoint c1, c2;
    const IntPath& ownPath = shrunk[static_cast<std::size_t>(own.index)];
    const RayAxis axis = horizontal ? RayAxis::X : RayAxis::Y;
    const bool ownHit = rayHit(axis, horizontal ? d == 0 : d == 3, origin, ownPath, c1, c2);
    if (!ownHit) return;
    // This is the crossing itself: the two cut ends differ by ±w along the ray and ±kCutHalfWidth
    // across it, so they average to the hit.
    p = IntPoint((c1.X + c2.X) / 2, (c1.Y + c2.Y) / 2);

    // Nearest neighbour along the outward ray; far ones only when they are large.
    int best = -1;
    std::int64_t bestGap = kFarAway;
    IntPoint b1, b2;
    for (std::int32_t k : own.neighbourLists[static_cast<std::size_t>(d)]) {
        if (k < 0 || static_cast<std::size_t>(k) >= sorted.size()) continue;
        const ContourExtent& other = sorted[static_cast<std::size_t>(k)];
        if (other.index < 0 || static_cast<std::size_t>(other.index) >= shrunk.size()) continue;
        const IntPath& path = shrunk[static_cast<std::size_t>(other.index)];
        IntPoint k1, k2;
        // From the crossing the ray now runs outward, the reverse of the first ray: towards plus
        // for d = 1 and d = 2.
        const bool hit = rayHit(axis, horizontal ? d == 1 : d == 2, p, path, k1, k2);
        if (!hit) continue;
        // Measured between the first ends of both cuts, which are shifted by their own w, not
        // between the crossings.
        const std::int64_t gap = horizontal ? absDiff(c1.X, k1.X) : absDiff(c1.Y, k1.Y);
        const std::int64_t half = horizontal ? (other.maxX - other.minX) / 2 : (other.maxY - other.minY) / 2;
        // Beyond 60 mm a neighbour is kept only if the gap is at most half its extent along the
        // ray. Example: a gap of 70000 to a neighbour 160000 wide is kept, since half is 80000.
        if (gap > kLongGap && gap > half) continue;
        if (gap < bestGap) {
            bestGap = gap;
            best = k;
            b1 = k1;
            b2 = k2;
        }
    }
    if (best < 0) return;
    // The choice is recorded before the piece checks. A pair inside one piece therefore still
    // marks it, and so does a pair lacking a piece entry.
    auto& bits = own.chosenBits[static_cast<std::size_t>(d)];
    if (static_cast<std::size_t>(best) < bits.size()) bits[static_cast<std::size_t>(best)] = true;

    // Parts of the same piece need no bridge; a path without a piece entry gets none.
    if (shrunkPieces.empty()) return;
    const ContourExtent& partner = sorted[static_cast<std::size_t>(best)];
    if (static_cast<std::size_t>(own.index) >= shrunkPieces.size() ||
        static_cast<std::size_t>(partner.index) >= shrunkPieces.size())
        return;
    const std::int32_t ownPiece = shrunkPieces[static_cast<std::size_t>(own.index)];
    const std::int32_t partnerPiece = shrunkPieces[static_cast<std::size_t>(partner.index)];
    if (ownPiece == kNoPathPiece || partnerPiece == kNoPathPiece || ownPiece == partnerPiece) return;

    // A pair facing each other gets one bridge unless their facing points lie far apart.
    const auto& partnerBits = partner.chosenBits[static_cast<std::size_t>(kOpposite[d])];
    // Only a partner whose own call already ran can have its bit set. So whichever of a mutually
    // chosen pair runs second skips, unless the partner's facing point lies more than 60 mm across
    // the ray from this cut.
    if (static_cast<std::size_t>(i) < partnerBits.size() && partnerBits[static_cast<std::size_t>(i)]) {
        // The partner's extreme point facing the ray: its maxX, minX, minY, maxY point for
        // d = 0, 1, 2, 3, which is its extreme point in the opposite direction.
        const IntPoint& facing = partner.extremePoints[static_cast<std::size_t>(kOpposite[d])];
        const std::int64_t across = horizontal ? absDiff(c1.Y, facing.Y) : absDiff(c1.X, facing.X);
        if (across <= kLongGap) return;
    }

    const float ax = static_cast<float>(c2.X) - static_cast<float>(c1.X);
    const float ay = static_cast<float>(c2.Y) - static_cast<float>(c1.Y);
    const float bx = static_cast<float>(b2.X) - static_cast<float>(c2.X);
    const float by = static_cast<float>(b2.Y) - static_cast<float>(c2.Y);
    // The sign of the turn at c2 from the own cut toward the neighbour's cut decides the listing.
    // The second listing is the first reversed, so both sides of the ray give a quad of the same
    // winding.
    if (ax * by - ay * bx > 0.0f)
        bridge = {c1, c2, b2, b1};
    else
        bridge = {b1, b2, c2, c1};
}

bool sortAndNestContours(float wallWidth, const IntPaths& paths, const std::vector<std::int32_t>& pieces,
                         IntPaths& out) {
    // The shrink is 0.2 mm inward, so bridges start inside the outline.
    const IntPaths shrunk = offsetPaths(paths, static_cast<float>(kShrink), 0.05f);
    const std::vector<std::int32_t> shrunkPieces = shrunkPathPieces(paths, shrunk, pieces);

    std::vector<ContourExtent> sorted;
    sorted.reserve(shrunk.size());
    for (std::size_t k = 0; k < shrunk.size(); ++k)
        sorted.emplace_back(shrunk[k], static_cast<std::int32_t>(k));
    // Equal areas keep their shrunk order, so that the result does not depend on the sort.
    std::stable_sort(sorted.begin(), sorted.end(), extentAreaLess);

    const std::size_t n = sorted.size();
    // Record b joins a's list for direction d when a's extreme point in d falls within b's box
    // across the ray and b's box reaches past a's in d. Example: for a minX point (10,5) and b
    // spanning Y 0..8 with minX 2, b joins list 0.
    for (std::size_t j = 0; j < n; ++j) {
        ContourExtent& a = sorted[j];
        for (std::size_t k = 0; k < n; ++k) {
            if (k == j) continue;
            const ContourExtent& b = sorted[k];
            const auto kk = static_cast<std::int32_t>(k);
            const std::int64_t leftY = a.extremePoints[0].Y, rightY = a.extremePoints[1].Y;
            const std::int64_t topX = a.extremePoints[2].X, bottomX = a.extremePoints[3].X;
            if (leftY >= b.minY && leftY <= b.maxY && b.minX < a.minX) a.neighbourLists[0].push_back(kk);
            if (rightY >= b.minY && rightY <= b.maxY && b.maxX > a.maxX) a.neighbourLists[1].push_back(kk);
            if (topX >= b.minX && topX <= b.maxX && b.maxY > a.maxY) a.neighbourLists[2].push_back(kk);
            if (bottomX >= b.minX && bottomX <= b.maxX && b.minY < a.minY) a.neighbourLists[3].push_back(kk);
        }
        // Every record's bits are sized and cleared before any bridge. This is needed because
        // bridgeToNeighbour reads the partner's bits.
        for (auto& bits : a.chosenBits) bits.assign(n, false);
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (int d = 0; d < 4; ++d) {
            if (sorted[i].neighbourLists[static_cast<std::size_t>(d)].empty()) continue;
            IntPath bridge;
            bridgeToNeighbour(wallWidth, shrunk, shrunkPieces, sorted, static_cast<int>(i), d, bridge);
            if (!bridge.empty()) out.push_back(std::move(bridge));
        }
    }
    return true;
}

void sectionFromPaths(const IntPaths& paths, BodySection& section) {
    // pathPieces is held aside across initBodySection so that it comes out unchanged.
    std::vector<std::int32_t> pieces = std::move(section.pathPieces);
    section.initBodySection(0.0f, 0.0f, paths, 0.0f, 0.0f, 0.0f);
    section.pathPieces = std::move(pieces);
}

void extrudeCapMesh(const IntPaths& bridges, BodyMesh& mesh) {
    // The mesh is cleared before the early returns, so no bridges, or a failed triangulation,
    // leaves it without faces.
    mesh.clearBodyMesh();
    mesh.invalidateDerivedData();
    if (bridges.empty()) return;
    const std::vector<Contour> contours = contoursFromPaths(bridges);
    BodyMesh bottom;
    if (!triangulateContours(contours, bottom, kSupportCapSwitches) || bottom.faces.empty()) return;

    // The bottom faces down. Its links stay as triangulated (no topology rebuild after the
    // flip), so its boundary loops below are walked against the triangulated winding, and
    // the wall faces below point outward under exactly that convention.
    bottom.flipFaceWinding();
    BodyMesh top;
    top.assignBodyMesh(bottom);
    // The copy is lifted to the strip height, and its corners 1 and 2 are swapped so that it faces
    // up again.
    for (MeshVertex& v : top.vertices) v.position.z = kSupportHeight;
    for (MeshFace& f : top.faces) std::swap(f.vertices[1], f.vertices[2]);
    top.boundsValid = false;

    bottom.markBoundaryEdges();
    std::vector<std::vector<std::int32_t>> loops, edgeLoops;
    bottom.traceBoundaryLoops(loops, edgeLoops);
    std::vector<BodyMesh> walls(loops.size());
    for (std::size_t l = 0; l < loops.size(); ++l) {
        const auto& loop = loops[l];
        const int n = static_cast<int>(loop.size());
        // Loops under two vertices get no wall; their empty meshes are left out at the merge.
        if (n < 2) continue;
        BodyMesh& wall = walls[l];
        // Vertices 0..n-1 lie on the bottom loop and n..2n-1 directly above them.
        wall.vertices.resize(static_cast<std::size_t>(2 * n));
        for (int g = 0; g < n; ++g) {
            const Vec3& p = bottom.vertices.at(static_cast<std::size_t>(loop[static_cast<std::size_t>(g)])).position;
            wall.vertices[static_cast<std::size_t>(g)].position = p;
            wall.vertices[static_cast<std::size_t>(n + g)].position = Vec3(p.x, p.y, kSupportHeight);
        }
        wall.faces.resize(static_cast<std::size_t>(2 * n));
        auto face = [&](int f, int a, int b, int c) {
            MeshFace& mf = wall.faces[static_cast<std::size_t>(f)];
            mf.vertices[0] = a;
            mf.vertices[1] = b;
            mf.vertices[2] = c;
        };
        for (int g = 0; g + 1 < n; ++g) {
            // Each loop edge g to g+1 gets two triangles sharing the diagonal from g+1 to n+g.
            face(2 * g, g, n + g, g + 1);
            face(2 * g + 1, g + 1, n + g, n + g + 1);
        }
        // The last pair wraps to vertices 0 and n: for n = 3 the faces are (2,5,0) and (0,5,3).
        face(2 * n - 2, n - 1, 2 * n - 1, 0);
        face(2 * n - 1, 0, 2 * n - 1, n);
        wall.buildMeshTopology();
    }
    std::vector<BodyMesh*> parts;
    for (BodyMesh& w : walls)
        if (!w.faces.empty()) parts.push_back(&w);
    // The walls come first in the merge, then the bottom, then the top.
    parts.push_back(&bottom);
    parts.push_back(&top);
    mergeMeshes(mesh, parts);
}

bool contoursToSolid(float wallWidth, const IntPaths& paths, const std::vector<std::int32_t>& pieces,
                     BodyMesh& supportMesh, BodySection& section) {
    // With fewer than two outlines there is nothing to tie, so neither output is touched.
    if (paths.size() < 2) return false;
    IntPaths bridges;
    // The result is ignored because sortAndNestContours always returns true.
    sortAndNestContours(wallWidth, paths, pieces, bridges);
    // The section and mesh are written even when no bridge was found.
    sectionFromPaths(bridges, section);
    extrudeCapMesh(bridges, supportMesh);
    return true;
}

}  // namespace qv
