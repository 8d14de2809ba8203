#include "geometry/triangulate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "geometry/polygon_ops.h"
#include "geometry/primitives.h"
#include "geometry/vertex_key_map.h"

// Triangle's header last: it defines macros with ordinary names (undefined again below).
// Debian builds the library with double precision.
#define REAL double
#define VOID void
#include <triangle.h>
#undef org
#undef dest
#undef apex
#undef sdecode
#undef mark
#undef vertexmark
#undef setvertexmark
#undef vertextype
#undef setvertextype

namespace {

// Every block Triangle holds during one call, with its size, so that what it leaves behind
// can be freed afterwards: its sweepline algorithm does not free its event heap, and a call
// that ends in triexit abandons all its pools. Set only on the thread that holds the
// Triangle mutex, for the length of its call.
thread_local std::unordered_map<void*, std::size_t>* g_triangleBlocks = nullptr;

// Large blocks Triangle gave back, kept for its next call. Its pools take blocks of a few
// hundred kilobytes, of the same sizes call after call (the strips of a bulge are hundreds of
// small triangulations); fresh from malloc, each would be mapped, faulted in page by page
// and unmapped again, all while every other builder thread waits for the mutex. Touched
// only while holding the Triangle mutex (that is, while g_triangleBlocks is set).
struct SpareBlocks {
    static constexpr std::size_t kLeast = 32 * 1024;  // smaller blocks come from malloc's bins
    static constexpr int kCapacity = 16;
    void* block[kCapacity] = {};
    std::size_t size[kCapacity] = {};
    int count = 0;

    void* take(std::size_t n) {
        for (int i = 0; i < count; ++i) {
            if (size[i] != n) continue;
            void* p = block[i];
            --count;
            block[i] = block[count];
            size[i] = size[count];
            return p;
        }
        return nullptr;
    }

    bool keep(void* p, std::size_t n) {
        if (n < kLeast || count == kCapacity) return false;
        block[count] = p;
        size[count] = n;
        ++count;
        return true;
    }
};

SpareBlocks& spareBlocks() {
    static SpareBlocks spare;
    return spare;
}

}  // namespace

// Triangle's error hook and its allocator, replaced by ours (Triangle calls all three
// through the dynamic linker, and its header invites replacing the allocator).
extern "C" void triexit(int status) { throw qv::TriangulationError(status); }

extern "C" void* trimalloc(int size) {
    const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 1u;
    void* p = nullptr;
    if (g_triangleBlocks != nullptr && n >= SpareBlocks::kLeast) p = spareBlocks().take(n);
    if (p == nullptr) p = std::malloc(n);
    if (p == nullptr) throw std::bad_alloc();
    if (g_triangleBlocks != nullptr) {
        try {
            g_triangleBlocks->emplace(p, n);
        } catch (...) {
            std::free(p);
            throw;
        }
    }
    return p;
}

extern "C" void trifree(void* p) {
    if (p == nullptr) return;
    if (g_triangleBlocks != nullptr) {
        const auto it = g_triangleBlocks->find(p);
        if (it != g_triangleBlocks->end()) {
            const std::size_t n = it->second;
            g_triangleBlocks->erase(it);
            if (spareBlocks().keep(p, n)) return;
        }
    }
    std::free(p);
}

