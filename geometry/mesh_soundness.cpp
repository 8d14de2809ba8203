#include "geometry/mesh_soundness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace qv {
namespace {

bool usableFace(const MeshFace& f, std::size_t vertexCount) {
    for (std::int32_t v : f.vertices)
        if (v < 0 || static_cast<std::size_t>(v) >= vertexCount) return false;
    return f.vertices[0] != f.vertices[1] && f.vertices[1] != f.vertices[2] && f.vertices[0] != f.vertices[2];
}

std::size_t rootOf(std::vector<std::size_t>& parent, std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
}

// Orientation of d against the plane through a, b, c: +1, -1, or 0 when d lies on it or so
// close that the sign cannot be told in double arithmetic. The bound is the static filter
// for this determinant (it covers the rounding of the differences, the products and the
// sums), so a non-zero answer is always the true sign.
int orientation(const double* a, const double* b, const double* c, const double* d) {
    const double adx = a[0] - d[0], ady = a[1] - d[1], adz = a[2] - d[2];
    const double bdx = b[0] - d[0], bdy = b[1] - d[1], bdz = b[2] - d[2];
    const double cdx = c[0] - d[0], cdy = c[1] - d[1], cdz = c[2] - d[2];
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
    constexpr double eps = 1.1102230246251565e-16;  // 2^-53
    constexpr double bound = (7.0 + 56.0 * eps) * eps;
    if (det > bound * permanent) return 1;
    if (-det > bound * permanent) return -1;
    return 0;
}

struct Corner {
    double v[3];
};

// Does the edge p-q pass strictly through the inside of triangle t?
bool edgeThrough(const Corner& p, const Corner& q, const Corner (&t)[3]) {
    const int sp = orientation(t[0].v, t[1].v, t[2].v, p.v);
    const int sq = orientation(t[0].v, t[1].v, t[2].v, q.v);
    if (sp == 0 || sq == 0 || sp == sq) return false;
    const int s0 = orientation(p.v, q.v, t[0].v, t[1].v);
    const int s1 = orientation(p.v, q.v, t[1].v, t[2].v);
    const int s2 = orientation(p.v, q.v, t[2].v, t[0].v);
    return s0 != 0 && s0 == s1 && s1 == s2;
}

// Each face has corners strictly on both sides of the other's plane: only then can an edge
// of one pass through the inside of the other.
bool straddles(const Corner (&plane)[3], const Corner (&t)[3]) {
    bool above = false, below = false;
    for (const Corner& c : t) {
        const int side = orientation(plane[0].v, plane[1].v, plane[2].v, c.v);
        above = above || side > 0;
        below = below || side < 0;
    }
    return above && below;
}

}  // namespace

std::vector<MeshShell> meshShells(const BodyMesh& mesh) {
    const std::size_t V = mesh.vertices.size();
    std::vector<std::size_t> parent(V);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (const MeshFace& f : mesh.faces) {
        if (!usableFace(f, V)) continue;
        const std::size_t a = rootOf(parent, static_cast<std::size_t>(f.vertices[0]));
        for (int i = 1; i < 3; ++i) parent[rootOf(parent, static_cast<std::size_t>(f.vertices[i]))] = a;
    }
    std::vector<MeshShell> shells;
    std::vector<std::int32_t> shellOf(V, -1);
    for (const MeshFace& f : mesh.faces) {
        if (!usableFace(f, V)) continue;
        std::int32_t& s = shellOf[rootOf(parent, static_cast<std::size_t>(f.vertices[0]))];
        if (s < 0) {
            s = static_cast<std::int32_t>(shells.size());
            MeshShell& fresh = shells.emplace_back();
            const float inf = std::numeric_limits<float>::infinity();
            fresh.box.set(Vec3(inf, inf, inf), Vec3(-inf, -inf, -inf));
        }
        MeshShell& shell = shells[static_cast<std::size_t>(s)];
        const Vec3& a = mesh.vertices[static_cast<std::size_t>(f.vertices[0])].position;
        const Vec3& b = mesh.vertices[static_cast<std::size_t>(f.vertices[1])].position;
        const Vec3& c = mesh.vertices[static_cast<std::size_t>(f.vertices[2])].position;
        const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
        shell.volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6.0;
        ++shell.faces;
        for (const Vec3* p : {&a, &b, &c}) {
            shell.box._min.x = std::min(shell.box._min.x, p->x);
            shell.box._min.y = std::min(shell.box._min.y, p->y);
            shell.box._min.z = std::min(shell.box._min.z, p->z);
            shell.box._max.x = std::max(shell.box._max.x, p->x);
            shell.box._max.y = std::max(shell.box._max.y, p->y);
            shell.box._max.z = std::max(shell.box._max.z, p->z);
        }
    }
    return shells;
}

