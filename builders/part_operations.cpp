#include "builders/part_operations.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "geometry/polygon_ops.h"
#include "geometry/section_ties.h"
#include "geometry/units.h"

namespace qv {
namespace {

bool isCyclicRotation(const IntPath& a, const IntPath& b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    const size_t n = a.size();
    for (size_t start = 0; start < n; ++start) {
        if (!(b[start] == a[0])) continue;
        size_t k = 1;
        while (k < n && b[(start + k) % n] == a[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

bool lookupKey(const VertexKeyMap& set, const Vec3& key, int& value) {
    const std::optional<std::int32_t> found = set.findVertexKey(key);
    if (!found) return false;
    value = *found;
    return true;
}

Vec3 planarKey(const Vec3& p) { return Vec3(p.x, p.y, 0.0f); }

}  // namespace

bool ringBetween(const IntPaths& a, const IntPaths& b, BodyMesh& mesh) {
    if (a.empty()) return false;
    return triangulateContours(unionToContours(a, b), mesh, kCapSwitches) && !mesh.faces.empty();
}

ThinWallFoot thinWallFootRing(const IntPaths& wallInset, const IntPaths& foot, float ringWidth, BodyMesh& ring) {
    // The cleaning distance of the offsets (offsetBy, InsetMemo): two outlines closer than
    // that are not told apart.
    constexpr float kRingLeast = 0.05f;
    if (!(ringWidth >= kRingLeast) || pathsCross(wallInset, foot)) return ThinWallFoot::AtWall;
    return ringBetween(wallInset, foot, ring) ? ThinWallFoot::Ring : ThinWallFoot::Failed;
}

bool stripFolds(const IntPaths& a, const IntPaths& b) { return pathsTouch(b) || pathsCross(a, b); }

namespace {

// A width under the need as the words show it: to the nearest hundredth, but never shown as
// wide as the need is shown.
double shownUnder(float widthMm, float needMm) {
    const double shown = std::round(static_cast<double>(widthMm) * 100.0) / 100.0;
    if (shown < std::round(static_cast<double>(needMm) * 100.0) / 100.0) return shown;
    return std::floor(static_cast<double>(widthMm) * 100.0) / 100.0;
}

}  // namespace

Refusal strokesTooThin(const IntPaths& outline, float insetMm, const char* part, RefusalKind kind) {
    const float need = 2.0f * insetMm;
    // Measured past the need: the part's inset is cleaned, so a stroke a hair wider than the
    // need can lose all of it too, and its width must then not read as the need.
    const float widest = widestStroke(outline, 2.0f * need);
    Refusal why = Refusal::of(kind, "", need);
    measuredAgainstNeed(why, widest);
    char text[200];
    if (why.kind == RefusalKind::StrokesAtTheLimit || !(widest < need))
        std::snprintf(text, sizeof text,
                      "the widest stroke is %.2f mm, about the %.2f mm %s needs: too little is left inside it",
                      static_cast<double>(widest), static_cast<double>(need), part);
    else
        std::snprintf(text, sizeof text, "the strokes are at most %.2f mm wide; %s needs at least %.2f mm",
                      shownUnder(widest, need), part, static_cast<double>(need));
    why.detail = text;
    return why;
}

namespace {

// The drawn width of the stroke of a piece that changes its paths at inset `at` (found
// through cleaned insets): a piece that runs out whole is as wide as the largest circle
// inside it; one that parts or opens a counter is closed in on again through insets taken
// as they come, without the cleaning, which takes the last hundredth or two of a neck
// early. 2 * at where that search finds no change near it.
float drawnWidthAt(const IntPaths& piece, float at) {
    if (offsetPathsMm(piece, -at, 0.05f).empty())
        return std::max(2.0f * at, inscribedWidthMm(piece, 2.0f * at + 1.0f));
    const auto keeps = [&](double inset) { return roundOffset(piece, -inset * 1000.0).size() == piece.size(); };
    double lo = std::max(0.0, static_cast<double>(at) - 0.05), hi = at;
    if (!keeps(lo)) return 2.0f * at;
    while (keeps(hi)) {
        hi += 0.01;
        if (hi > static_cast<double>(at) + 0.1) return 2.0f * at;
    }
    while (hi - lo > 0.0005) {
        const double mid = 0.5 * (lo + hi);
        (keeps(mid) ? lo : hi) = mid;
    }
    return static_cast<float>(lo + hi);
}

// The narrowest stroke as the cleaned insets find it (first, 2 * below when none is that
// narrow) and as drawn (second).
std::pair<float, float> narrowestStrokes(const IntPaths& outline, float below) {
    // The number of paths does not change one way only as the inset deepens: a stroke that
    // runs out parts a piece (a path more), the piece runs out deeper in (a path fewer), and
    // one piece parting where another runs out keeps the count of the whole. So each piece
    // is stepped through on its own, and the first step that changes its paths is closed
    // in on.
    constexpr float kStep = 0.025f;
    float narrowest = 2.0f * below, drawn = narrowest;
    for (const IntPaths& piece : outlinePieces(outline)) {
        const auto keeps = [&](float inset) { return offsetPathsMm(piece, -inset, 0.05f).size() == piece.size(); };
        // Deeper than half the narrowest stroke found so far nothing matters any more.
        const float limit = 0.5f * narrowest;
        float lo = 0.0f, hi = -1.0f;
        for (float inset = std::min(kStep, limit); hi < 0.0f; inset = std::min(inset + kStep, limit)) {
            if (!keeps(inset)) hi = inset;
            else if (inset >= limit) break;
            else lo = inset;
        }
        if (hi < 0.0f) continue;
        while (hi - lo > 0.005f) {
            const float mid = 0.5f * (lo + hi);
            (keeps(mid) ? lo : hi) = mid;
        }
        if (2.0f * hi < narrowest) {
            narrowest = 2.0f * hi;
            drawn = drawnWidthAt(piece, hi);
        }
    }
    return {narrowest, drawn};
}

}  // namespace

float narrowestStroke(const IntPaths& outline, float below) {
    return std::min(narrowestStrokes(outline, below).second, 2.0f * below);
}

std::optional<Refusal> strokeTooNarrow(const IntPaths& outline, float insetMm, const char* part) {
    const float need = 2.0f * insetMm;
    const auto [cleaned, drawn] = narrowestStrokes(outline, insetMm);
    if (!(cleaned < need)) return std::nullopt;
    char text[200];
    if (!(drawn < need)) {
        // As wide as the need or a hair wider, but what the part would keep inside the
        // stroke is too thin and went with the cleaning of the inset.
        std::snprintf(text, sizeof text, "a stroke is %.2f mm wide, about the %.2f mm %s needs: too little is left "
                      "inside it", static_cast<double>(drawn), static_cast<double>(need), part);
        Refusal why = Refusal::of(RefusalKind::StrokesAtTheLimit, text, need);
        why.measuredMm = drawn;
        return why;
    }
    std::snprintf(text, sizeof text, "a stroke is only %.2f mm wide; %s needs at least %.2f mm",
                  shownUnder(drawn, need), part, static_cast<double>(need));
    return Refusal::of(RefusalKind::SomeStrokesTooNarrow, text, need);
}

IntPaths offsetBy(const IntPaths& in, float offsetMm, float clean) { return offsetPathsMm(in, offsetMm, clean); }

IntPaths withoutSlivers(IntPaths paths) {
    paths.erase(std::remove_if(paths.begin(), paths.end(), [](const IntPath& p) { return isSliverPath(p); }),
                paths.end());
    return paths;
}

void setZ(BodyMesh& mesh, float z) {
    for (MeshVertex& v : mesh.vertices) v.position.z = z;
    mesh.boundsValid = false;
}

void setZAndColour(BodyMesh& mesh, float z, const Color4F& c) { mesh.setVerticesZAndColor(z, c.r, c.g, c.b, c.a); }

void fillLoopWall(BodyMesh& wall, const BodyMesh& mesh, const std::vector<std::int32_t>& loop, float z0, float z1,
                  WallFaces order, bool keepLoopHeight, const Color4F* colour) {
    const int n = static_cast<int>(loop.size());
    wall.clearBodyMesh();
    wall.vertices.resize(2 * static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const MeshVertex& src = mesh.vertices.at(loop[k]);
        const Color4F c = colour ? *colour : src.color;
        wall.vertices[k].position = Vec3(src.position.x, src.position.y, keepLoopHeight ? src.position.z : z0);
        wall.vertices[k].color = c;
        wall.vertices[n + k].position = Vec3(src.position.x, src.position.y, z1);
        wall.vertices[n + k].color = c;
    }
    wall.faces.resize(2 * static_cast<size_t>(n));
    auto setFace = [&](int f, int a, int b, int c) {
        wall.faces[f].vertices[0] = a;
        wall.faces[f].vertices[1] = b;
        wall.faces[f].vertices[2] = c;
    };
    const bool up = order == WallFaces::AlongLoop;
    for (int k = 0; k + 1 < n; ++k) {
        if (up) {
            setFace(2 * k, k, n + k, k + 1);
            setFace(2 * k + 1, k + 1, n + k, n + k + 1);
        } else {
            setFace(2 * k, k, k + 1, n + k);
            setFace(2 * k + 1, k + 1, n + k + 1, n + k);
        }
    }
    if (up) {
        setFace(2 * n - 2, n - 1, 2 * n - 1, 0);
        setFace(2 * n - 1, 0, 2 * n - 1, n);
    } else {
        setFace(2 * n - 2, n - 1, 0, 2 * n - 1);
        setFace(2 * n - 1, 0, n, 2 * n - 1);
    }
    wall.buildMeshTopology();
}

void capSideWalls(BodyMesh& cap, float otherZ, const Color4F* colour, bool downward, std::vector<BodyMesh>& walls) {
    cap.markBoundaryEdges();
    std::vector<std::vector<std::int32_t>> vertexLoops, edgeLoops;
    cap.traceBoundaryLoops(vertexLoops, edgeLoops);
    walls.clear();
    walls.resize(vertexLoops.size());
    for (size_t i = 0; i < vertexLoops.size(); ++i) {
        if (vertexLoops[i].size() < 3) continue;
        const WallFaces order = downward ? WallFaces::AgainstLoop : WallFaces::AlongLoop;
        fillLoopWall(walls[i], cap, vertexLoops[i], 0.0f, otherZ, order, true, colour);
    }
}

void mergePartMeshes(BodyMesh& target, BodyMesh* parts, int partCount, std::vector<BodyMesh>& walls) {
    std::vector<BodyMesh> none;
    mergePartMeshes2(target, parts, partCount, walls, none);
}

void mergePartMeshes2(BodyMesh& target, BodyMesh* parts, int partCount, std::vector<BodyMesh>& wallsA,
                      std::vector<BodyMesh>& wallsB) {
    std::vector<BodyMesh*> list;
    for (BodyMesh& w : wallsA)
        if (w.faces.size() > 1) list.push_back(&w);
    for (BodyMesh& w : wallsB)
        if (w.faces.size() > 1) list.push_back(&w);
    for (int i = 0; i < partCount; ++i) list.push_back(&parts[i]);
    mergeMeshes(target, list);
}

bool sameContourCounts(const IntPaths& a, const IntPaths& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const long long d = static_cast<long long>(a[i].size()) - static_cast<long long>(b[i].size());
        if (std::llabs(d) > 20) return false;
    }
    return true;
}

int outlinePointSet(const IntPaths& paths, VertexKeyMap& set) {
    set.destroyVertexKeyMap();
    size_t total = 0;
    for (const IntPath& p : paths) total += p.size();
    set.rehashVertexKeys(total);
    for (size_t i = 0; i < paths.size(); ++i)
        for (const IntPoint& p : paths[i])
            set.insertVertexKey(Vec3(pathUnitsToMm(p.X), pathUnitsToMm(p.Y), 0.0f), static_cast<int>(i));
    return static_cast<int>(paths.size());
}

bool buildLoopWalls(BodyMesh& mesh, std::vector<BodyMesh>& walls, float za, float zb, IntPaths& loops) {
    mesh.markBoundaryEdges();
    std::vector<std::vector<std::int32_t>> vertexLoops, edgeLoops;
    mesh.traceBoundaryLoops(vertexLoops, edgeLoops);
    walls.clear();
    walls.resize(vertexLoops.size());
    const float lo = std::min(za, zb), hi = std::max(za, zb);
    for (size_t i = 0; i < vertexLoops.size(); ++i) {
        const auto& loop = vertexLoops[i];
        if (loop.size() < 3) continue;
        IntPath path;
        path.reserve(loop.size());
        for (std::int32_t v : loop) {
            const Vec3& p = mesh.vertices.at(v).position;
            path.emplace_back(mmToPathUnits(p.x), mmToPathUnits(p.y));
        }
        loops.push_back(std::move(path));
        fillLoopWall(walls[i], mesh, loop, lo, hi, WallFaces::AlongLoop);
    }
    return true;
}

bool buildWallsOnSet(std::vector<BodyMesh>& walls, BodyMesh& mesh, const VertexKeyMap& set, float za, float zb) {
    mesh.markBoundaryEdges();
    std::vector<std::vector<std::int32_t>> vertexLoops, edgeLoops;
    mesh.traceBoundaryLoops(vertexLoops, edgeLoops);
    walls.clear();
    walls.resize(vertexLoops.size());
    for (size_t i = 0; i < vertexLoops.size(); ++i) {
        const auto& loop = vertexLoops[i];
        if (loop.size() < 3) continue;
        int path = -1;
        if (!lookupKey(set, planarKey(mesh.vertices.at(loop[0]).position), path)) continue;
        fillLoopWall(walls[i], mesh, loop, za, zb, WallFaces::AgainstLoop);
    }
    return true;
}

bool matchLoopToContour(const std::vector<std::int32_t>& loop, const BodyMesh& mesh, const VertexKeyMap& outerSet,
                        const VertexKeyMap& innerSet, const IntPaths& outerPaths, const IntPaths& innerPaths,
                        bool& onOuter, int& pathIndex) {
    pathIndex = -1;
    if (loop.empty()) return false;
    const Vec3 key = planarKey(mesh.vertices.at(loop[0]).position);
    int path = -1;
    const IntPaths* paths = nullptr;
    if (lookupKey(outerSet, key, path)) {
        onOuter = true;
        paths = &outerPaths;
    } else if (lookupKey(innerSet, key, path)) {
        onOuter = false;
        paths = &innerPaths;
    } else {
        return false;
    }
    if (path < 0 || static_cast<size_t>(path) >= paths->size()) return false;
    if (loop.size() < (*paths)[path].size() / 10) return false;
    pathIndex = path;
    return true;
}

std::string closedMeshFault(const BodyMesh& mesh) {
    if (mesh.faces.empty()) return "the body has no faces";
    for (const MeshEdge& e : mesh.edges)
        if (e.face0 < 0 || e.face1 < 0) return "the body is open (an edge has only one face)";
    // The edge records keep two faces even where more meet (pieces that touch along a wall
    // edge): count the uses. The same walk checks that both faces of an edge run along it
    // in opposite directions; that fault is reported last. A byte a count is enough: once
    // a count passes two the answer is known, whatever it wraps to later.
    const std::size_t edgeCount = mesh.edges.size();
    std::vector<std::uint8_t> uses(edgeCount, 0);
    bool overused = false;
    bool misoriented = false;
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        const MeshFace& face = mesh.faces[f];
        for (int i = 0; i < 3; ++i) {
            const std::int32_t ei = face.edges[i];
            if (static_cast<std::uint32_t>(ei) >= edgeCount) return "a face has a side without an edge";
            if (++uses[static_cast<size_t>(ei)] > 2) overused = true;
            const MeshEdge& e = mesh.edges[static_cast<size_t>(ei)];
            const std::int32_t a = face.vertices[i], b = face.vertices[(i + 1) % 3];
            // Its first face runs along the edge from start to end, the other one back.
            const bool first = e.face0 == static_cast<std::int32_t>(f);
            const std::int32_t from = first ? a : b, to = first ? b : a;
            misoriented |= e.start != from || e.end != to;
        }
    }
    if (overused) return "pieces of the body touch: an edge is shared by more than two faces";
    // Pieces that touch may also keep vertices of their own at the same place (welding
    // joins only the boundary vertices of the parts): the same count over the places.
    for (const MeshVertex& v : mesh.vertices)
        if (!std::isfinite(v.position.x) || !std::isfinite(v.position.y) || !std::isfinite(v.position.z))
            return "a vertex of the body is not a number";
    // Places numbered in first-seen order through an open-addressed table of the first
    // vertex at each place (exact positions, -0 equal to 0 as welding has it; every
    // position is a number by now), with the low half of the hash kept beside it so that
    // a probe reads a position only when the halves agree. The numbers follow the vertex
    // order whatever the hash: a short multiplicative one does.
    const std::size_t vertexCount = mesh.vertices.size();
    std::vector<std::uint32_t> placeOf(vertexCount);
    std::uint32_t placeCount = 0;
    {
        struct Slot {
            std::int32_t vertex = -1;
            std::uint32_t tag = 0;
        };
        std::size_t capacity = 16;
        while (capacity < 2 * vertexCount) capacity *= 2;
        std::vector<Slot> table(capacity);
        const std::size_t mask = capacity - 1;
        int shift = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1) --shift;
        // Adding +0 turns -0 into 0, so that equal positions hash alike.
        auto bits = [](float c) { return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(c + 0.0f)); };
        for (size_t v = 0; v < vertexCount; ++v) {
            const Vec3& p = mesh.vertices[v].position;
            const std::uint64_t xy = (bits(p.x) << 32) | bits(p.y);
            std::uint64_t h = xy * 0x9e3779b97f4a7c15ull ^ bits(p.z) * 0xc2b2ae3d27d4eb4full;
            h = (h ^ (h >> 32)) * 0xbf58476d1ce4e5b9ull;
            const auto tag = static_cast<std::uint32_t>(h);
            for (std::size_t i = static_cast<std::size_t>(h >> shift);; i = (i + 1) & mask) {
                Slot& s = table[i];
                if (s.vertex < 0) {
                    s.vertex = static_cast<std::int32_t>(v);
                    s.tag = tag;
                    placeOf[v] = placeCount++;
                    break;
                }
                if (s.tag != tag) continue;
                const Vec3& q = mesh.vertices[static_cast<size_t>(s.vertex)].position;
                if (q.x == p.x && q.y == p.y && q.z == p.z) {
                    placeOf[v] = placeOf[static_cast<size_t>(s.vertex)];
                    break;
                }
            }
        }
    }
    // The edges' place pairs checked for repeats: the edges are chained by their lower
    // place (a place starts a few), and a pair repeats when a chain already holds its
    // higher place.
    {
        struct Link {
            std::uint32_t higher;
            std::int32_t next;
        };
        std::vector<std::int32_t> chainOf(placeCount, -1);
        const auto links = std::make_unique_for_overwrite<Link[]>(edgeCount);
        for (size_t k = 0; k < edgeCount; ++k) {
            const MeshEdge& e = mesh.edges[k];
            std::uint32_t a = placeOf.at(static_cast<size_t>(e.start)), b = placeOf.at(static_cast<size_t>(e.end));
            if (a > b) std::swap(a, b);
            for (std::int32_t j = chainOf[a]; j >= 0; j = links[static_cast<size_t>(j)].next)
                if (links[static_cast<size_t>(j)].higher == b)
                    return "pieces of the body touch: two edges lie on the same place";
            links[k] = Link{b, chainOf[a]};
            chainOf[a] = static_cast<std::int32_t>(k);
        }
    }
    if (misoriented) return "the faces of the body are not consistently oriented";
    return {};
}

bool isClosedMesh(const BodyMesh& mesh) { return closedMeshFault(mesh).empty(); }

int labelBodyPieces(BodyMesh& mesh) {
    const int n = mesh.labelConnectedParts();
    if (n <= 1) return n;
    std::vector<double> volume(n, 0.0);
    std::vector<AABB> box(n);
    for (int i = 0; i < n; ++i) box[i].set(Vec3(1e30f, 1e30f, 1e30f), Vec3(-1e30f, -1e30f, -1e30f));
    for (const MeshVertex& v : mesh.vertices) {
        if (v.label < 0 || v.label >= n) continue;
        AABB& b = box[v.label];
        b._min.x = std::min(b._min.x, v.position.x);
        b._min.y = std::min(b._min.y, v.position.y);
        b._min.z = std::min(b._min.z, v.position.z);
        b._max.x = std::max(b._max.x, v.position.x);
        b._max.y = std::max(b._max.y, v.position.y);
        b._max.z = std::max(b._max.z, v.position.z);
    }
    for (const MeshFace& f : mesh.faces) {
        const Vec3& a = mesh.vertices.at(f.vertices[0]).position;
        const Vec3& b = mesh.vertices.at(f.vertices[1]).position;
        const Vec3& c = mesh.vertices.at(f.vertices[2]).position;
        const int piece = mesh.vertices.at(f.vertices[0]).label;
        if (piece < 0 || piece >= n) continue;
        const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
        volume[piece] += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6.0;
    }
    auto encloses = [](const AABB& outer, const AABB& inner) {
        return outer._min.x <= inner._min.x && outer._min.y <= inner._min.y && outer._min.z <= inner._min.z &&
               outer._max.x >= inner._max.x && outer._max.y >= inner._max.y && outer._max.z >= inner._max.z;
    };
    auto boxVolume = [](const AABB& b) {
        return static_cast<double>(b._max.x - b._min.x) * (b._max.y - b._min.y) * (b._max.z - b._min.z);
    };
    // A cavity joins the smallest outward piece whose box holds it.
    std::vector<int> owner(n);
    for (int i = 0; i < n; ++i) {
        owner[i] = i;
        if (volume[i] >= 0.0) continue;
        int best = -1;
        for (int j = 0; j < n; ++j) {
            if (j == i || volume[j] <= 0.0 || !encloses(box[j], box[i])) continue;
            if (best < 0 || boxVolume(box[j]) < boxVolume(box[best])) best = j;
        }
        if (best >= 0) owner[i] = best;
    }
    // Renumber the remaining pieces in their old order.
    std::vector<int> newNumber(n, -1);
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (owner[i] == i) newNumber[i] = count++;
    if (count == n) return n;
    for (MeshVertex& v : mesh.vertices)
        if (v.label >= 0 && v.label < n) v.label = newNumber[owner[v.label]];
    mesh.pieceCount = count;
    return count;
}

void tieSectionsAndApplyOffsets(ModelItem& item) {
    const int pieces = labelBodyPieces(item.mainMesh);
    tieSectionsToPieces(item.sections, item.mainMesh, pieces);
    for (BodySection& band : item.sections.bands) {
        const float e = band.extraOffset;
        if (band.kind == BodySection::kRing) {
            band.width0 += e;
            band.width1 += e;
        } else if (band.kind == BodySection::kFilled && e > 0.0f) {
            band.offset0 += e;
            band.offset1 += e;
        }
    }
}

bool sameOutline(const IntPaths& a, const IntPaths& b) {
    if (a.size() != b.size()) return false;
    std::vector<char> used(b.size(), 0);
    for (const IntPath& pa : a) {
        bool found = false;
        for (size_t j = 0; j < b.size() && !found; ++j) {
            if (used[j] || !isCyclicRotation(pa, b[j])) continue;
            used[j] = 1;
            found = true;
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace qv