namespace qv {

TriangulationError::TriangulationError(int status)
    : std::runtime_error("triangulation failed (status " + std::to_string(status) + ")"), status_(status) {}

namespace {

// Triangle keeps process-wide state (its exact-arithmetic constants, its random seed):
// one triangulation at a time. Every call starts by working its constants out afresh in
// place (the rounding error halved from 1 down, the splitter doubled up from 1), so a call
// running beside another could meet them half-made in its exact predicates.
std::mutex& triangleMutex() {
    static std::mutex m;
    return m;
}

// Frees every array a record holds and zeroes every count. Triangle's blocks come from
// our trimalloc (malloc), and the call's registry is gone by now.
void freeRecord(triangulateio& r) {
    for (void* p : {static_cast<void*>(r.pointlist), static_cast<void*>(r.pointattributelist),
                    static_cast<void*>(r.pointmarkerlist), static_cast<void*>(r.trianglelist),
                    static_cast<void*>(r.triangleattributelist), static_cast<void*>(r.trianglearealist),
                    static_cast<void*>(r.neighborlist), static_cast<void*>(r.segmentlist),
                    static_cast<void*>(r.segmentmarkerlist), static_cast<void*>(r.holelist),
                    static_cast<void*>(r.regionlist), static_cast<void*>(r.edgelist),
                    static_cast<void*>(r.edgemarkerlist), static_cast<void*>(r.normlist)}) {
        std::free(p);
    }
    r = triangulateio{};
}

// The input as Triangle gets it, after exact duplicate points were merged.
struct CleanInput {
    std::vector<double> points;   // x, y per distinct point
    std::vector<int> segments;    // two point indices per segment
    std::vector<double> holes;    // x, y per hole seed
};

// The segments taken so far, as point index pairs (a < b): open addressing in one array,
// since every point of a contour adds a segment.
class SegmentSet {
public:
    explicit SegmentSet(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        slots_.assign(capacity, kEmpty);
        mask_ = capacity - 1;
    }

    // False when the pair was taken before.
    bool insert(int a, int b) {
        const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
                                  static_cast<std::uint32_t>(b);
        if (2 * (count_ + 1) > slots_.size()) grow();
        std::size_t i = slotOf(key);
        while (slots_[i] != kEmpty) {
            if (slots_[i] == key) return false;
            i = (i + 1) & mask_;
        }
        slots_[i] = key;
        ++count_;
        return true;
    }

private:
    // Point indices are never negative, so no pair has all bits set.
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    std::size_t slotOf(std::uint64_t key) const {
        key ^= key >> 31;
        key *= 0x9e3779b97f4a7c15ull;
        return static_cast<std::size_t>(key >> 17) & mask_;
    }

    void grow() {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(2 * old.size(), kEmpty);
        mask_ = slots_.size() - 1;
        for (std::uint64_t key : old) {
            if (key == kEmpty) continue;
            std::size_t i = slotOf(key);
            while (slots_[i] != kEmpty) i = (i + 1) & mask_;
            slots_[i] = key;
        }
    }

    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// Exact-enough orientation of (a, b, c) for float inputs widened to double; zero when the
// three points lie on one line.
double orientation(const double* a, const double* b, const double* c) {
    const double abx = b[0] - a[0], aby = b[1] - a[1];
    const double acx = c[0] - a[0], acy = c[1] - a[1];
    // abx*acy - aby*acx with the rounding of one product recovered (Kahan).
    const double w = aby * acx;
    const double e = std::fma(-aby, acx, w);
    const double f = std::fma(abx, acy, -w);
    return f + e;
}

bool allCollinear(const std::vector<double>& pts) {
    const std::size_t n = pts.size() / 2;
    // Points are distinct, so the first two span a line.
    for (std::size_t k = 2; k < n; ++k) {
        if (orientation(&pts[0], &pts[2], &pts[2 * k]) != 0.0) return false;
    }
    return true;
}

enum class Prepared { Ok, Refused, Collinear };

Prepared prepareInput(const std::vector<Contour>& contours, CleanInput& in) {
    std::size_t total = 0;
    for (const Contour& c : contours) total += c.size();
    in.points.reserve(2 * total);
    in.segments.reserve(2 * total);

    // Point index of every input point after merging exact duplicates.
    VertexKeyMap index;
    index.rehashVertexKeys(total);
    std::vector<int> remap;
    remap.reserve(total);
    for (const Contour& c : contours) {
        for (const Vec2& p : c) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return Prepared::Refused;
            const Vec3 key(p.x, p.y, 0.0f);
            int at;
            if (const auto found = index.findVertexKey(key)) {
                at = *found;
            } else {
                at = static_cast<int>(in.points.size() / 2);
                index.insertVertexKey(key, at);
                in.points.push_back(static_cast<double>(p.x));
                in.points.push_back(static_cast<double>(p.y));
            }
            remap.push_back(at);
        }
    }
    if (in.points.size() / 2 < 3) return Prepared::Refused;