FaceCrossings findFaceCrossings(const BodyMesh& mesh, FacesCompared compared) {
    const bool all = compared == FacesCompared::All;
    FaceCrossings found;
    const std::size_t V = mesh.vertices.size();
    // Each usable face with its box and its plane (double), kept together in sweep order.
    struct Face {
        float lo[3], hi[3];
        double n[3], d, slack;
        std::uint32_t index;
        bool upright;
    };
    std::vector<Face> faces;
    faces.reserve(mesh.faces.size());
    const float inf = std::numeric_limits<float>::infinity();
    float extentLo[3] = {inf, inf, inf}, extentHi[3] = {-inf, -inf, -inf};
    double largest = 0.0;  // the largest coordinate's size
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const MeshFace& face = mesh.faces[f];
        if (!usableFace(face, V)) continue;
        if (!all) {
            const float z = mesh.vertices[static_cast<std::size_t>(face.vertices[0])].position.z;
            if (mesh.vertices[static_cast<std::size_t>(face.vertices[1])].position.z == z &&
                mesh.vertices[static_cast<std::size_t>(face.vertices[2])].position.z == z)
                continue;
        }
        Face rec;
        rec.index = static_cast<std::uint32_t>(f);
        double c[3][3];
        double size = 0.0;
        for (int i = 0; i < 3; ++i) {
            const Vec3& p = mesh.vertices[static_cast<std::size_t>(face.vertices[i])].position;
            c[i][0] = p.x;
            c[i][1] = p.y;
            c[i][2] = p.z;
            for (int k = 0; k < 3; ++k) size = std::max(size, std::fabs(c[i][k]));
        }
        for (int k = 0; k < 3; ++k) {
            rec.lo[k] = static_cast<float>(std::min({c[0][k], c[1][k], c[2][k]}));
            rec.hi[k] = static_cast<float>(std::max({c[0][k], c[1][k], c[2][k]}));
            extentLo[k] = std::min(extentLo[k], rec.lo[k]);
            extentHi[k] = std::max(extentHi[k], rec.hi[k]);
        }
        const double u[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
        const double w[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
        rec.n[0] = u[1] * w[2] - u[2] * w[1];
        rec.n[1] = u[2] * w[0] - u[0] * w[2];
        rec.n[2] = u[0] * w[1] - u[1] * w[0];
        rec.upright = rec.n[2] == 0.0;
        rec.d = rec.n[0] * c[0][0] + rec.n[1] * c[0][1] + rec.n[2] * c[0][2];
        rec.slack = std::fabs(rec.n[0]) + std::fabs(rec.n[1]) + std::fabs(rec.n[2]);
        largest = std::max(largest, size);
        faces.push_back(rec);
    }
    if (faces.empty()) return found;
    // Far more than the rounding of a plane and of a point's distance from it can reach for
    // points within the body's coordinates (about 1e-15 of them): a side farther is sure.
    for (Face& f : faces) f.slack *= 1e-9 * (largest + 1.0);

    // Faces are sorted into columns of a grid over x and y, about twice a face's usual
    // width across (the skins are upright or steep, so their widths across are small
    // whatever their heights); two faces are compared in the one column that holds the low
    // corner of where their boxes overlap, so each pair that might meet is compared once,
    // and only faces near each other are.
    std::vector<float> widths(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i)
        widths[i] = std::max(faces[i].hi[0] - faces[i].lo[0], faces[i].hi[1] - faces[i].lo[1]);
    const auto middle = widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2);
    std::nth_element(widths.begin(), middle, widths.end());
    const double extent = std::max(double(extentHi[0]) - double(extentLo[0]), double(extentHi[1]) - double(extentLo[1]));
    // Not so fine that a face spans a great many columns, nor beyond a thousand a side.
    const double cell = std::max({2.0 * double(*middle), extent / 1000.0, 1e-6});
    auto cellOf = [&](float v, int k) { return static_cast<std::uint64_t>((double(v) - double(extentLo[k])) / cell); };
    struct Entry {
        std::uint64_t key;
        std::uint32_t face;  // in faces
    };
    std::vector<Entry> entries;
    entries.reserve(faces.size() * 2);
    // Faces of the skins first; without all, an upright face goes only into the columns
    // that hold one of them (two upright faces are not compared).
    std::vector<std::uint64_t> skinColumns;
    for (int upright = 0; upright < 2; ++upright) {
        if (upright == 1 && !all) {
            for (const Entry& e : entries) skinColumns.push_back(e.key);
            std::sort(skinColumns.begin(), skinColumns.end());
            skinColumns.erase(std::unique(skinColumns.begin(), skinColumns.end()), skinColumns.end());
        }
        for (std::uint32_t i = 0; i < faces.size(); ++i) {
            const Face& f = faces[i];
            if (f.upright != (upright == 1)) continue;
            for (std::uint64_t x = cellOf(f.lo[0], 0), x1 = cellOf(f.hi[0], 0); x <= x1; ++x)
                for (std::uint64_t y = cellOf(f.lo[1], 1), y1 = cellOf(f.hi[1], 1); y <= y1; ++y) {
                    const std::uint64_t key = (x << 32) | y;
                    if (upright == 1 && !all && !std::binary_search(skinColumns.begin(), skinColumns.end(), key))
                        continue;
                    entries.push_back({key, i});
                }
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key || (a.key == b.key && a.face < b.face); });

    auto cornersOf = [&](std::uint32_t f, Vec3 (&out)[3]) {
        for (int i = 0; i < 3; ++i) out[i] = mesh.vertices[static_cast<std::size_t>(mesh.faces[f].vertices[i])].position;
    };
    // Whether the corners lie surely on one side of the plane (then neither face can pass
    // through the other); otherwise the exact signs decide.
    auto oneSide = [](const Face& plane, const Vec3 (&t)[3]) {
        int above = 0, below = 0;
        for (const Vec3& p : t) {
            const double s = plane.n[0] * p.x + plane.n[1] * p.y + plane.n[2] * p.z - plane.d;
            above += s > plane.slack;
            below += s < -plane.slack;
        }
        return above == 3 || below == 3;
    };
    auto toCorner = [](const Vec3& p) { return Corner{{double(p.x), double(p.y), double(p.z)}}; };
    for (std::size_t start = 0, end = 0; start < entries.size(); start = end) {
        const std::uint64_t key = entries[start].key;
        while (end < entries.size() && entries[end].key == key) ++end;
        const std::uint64_t column[2] = {key >> 32, key & 0xffffffffu};
        for (std::size_t i = start; i < end; ++i) {
            const Face& bf = faces[entries[i].face];
            const MeshFace& ff = mesh.faces[bf.index];
            for (std::size_t j = i + 1; j < end; ++j) {
                const Face& bg = faces[entries[j].face];
                if (!all && bf.upright && bg.upright) continue;
                if (bg.lo[2] > bf.hi[2] || bf.lo[2] > bg.hi[2]) continue;
                if (bg.lo[0] > bf.hi[0] || bf.lo[0] > bg.hi[0] || bg.lo[1] > bf.hi[1] || bf.lo[1] > bg.hi[1]) continue;
                if (cellOf(std::max(bf.lo[0], bg.lo[0]), 0) != column[0] ||
                    cellOf(std::max(bf.lo[1], bg.lo[1]), 1) != column[1])
                    continue;
            // Neighbours across an edge share two corners.
            const MeshFace& fg = mesh.faces[bg.index];
            int sameIndex = 0;
            for (int u = 0; u < 3; ++u)
                for (int w = 0; w < 3; ++w) sameIndex += ff.vertices[u] == fg.vertices[w];
            if (sameIndex >= 2) continue;

            Vec3 ca[3], cb[3];
            cornersOf(bf.index, ca);
            cornersOf(bg.index, cb);
            if (oneSide(bf, cb) || oneSide(bg, ca)) continue;
            int shared = 0, sharedA = -1, sharedB = -1;
            for (int u = 0; u < 3; ++u)
                for (int w = 0; w < 3; ++w)
                    if (ca[u] == cb[w]) {
                        ++shared;
                        sharedA = u;
                        sharedB = w;
                    }
            if (shared >= 2) continue;  // neighbours across an edge, or a face and its double
            const Corner pa[3] = {toCorner(ca[0]), toCorner(ca[1]), toCorner(ca[2])};
            const Corner pb[3] = {toCorner(cb[0]), toCorner(cb[1]), toCorner(cb[2])};
            if (!straddles(pa, pb) || !straddles(pb, pa)) continue;
            // With one corner in common, only the edge opposite it can pass through the
            // other face: the two edges from the common corner leave the other's plane there.
            bool crosses = false;
            Vec3 at;
            auto tryEdges = [&](const Vec3 (&cf)[3], const Corner (&from)[3], int skipCorner, const Corner (&into)[3]) {
                for (int e = 0; e < 3 && !crosses; ++e) {
                    if (skipCorner >= 0 && (e == skipCorner || (e + 1) % 3 == skipCorner)) continue;
                    if (edgeThrough(from[e], from[(e + 1) % 3], into)) {
                        crosses = true;
                        at = (cf[e] + cf[(e + 1) % 3]) * 0.5f;
                    }
                }
            };
            tryEdges(ca, pa, shared == 1 ? sharedA : -1, pb);
            tryEdges(cb, pb, shared == 1 ? sharedB : -1, pa);
            if (!crosses) continue;
            if (found.pairs++ == 0) found.at = at;
            }
        }
    }
    return found;
}

}  // namespace qv