    // Segments closing each contour; those that merging made zero-length or repeated go.
    SegmentSet seen(total);
    std::size_t k = 0;
    for (const Contour& c : contours) {
        const std::size_t m = c.size();
        for (std::size_t j = 0; j < m; ++j) {
            const int a = remap[k + j];
            const int b = remap[k + (j + 1) % m];
            if (a == b) continue;
            if (!seen.insert(std::min(a, b), std::max(a, b))) continue;
            in.segments.push_back(a);
            in.segments.push_back(b);
        }
        k += m;
    }
    if (allCollinear(in.points)) return Prepared::Collinear;

    for (const Contour& c : contours) {
        if (isHoleContour(c)) {
            const Vec2 seed = interiorPointOfHole(contours, static_cast<std::size_t>(&c - contours.data()));
            in.holes.push_back(static_cast<double>(seed.x));
            in.holes.push_back(static_cast<double>(seed.y));
        }
    }
    return Prepared::Ok;
}

}  // namespace

namespace {

// How far from `from` along the unit direction `dir` the first edge of any contour lies,
// the two edges of contour `hole` at its corner `corner` aside; `limit` when none is
// nearer. An edge through `from` itself is met at 0.
double clearanceAlong(const std::vector<Contour>& contours, std::size_t hole, int corner, Vec2 from, Vec2 dir,
                      double limit) {
    const double fx = from.x, fy = from.y, dx = dir.x, dy = dir.y;
    // Only an edge that reaches the box round the ray's stretch can be met on it: the others
    // are passed over before any division. The margin lies far above the rounding of the
    // intersection below, so no edge it passes over could have been met.
    constexpr double kMargin = 1e-3;  // mm
    const double loX = std::min(fx, fx + dx * limit) - kMargin, hiX = std::max(fx, fx + dx * limit) + kMargin;
    const double loY = std::min(fy, fy + dy * limit) - kMargin, hiY = std::max(fy, fy + dy * limit) + kMargin;
    double nearest = limit;
    for (std::size_t c = 0; c < contours.size(); ++c) {
        const Contour& contour = contours[c];
        const int n = static_cast<int>(contour.size());
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            const Vec2& a = contour[static_cast<std::size_t>(i)];
            const Vec2& b = contour[static_cast<std::size_t>(j)];
            if ((a.x < loX && b.x < loX) || (a.x > hiX && b.x > hiX) || (a.y < loY && b.y < loY) ||
                (a.y > hiY && b.y > hiY))
                continue;
            if (c == hole && (i == corner || j == corner)) continue;
            const double px = a.x - fx;
            const double py = a.y - fy;
            const double ex = b.x - fx - px;
            const double ey = b.y - fy - py;
            const double denom = dx * ey - dy * ex;
            if (denom == 0.0) {
                // Parallel: only an edge on the ray's own line is met, at its nearer end.
                if (dx * py - dy * px != 0.0) continue;
                const double t0 = px * dx + py * dy, t1 = (px + ex) * dx + (py + ey) * dy;
                const double t = (t0 < 0.0) != (t1 < 0.0) ? 0.0 : std::min(t0, t1);
                if (t >= 0.0 && t < nearest) nearest = t;
                continue;
            }
            // from + t dir = p + s e
            const double t = (px * ey - py * ex) / denom;
            const double u = (px * dy - py * dx) / denom;
            if (t >= 0.0 && u >= 0.0 && u <= 1.0 && t < nearest) nearest = t;
        }
    }
    return nearest;
}

}  // namespace

Vec2 interiorPointOfHole(const Contour& hole) { return interiorPointOfHole({hole}, 0); }

Vec2 interiorPointOfHole(const std::vector<Contour>& contours, std::size_t holeIndex) {
    const Contour& hole = contours.at(holeIndex);
    const int n = static_cast<int>(hole.size());
    if (n < 3) throw std::out_of_range("interiorPointOfHole needs three points");
    const auto at = [&](int i) -> const Vec2& { return hole[static_cast<std::size_t>((i % n + n) % n)]; };

    // Convex corners of the hole, sharpest first; the leftmost point when there is none.
    int leftmost = 0;
    std::vector<std::pair<float, int>> corners;
    for (int i = 0; i < n; ++i) {
        const Vec2& cur = at(i);
        if (cur.x < at(leftmost).x) leftmost = i;
        const Vec2 v = at(i - 1) - cur;
        const Vec2 w = at(i + 1) - cur;
        const float t = v.y * w.x - w.y * v.x;
        const float lv = v.length(), lw = w.length();
        if (lv > 60.0f * lw || lw > 60.0f * lv) continue;
        if (static_cast<double>(t) < -0.0005) corners.emplace_back(-t, i);
    }
    std::stable_sort(corners.begin(), corners.end(),
                     [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first > b.first; });

    // The seed for one corner: 0.5 mm into the corner (or half-way to its target when that
    // is nearer), without the other contours taken into account.
    const auto seedAt = [&](int chosen, bool convex) {
        Vec2 cur = at(chosen), dir;
        if (convex) {
            const Vec2& prev = at(chosen - 1);
            const Vec2& next = at(chosen + 1);
            int nearest = -1;
            float nearestDist = 0.0f;
            // The other vertices: from after next up to before prev.
            for (int k = 2; k <= n - 2; ++k) {
                const Vec2& q = at(chosen + k);
                const Vec3 w = barycentric2D(q, prev, cur, next);
                if (!(w.x > 0.0f && w.y > 0.0f && w.z > 0.0f)) continue;
                const float d = q.distanceSquared(cur);
                if (nearest < 0 || d < nearestDist) {
                    nearest = chosen + k;
                    nearestDist = d;
                }
            }
            dir = nearest >= 0 ? at(nearest) - cur : (prev + next) / 2.0f - cur;
        } else {
            dir = (at(chosen - 1) + at(chosen + 1)) / 2.0f - cur;
        }
        return std::make_pair(cur, dir.length() > 1.0f ? dir.getNormalized() * 0.5f : dir * 0.5f);
    };

    // Where the hole's region is thinner than the step into it (the ring of an inset whose
    // stroke nearly runs out, with the other side of the stroke a few micrometres away), the
    // step would cross another contour and the seed would land outside the hole, so that the
    // triangulation keeps the hole and drops a part of the region instead. The step stops
    // half way to the first contour it meets; a corner that another contour passes through
    // gives way to the next.
    constexpr double kLeastClearance = 1e-4;  // mm
    std::pair<Vec2, Vec2> first{};
    for (std::size_t k = 0; k <= corners.size(); ++k) {
        const bool convex = k < corners.size();
        const int chosen = convex ? corners[k].second : leftmost;
        const auto [cur, step] = seedAt(chosen, convex);
        if (k == 0) first = {cur, step};
        const double length = step.length();
        if (!(length > 0.0)) continue;
        const Vec2 dir = step / static_cast<float>(length);
        const double clear = clearanceAlong(contours, holeIndex, (chosen % n + n) % n, cur, dir, 2.0 * length);
        if (clear >= 2.0 * length) return cur + step;
        if (clear > kLeastClearance) return cur + dir * static_cast<float>(0.5 * clear);
    }
    return first.first + first.second;
}

bool triangulationToMesh(BodyMesh& mesh, const triangulateio& out) {
    // The mesh is replaced: what was cached about the old one (bounds, pieces) goes too,
    // also when nothing comes back.
    mesh.clearBodyMesh();
    mesh.invalidateDerivedData();
    if (out.numberoftriangles <= 0 || out.numberofpoints <= 0 || out.numberofedges <= 0 ||
        out.numberofsegments <= 0 || out.trianglelist == nullptr || out.pointlist == nullptr) {
        return false;
    }
    const int np = out.numberofpoints;
    const int corners = out.numberofcorners > 0 ? out.numberofcorners : 3;

    // Points that no triangle uses (a duplicate Triangle ignored, a point inside a hole)
    // would become isolated vertices, each a piece of its own: they are left out.
    std::vector<int> used(static_cast<std::size_t>(np), -1);
    std::vector<std::array<int, 3>> tris;
    tris.reserve(static_cast<std::size_t>(out.numberoftriangles));
    for (int t = 0; t < out.numberoftriangles; ++t) {
        const int* c = out.trianglelist + static_cast<std::ptrdiff_t>(t) * corners;
        const int a = c[0], b = c[1], d = c[2];
        if (a < 0 || b < 0 || d < 0 || a >= np || b >= np || d >= np) continue;
        if (a == b || b == d || a == d) continue;
        tris.push_back({a, b, d});
        used[static_cast<std::size_t>(a)] = used[static_cast<std::size_t>(b)] = used[static_cast<std::size_t>(d)] = 0;
    }
    // Outline points: the ends of the output segments (no point is added on a segment, so
    // these are exactly the contour points).
    std::vector<bool> outline(static_cast<std::size_t>(np), false);
    if (out.segmentlist != nullptr) {
        for (int s = 0; s < 2 * out.numberofsegments; ++s) {
            const int v = out.segmentlist[s];
            if (v >= 0 && v < np) outline[static_cast<std::size_t>(v)] = true;
        }
    } else {
        for (int v = 0; v < np && v < out.numberofsegments; ++v) outline[static_cast<std::size_t>(v)] = true;
    }

    int next = 0;
    for (int& u : used) {
        if (u == 0) u = next++;
    }
    mesh.vertices.resize(static_cast<std::size_t>(next));
    for (int p = 0; p < np; ++p) {
        const int v = used[static_cast<std::size_t>(p)];
        if (v < 0) continue;
        MeshVertex& mv = mesh.vertices[static_cast<std::size_t>(v)];
        mv.position = Vec3(static_cast<float>(out.pointlist[2 * p]), static_cast<float>(out.pointlist[2 * p + 1]), 0.0f);
        mv.label = out.pointmarkerlist != nullptr ? out.pointmarkerlist[p] : 0;
        if (outline[static_cast<std::size_t>(p)]) mv.flags |= kMeshBoundaryBit;
    }
    mesh.faces.resize(tris.size());
    for (std::size_t f = 0; f < tris.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            mesh.faces[f].vertices[static_cast<std::size_t>(k)] = used[static_cast<std::size_t>(tris[f][static_cast<std::size_t>(k)])];
        }
    }
    mesh.buildMeshTopology();
    return true;
}

bool triangulateContours(const std::vector<Contour>& contours, BodyMesh& mesh, const char* switches, bool normals) {
    if (contours.empty()) return false;
    CleanInput clean;
    const Prepared prepared = prepareInput(contours, clean);
    if (prepared == Prepared::Refused) return false;
    if (prepared == Prepared::Collinear) {
        // No triangle can come of points on one line; Triangle is not called.
        mesh.clearBodyMesh();
        mesh.invalidateDerivedData();
        return true;
    }

    const int pointCount = static_cast<int>(clean.points.size() / 2);
    std::vector<int> markers(static_cast<std::size_t>(pointCount), 0);
    std::string sw(switches != nullptr ? switches : "");

    triangulateio in{};
    triangulateio out{};
    triangulateio voronoi{};
    in.pointlist = clean.points.data();
    in.pointmarkerlist = markers.data();
    in.numberofpoints = pointCount;
    in.segmentlist = clean.segments.data();
    in.numberofsegments = static_cast<int>(clean.segments.size() / 2);
    in.holelist = clean.holes.empty() ? nullptr : clean.holes.data();
    in.numberofholes = static_cast<int>(clean.holes.size() / 2);
    out.numberoftriangles = 0;
    out.numberofedges = 0;
    out.numberofpoints = 0;

    // Our arrays belong to the vectors above; Triangle's output arrays are freed here. The
    // hole list is passed through to the output record as the same array: its pointer is
    // cleared there before the output is freed.
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(triangleMutex());
        std::unordered_map<void*, std::size_t> blocks;
        blocks.reserve(64);
        g_triangleBlocks = &blocks;
        try {
            triangulate(sw.data(), &in, &out, &voronoi);
        } catch (const TriangulationError&) {
            failed = true;
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        g_triangleBlocks = nullptr;
        // Keep the output arrays of a finished call; free everything else Triangle left.
        if (!failed) {
            for (void* p : {static_cast<void*>(out.pointlist), static_cast<void*>(out.pointattributelist),
                            static_cast<void*>(out.pointmarkerlist), static_cast<void*>(out.trianglelist),
                            static_cast<void*>(out.triangleattributelist), static_cast<void*>(out.neighborlist),
                            static_cast<void*>(out.segmentlist), static_cast<void*>(out.segmentmarkerlist),
                            static_cast<void*>(out.edgelist), static_cast<void*>(out.edgemarkerlist),
                            static_cast<void*>(out.normlist)}) {
                blocks.erase(p);
            }
        }
        for (const auto& [p, n] : blocks) std::free(p);
    }
    if (failed) {
        // The output's arrays went with the rest of the call's blocks.
        out = triangulateio{};
        voronoi = triangulateio{};
        mesh.clearBodyMesh();
        mesh.invalidateDerivedData();
        return false;
    }
    out.holelist = nullptr;
    out.regionlist = nullptr;
    try {
        triangulationToMesh(mesh, out);
        if (normals) mesh.computeVertexNormals();
    } catch (const std::bad_alloc&) {
        freeRecord(out);
        mesh.clearBodyMesh();
        mesh.invalidateDerivedData();
        return false;
    }
    freeRecord(out);
    return true;
}

MeshWelder::MeshWelder() = default;
MeshWelder::~MeshWelder() = default;

void MeshWelder::reserve(std::size_t vertices, std::size_t faces) {
    plannedVertices_ += vertices;
    plannedFaces_ += faces;
    body_.vertices.reserve(plannedVertices_);
    body_.faces.reserve(plannedFaces_);
    // Every kept vertex may be a boundary vertex, and each of those is a key.
    growTable(plannedVertices_);
}

void MeshWelder::growTable(std::size_t keys) {
    // At most half full, so that probes stay short.
    std::size_t capacity = 16;
    while (capacity < 2 * keys) capacity *= 2;
    if (capacity <= table_.size()) return;
    std::vector<Slot> old = std::move(table_);
    table_.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (const Slot& s : old) {
        if (s.vertex < 0) continue;
        const std::size_t h = VertexKeyHash()(body_.vertices[static_cast<std::size_t>(s.vertex)].position);
        std::size_t i = h & mask;
        while (table_[i].vertex >= 0) i = (i + 1) & mask;
        table_[i] = s;
    }
}

std::int32_t MeshWelder::findOrKeep(const Vec3& p, std::int32_t next) {
    if (2 * (keys_ + 1) > table_.size()) growTable(keys_ + 1);
    const std::size_t h = VertexKeyHash()(p);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = table_.size() - 1;
    const VertexKeyEqual equal;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& s = table_[i];
        if (s.vertex < 0) {
            s.vertex = next;
            s.tag = tag;
            ++keys_;
            return -1;
        }
        if (s.tag == tag && equal(body_.vertices[static_cast<std::size_t>(s.vertex)].position, p)) return s.vertex;
    }
}

void MeshWelder::add(BodyMesh& source) {
    for (MeshVertex& v : source.vertices) v.label = -1;
    if (source.faces.empty()) return;
    if (!source.boundaryMarked) source.markBoundaryEdges();
    std::vector<MeshVertex>& kept = body_.vertices;
    // Taken over without the incidence lists, which the topology build refills from the
    // faces: copying them would cost two allocations per vertex.
    auto keep = [&kept](const MeshVertex& t) {
        MeshVertex& v = kept.emplace_back();
        v.position = t.position;
        v.normal = t.normal;
        v.cornerAngle = t.cornerAngle;
        v.label = t.label;
        v.flags = t.flags;
        v.sourcePosition = t.sourcePosition;
        v.color = t.color;
    };
    // Where each boundary vertex of the source went: a vertex is a corner of about six
    // faces, and its position is looked up only the first time.
    weldedTo_.assign(source.vertices.size(), -1);
    MeshVertex* const sv = source.vertices.data();
    const std::size_t sourceCount = source.vertices.size();
    for (const MeshFace& f : source.faces) {
        const auto& fv = f.vertices;
        if (fv[0] == fv[1] || fv[1] == fv[2] || fv[0] == fv[2]) continue;
        if (f.flags & kFaceDegenerateBit) continue;
        MeshFace& nf = body_.faces.emplace_back();
        for (std::size_t j = 0; j < 3; ++j) {
            const auto at = static_cast<std::size_t>(fv[j]);
            if (at >= sourceCount) throw std::out_of_range("MeshWelder::add: a corner lies outside the vertices");
            MeshVertex& t = sv[at];
            std::int32_t use;
            if (t.flags & kMeshBoundaryBit) {
                if (weldedTo_[at] >= 0) {
                    use = weldedTo_[at];
                } else {
                    const auto next = static_cast<std::int32_t>(kept.size());
                    use = findOrKeep(t.position, next);
                    if (use < 0) {
                        keep(t);
                        use = next;
                    }
                    weldedTo_[at] = use;
                }
            } else if (t.label < 0) {
                keep(t);
                use = t.label = static_cast<std::int32_t>(kept.size() - 1);
            } else {
                use = t.label;
            }
            nf.vertices[j] = use;
        }
    }
}

void MeshWelder::finish(BodyMesh& out) {
    out = std::move(body_);
    body_ = BodyMesh{};
    plannedVertices_ = plannedFaces_ = 0;
    std::vector<Slot>().swap(table_);
    keys_ = 0;
    std::vector<std::int32_t>().swap(weldedTo_);
    out.buildMeshTopology();
    out.computeVertexNormals();
    out.markBoundaryEdges();
}

void mergeMeshes(BodyMesh& out, const std::vector<BodyMesh*>& sources) {
    mergeMeshes(out, sources.data(), static_cast<int>(sources.size()));
}

void mergeMeshes(BodyMesh& out, BodyMesh* const* sources, int count) {
    std::size_t faceTotal = 0, vertexTotal = 0;
    for (int i = 0; i < count; ++i) {
        if (sources[i] == nullptr) continue;
        faceTotal += sources[i]->faces.size();
        vertexTotal += sources[i]->vertices.size();
    }
    // Every vertex is room enough: welding only ever keeps fewer. Room that is never
    // written costs no memory.
    MeshWelder welder;
    welder.reserve(vertexTotal, faceTotal);
    for (int i = 0; i < count; ++i)
        if (sources[i] != nullptr) welder.add(*sources[i]);
    welder.finish(out);
}

}  // namespace qv
