// The steeple builder: heights, the shaped cap, and the body around it.
//
// The roof is the shaped cap lifted twice: the outer surface from the outline to the ridge,
// and under it the inner surface, cut to the outline inset by the shell thickness and
// lower by the share of the flank the shell takes. The hollow under the inner roof is
// closed by the inner walls, and, where the shell is thicker than the wall, by a chamfer
// ring (and a ledge) from the wall's inner line up to the inner roof's edge. The bottom is
// a flat ring under the wall or the stepped bottom with its inward-leaning lip.

#include "builders/model3d_steeple.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <queue>

#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"
#include "platform/math/angles.h"

namespace qv {

namespace {

// Drops the points that lie exactly on the line through their neighbours (and repeated
// points). The stepped bottom meets the wall's inner line with rings that keep every point
// (the floor ring, and the hollow's walls raised on it) and with rings and bands made by
// ordinary unions, which drop such points: a point kept by one and not the other leaves a
// slit beside it.
void dropCollinearPoints(IntPaths& paths) {
    for (IntPath& path : paths) {
        bool dropped = true;
        while (dropped && path.size() >= 3) {
            dropped = false;
            IntPath kept;
            kept.reserve(path.size());
            const std::size_t n = path.size();
            for (std::size_t i = 0; i < n; ++i) {
                const IntPoint& prev = kept.empty() ? path[n - 1] : kept.back();
                const IntPoint& cur = path[i];
                const IntPoint& next = path[(i + 1) % n];
                const __int128 cross = static_cast<__int128>(cur.X - prev.X) * (next.Y - prev.Y) -
                                       static_cast<__int128>(cur.Y - prev.Y) * (next.X - prev.X);
                if (cross == 0) {
                    dropped = true;
                    continue;
                }
                kept.push_back(cur);
            }
            path = std::move(kept);
        }
        if (path.size() < 3) path.clear();
    }
    paths.erase(std::remove_if(paths.begin(), paths.end(), [](const IntPath& p) { return p.empty(); }), paths.end());
}

// The flat region between the roof's outline a and an inset b, every point of a kept (the
// unions here keep the points of straight runs: walls stand on every point of the roof's
// edge, and a ring or path missing one of them would leave a crack beside it).
bool ringOnOutline(const IntPaths& a, const IntPaths& b, BodyMesh& mesh) {
    if (a.empty()) return false;
    std::vector<Contour> contours = contoursFromPaths(uniteKeepingPoints(a, b));
    return triangulateContours(contours, mesh, kCapSwitches) && !mesh.faces.empty();
}

// Joins vertices at exactly the same place into one and drops the faces that collapse.
// Near the foot of an arc flank the first levels lie a few micrometres from their outline
// vertex; where two flanks leave one vertex almost in line (a stroke end seen head on),
// their level vertices can round to the same float, far from the origin. Two vertices
// there would make the roof a folded sheet.
void weldCoincidentVertices(BodyMesh& mesh) {
    // Each vertex welds to the first vertex at its place, found in a table keyed by the exact
    // position (a sort of the whole roof would cost more, and nearly always finds nothing).
    const std::size_t n = mesh.vertices.size();
    auto keyOf = [&](std::size_t i) {
        const Vec3& p = mesh.vertices[i].position;
        // + 0.0f folds -0 into 0, as welding by position does.
        return std::array<float, 3>{p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
    };
    std::size_t size = 16;
    while (size < 2 * n) size *= 2;
    std::vector<std::int32_t> slots(size, -1);
    std::vector<std::int32_t> remap(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::array<float, 3> key = keyOf(i);
        std::uint32_t bits[3];
        std::memcpy(bits, key.data(), sizeof bits);
        std::size_t slot = (bits[0] * 73856093u ^ bits[1] * 19349663u ^ bits[2] * 83492791u) & (size - 1);
        remap[i] = static_cast<std::int32_t>(i);
        while (slots[slot] >= 0) {
            const auto first = static_cast<std::size_t>(slots[slot]);
            if (keyOf(first) == key) {
                remap[i] = static_cast<std::int32_t>(first);
                any = true;
                break;
            }
            slot = (slot + 1) & (size - 1);
        }
        if (remap[i] == static_cast<std::int32_t>(i)) slots[slot] = static_cast<std::int32_t>(i);
    }
    if (!any) return;
    std::vector<std::int32_t> index(mesh.vertices.size(), -1);
    std::vector<MeshVertex> vertices;
    std::vector<MeshFace> faces;
    for (const MeshFace& f : mesh.faces) {
        if (f.flags & kFaceRemoved) continue;
        std::int32_t c[3];
        for (int k = 0; k < 3; ++k) c[k] = remap.at(static_cast<std::size_t>(f.vertices[k]));
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
        MeshFace face;
        for (int k = 0; k < 3; ++k) {
            std::int32_t& slot = index[static_cast<std::size_t>(c[k])];
            if (slot < 0) {
                slot = static_cast<std::int32_t>(vertices.size());
                MeshVertex v = mesh.vertices[static_cast<std::size_t>(c[k])];
                v.incidentEdges.clear();
                v.incidentFaces.clear();
                vertices.push_back(std::move(v));
            }
            face.vertices[k] = slot;
        }
        faces.push_back(face);
    }
    mesh.clearBodyMesh();
    mesh.vertices = std::move(vertices);
    mesh.faces = std::move(faces);
    mesh.buildMeshTopology();
    mesh.computeVertexNormals();
    mesh.boundaryMarked = false;
    mesh.markBoundaryEdges();
}

// A face seen from above with the terms of its heights: its box, grown a little, and from its
// first corner a its other corners b and c and the doubled area d, as the heights are worked
// out. A point is asked of many faces near it, and most of those are thrown out by the box.
struct FacePlane {
    float x0, y0, x1, y1;
    double ax, ay, az, bx, by, bz, cx, cy, cz, d;

    // box: the box the face's corners span.
    static FacePlane of(const BodyMesh& mesh, const MeshFace& f, std::array<float, 4>& box) {
        const Vec3& a = mesh.vertices[static_cast<std::size_t>(f.vertices[0])].position;
        const Vec3& b = mesh.vertices[static_cast<std::size_t>(f.vertices[1])].position;
        const Vec3& c = mesh.vertices[static_cast<std::size_t>(f.vertices[2])].position;
        box = {std::min(std::min(a.x, b.x), c.x), std::min(std::min(a.y, b.y), c.y), std::max(std::max(a.x, b.x), c.x),
               std::max(std::max(a.y, b.y), c.y)};
        FacePlane g;
        g.ax = a.x, g.ay = a.y, g.az = a.z;
        g.bx = static_cast<double>(b.x) - a.x, g.by = static_cast<double>(b.y) - a.y;
        g.cx = static_cast<double>(c.x) - a.x, g.cy = static_cast<double>(c.y) - a.y;
        g.bz = static_cast<double>(b.z) - a.z, g.cz = static_cast<double>(c.z) - a.z;
        g.d = g.bx * g.cy - g.by * g.cx;
        // Grown by far more than a point on an edge (a share of a millionth of the face out)
        // can lie outside it, and than a float's rounding at these sizes.
        const float margin = 1e-3f + 1e-5f * std::max(box[2] - box[0], box[3] - box[1]);
        g.x0 = box[0] - margin, g.y0 = box[1] - margin, g.x1 = box[2] + margin, g.y1 = box[3] + margin;
        return g;
    }
    // The face's height over (x, y) in z, when the point lies inside its edges by inset (as a
    // share of the face; a little below zero takes points on an edge too).
    bool heightAt(float x, float y, double inset, float& z) const {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        if (std::fabs(d) < 1e-12) return false;
        const double px = static_cast<double>(x) - ax, py = static_cast<double>(y) - ay;
        const double u = (px * cy - py * cx) / d;
        const double w = (bx * py - by * px) / d;
        if (u < inset || w < inset || 1.0 - u - w < inset) return false;
        z = static_cast<float>(az + u * bz + w * cz);
        return true;
    }
};

// A grid cell's span is taken this much wider on each side than its edges, for where a
// point's cell is told in float.
constexpr double kWide = 1e-3;

// A face's plane over the face's box, grown by kWide, for the lowest and highest it comes
// over a row and a column of a grid: split in its part along y and its part along x. A
// face thinner than a millionth of its size seen from above is taken as flat (the caller
// bounds it by its corners): the slopes of a thinner sliver grow so large that the plane's
// rounding over the box would pass the share of a micrometre the bounds keep in hand.
struct Plane {
    double x0, y0, x1, y1;  // the box
    double gx = 0.0, gy = 0.0, z0 = 0.0;  // z = z0 + gx x + gy y

    static Plane of(const BodyMesh& mesh, const MeshFace& f, const std::array<float, 4>& box) {
        Plane p;
        p.x0 = box[0] - kWide, p.y0 = box[1] - kWide, p.x1 = box[2] + kWide, p.y1 = box[3] + kWide;
        const Vec3& a = mesh.vertices[static_cast<std::size_t>(f.vertices[0])].position;
        const Vec3& b = mesh.vertices[static_cast<std::size_t>(f.vertices[1])].position;
        const Vec3& c = mesh.vertices[static_cast<std::size_t>(f.vertices[2])].position;
        const double bx = static_cast<double>(b.x) - a.x, by = static_cast<double>(b.y) - a.y;
        const double cx = static_cast<double>(c.x) - a.x, cy = static_cast<double>(c.y) - a.y;
        const double bz = static_cast<double>(b.z) - a.z, cz = static_cast<double>(c.z) - a.z;
        const double d = bx * cy - by * cx;
        const double scale = std::max(std::max(std::fabs(bx), std::fabs(by)), std::max(std::fabs(cx), std::fabs(cy)));
        if (!(std::fabs(d) > 1e-6 * scale * scale)) return p;
        p.gx = (bz * cy - cz * by) / d, p.gy = (cz * bx - bz * cx) / d;
        p.z0 = a.z - p.gx * a.x - p.gy * a.y;
        return p;
    }
    bool flat() const { return gx == 0.0 && gy == 0.0; }
    // The lowest of the part along y over the row from lo to hi (with z0), and of the part
    // along x over the column from lo to hi; the highest likewise.
    double lowestInRow(double lo, double hi) const { return z0 + gy * (gy > 0.0 ? std::max(lo, y0) : std::min(hi, y1)); }
    double lowestInColumn(double lo, double hi) const { return gx * (gx > 0.0 ? std::max(lo, x0) : std::min(hi, x1)); }
    double highestInRow(double lo, double hi) const { return z0 + gy * (gy > 0.0 ? std::min(hi, y1) : std::max(lo, y0)); }
    double highestInColumn(double lo, double hi) const { return gx * (gx > 0.0 ? std::min(hi, x1) : std::max(lo, x0)); }
};

// The height of a height-field surface at (x, y): the z of the face over that point, or
// NaN where no face lies over it. Faces are found through a grid of their boxes.
//
// The grid is laid out and each cell's lowest height found at once; the faces are listed in
// their cells only when listFaces asks for them, and only over the cells it names: most of a
// roof needs no height looked up. Heights, slopes and edges are asked only over listed cells.
class SurfaceHeights {
public:
    using Cell = std::pair<int, int>;  // a row and a column

    explicit SurfaceHeights(const BodyMesh& surface) : mesh_(surface) {
        const std::size_t count = mesh_.faces.size();
        if (count == 0) return;
        // Each face's box and its lowest corner, once (every entry is written before it is read).
        std::unique_ptr<std::array<float, 4>[]> boxes(new std::array<float, 4>[count]);
        std::unique_ptr<float[]> lowest(new float[count]);
        float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
        for (std::size_t fi = 0; fi < count; ++fi) {
            const MeshFace& f = mesh_.faces[fi];
            const Vec3& a = mesh_.vertices[static_cast<std::size_t>(f.vertices[0])].position;
            const Vec3& b = mesh_.vertices[static_cast<std::size_t>(f.vertices[1])].position;
            const Vec3& c = mesh_.vertices[static_cast<std::size_t>(f.vertices[2])].position;
            std::array<float, 4>& box = boxes[fi];
            box = {std::min(std::min(a.x, b.x), c.x), std::min(std::min(a.y, b.y), c.y), std::max(std::max(a.x, b.x), c.x),
                   std::max(std::max(a.y, b.y), c.y)};
            lowest[fi] = std::min(std::min(a.z, b.z), c.z);
            x0 = std::min(x0, box[0]), y0 = std::min(y0, box[1]), x1 = std::max(x1, box[2]), y1 = std::max(y1, box[3]);
        }
        x0_ = x0, y0_ = y0, x1_ = x1, y1_ = y1;
        const double area = std::max(1e-6, static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0));
        // Cells a little smaller than a face's share of the box: more cells for each face to
        // be listed in, but fewer faces to try for a point, and the steepest slope over a
        // stretch of the inner roof taken over less of the outer roof round it.
        cell_ = static_cast<float>(std::max(1e-3, 0.7 * std::sqrt(area / static_cast<double>(count))));
        cols_ = std::max(1, static_cast<int>((x1 - x0) / cell_) + 1);
        rows_ = std::max(1, static_cast<int>((y1 - y0) / cell_) + 1);
        const std::size_t cells = static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_);
        // The rows' and columns' spans, a micrometre wide of where a point's cell is told in
        // float (the first and last reach on: points off the grid are taken into them).
        const double inf = std::numeric_limits<double>::infinity();
        rowLo_.resize(static_cast<std::size_t>(rows_)), rowHi_.resize(static_cast<std::size_t>(rows_));
        colLo_.resize(static_cast<std::size_t>(cols_)), colHi_.resize(static_cast<std::size_t>(cols_));
        for (int r = 0; r < rows_; ++r) {
            rowLo_[static_cast<std::size_t>(r)] = r == 0 ? -inf : y0_ + static_cast<double>(r) * cell_ - kWide;
            rowHi_[static_cast<std::size_t>(r)] = r == rows_ - 1 ? inf : y0_ + static_cast<double>(r + 1) * cell_ + kWide;
        }
        for (int c = 0; c < cols_; ++c) {
            colLo_[static_cast<std::size_t>(c)] = c == 0 ? -inf : x0_ + static_cast<double>(c) * cell_ - kWide;
            colHi_[static_cast<std::size_t>(c)] = c == cols_ - 1 ? inf : x0_ + static_cast<double>(c + 1) * cell_ + kWide;
        }
        // A point over a cell lies in a face whose box covers the cell, and no lower there than
        // the face's lowest corner, nor than the face's plane anywhere over the part of the
        // cell inside the face's box.
        cellLow_.assign(cells, std::numeric_limits<float>::infinity());
        // A face's box covers the rows and columns from the least to the most of its corners'
        // (each corner's found once for all its faces).
        std::vector<Cell> cornerCells(mesh_.vertices.size());
        for (std::size_t vi = 0; vi < mesh_.vertices.size(); ++vi)
            cornerCells[vi] = {row(mesh_.vertices[vi].position.y), col(mesh_.vertices[vi].position.x)};
        spans_.reset(new Span[count]);
        std::vector<double> columnPart(static_cast<std::size_t>(cols_));
        for (std::size_t fi = 0; fi < count; ++fi) {
            const std::array<float, 4>& box = boxes[fi];
            const std::int32_t* corners = mesh_.faces[fi].vertices;
            const Cell& ca = cornerCells[static_cast<std::size_t>(corners[0])];
            const Cell& cb = cornerCells[static_cast<std::size_t>(corners[1])];
            const Cell& cc = cornerCells[static_cast<std::size_t>(corners[2])];
            const Span span = spans_[fi] = Span{std::min(std::min(ca.first, cb.first), cc.first), std::max(std::max(ca.first, cb.first), cc.first),
                                                std::min(std::min(ca.second, cb.second), cc.second),
                                                std::max(std::max(ca.second, cb.second), cc.second)};
            const float corner = lowest[fi];
            if (span.r0 == span.r1 && span.c0 == span.c1) {
                float& low = cellLow_[index(span.r0, span.c0)];
                low = std::min(low, corner);
                continue;
            }
            const Plane plane = Plane::of(mesh_, mesh_.faces[fi], box);
            // The part along x of each column, once for all the face's rows.
            const std::size_t width = static_cast<std::size_t>(span.c1 - span.c0) + 1;
            for (std::size_t k = 0; k < width; ++k) {
                const std::size_t c = static_cast<std::size_t>(span.c0) + k;
                columnPart[k] = plane.lowestInColumn(colLo_[c], colHi_[c]);
            }
            for (int r = span.r0; r <= span.r1; ++r) {
                float* low = cellLow_.data() + index(r, span.c0);
                const double base = plane.lowestInRow(rowLo_[static_cast<std::size_t>(r)], rowHi_[static_cast<std::size_t>(r)]);
                for (std::size_t k = 0; k < width; ++k) {
                    const double z = base + columnPart[k];
                    low[k] = std::min(low[k], std::max(corner, static_cast<float>(z)));
                }
            }
        }
    }
    // Lowers the bound of the cell over p to p's height (a point of the surface off its faces).
    void boundBelow(const Vec3& p) {
        if (cellLow_.empty()) return;
        float& low = cellLow_[index(row(p.y), col(p.x))];
        low = std::min(low, p.z);
    }
    // The surface lies no lower than this anywhere over the cells from first to last (endless
    // where no face lies over them).
    float lowestOver(std::pair<int, int> first, std::pair<int, int> last) const {
        float lowest = std::numeric_limits<float>::infinity();
        if (cellLow_.empty()) return lowest;
        for (int r = first.first; r <= last.first; ++r) {
            const float* low = cellLow_.data() + index(r, first.second);
            for (int c = first.second; c <= last.second; ++c, ++low) lowest = std::min(lowest, *low);
        }
        return lowest;
    }
    // Whether, over every cell a face of another surface reaches into, its highest there (top
    // at most) passes clear (clear(z, low)) of the lowest this surface comes over that cell.
    // (first and last: the cells of the face's box, as cellOf tells its corners'.)
    template <class Clear>
    bool clearOver(const BodyMesh& mesh, const MeshFace& f, float top, Cell first, Cell last, Clear&& clear) const {
        if (cellLow_.empty()) return true;
        std::array<float, 4> box;
        const Vec3& a = mesh.vertices[static_cast<std::size_t>(f.vertices[0])].position;
        const Vec3& b = mesh.vertices[static_cast<std::size_t>(f.vertices[1])].position;
        const Vec3& c = mesh.vertices[static_cast<std::size_t>(f.vertices[2])].position;
        box = {std::min(std::min(a.x, b.x), c.x), std::min(std::min(a.y, b.y), c.y), std::max(std::max(a.x, b.x), c.x),
               std::max(std::max(a.y, b.y), c.y)};
        const Plane plane = Plane::of(mesh, f, box);
        const int c0 = first.second, c1 = last.second;
        for (int r = first.first; r <= last.first; ++r) {
            const float* low = cellLow_.data() + index(r, c0);
            const double base = plane.highestInRow(rowLo_[static_cast<std::size_t>(r)], rowHi_[static_cast<std::size_t>(r)]);
            for (int c = c0; c <= c1; ++c, ++low) {
                const double high = plane.flat() ? top
                                                 : std::min(static_cast<double>(top), base + plane.highestInColumn(colLo_[static_cast<std::size_t>(c)],
                                                                                                                    colHi_[static_cast<std::size_t>(c)]));
                if (!clear(high + 1e-6, *low)) return false;
            }
        }
        return true;
    }
    // No cell marked, for markCells and listFaces.
    std::vector<char> noCells() const {
        return std::vector<char>(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_), 0);
    }
    // Marks the cells from first to last in marks.
    void markCells(std::vector<char>& marks, std::pair<int, int> first, std::pair<int, int> last) const {
        if (cellLow_.empty()) return;
        for (int r = first.first; r <= last.first; ++r)
            std::fill_n(marks.begin() + static_cast<std::ptrdiff_t>(index(r, first.second)), last.second - first.second + 1, 1);
    }
    bool allListed() const { return allListed_; }
    // Lists in their cells the faces over the cells marked in wanted (by cell, row by row), or
    // over every cell when wanted is null. A cell's list holds every face over it, in face
    // order, however many other cells are listed.
    void listFaces(const std::vector<char>* wanted) {
        const std::size_t count = mesh_.faces.size();
        if (count == 0) return;
        const std::size_t cells = static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_);
        allListed_ = wanted == nullptr;
        const char* want = wanted ? wanted->data() : nullptr;
        cellSlope_.assign(cells, 0.0f);
        // Each cell's count of faces, then the faces of every cell in one list, cell by cell
        // and in face order: one allocation for all, where a list per cell made thousands.
        // Each cell's count two slots on: after the sums, slot cell + 1 holds where the cell's
        // faces start, and the fill moves it on to where they end, the next cell's start.
        cellStart_.assign(cells + 2, 0);
        std::vector<char> taken(count, 0);
        // How many cells are wanted in the rows and columns before each, over the box of the
        // wanted cells (a face that meets none is passed over at once).
        Span region{rows_, -1, cols_, -1};
        std::unique_ptr<int[]> before;
        std::size_t stride = 0;
        if (want) {
            // Each row's first and last wanted cell, by a scan from either end.
            for (int r = 0; r < rows_; ++r) {
                const char* rowStart = want + index(r, 0);
                const char* first = static_cast<const char*>(std::memchr(rowStart, 1, static_cast<std::size_t>(cols_)));
                if (!first) continue;
                const char* last = rowStart + cols_ - 1;
                while (!*last) --last;
                const int c0 = static_cast<int>(first - rowStart), c1 = static_cast<int>(last - rowStart);
                region = {std::min(region.r0, r), std::max(region.r1, r), std::min(region.c0, c0), std::max(region.c1, c1)};
            }
            if (region.r1 < 0) return;
            stride = static_cast<std::size_t>(region.c1 - region.c0) + 2;
            // Only the first row and column are cleared: every other entry is summed before it is read.
            const std::size_t size = (static_cast<std::size_t>(region.r1 - region.r0) + 2) * stride;
            before.reset(new int[size]);
            std::fill_n(before.get(), stride, 0);
            for (std::size_t at = stride; at < size; at += stride) before[at] = 0;
            for (int r = region.r0; r <= region.r1; ++r)
                for (int c = region.c0; c <= region.c1; ++c) {
                    const std::size_t at = static_cast<std::size_t>(r - region.r0 + 1) * stride + static_cast<std::size_t>(c - region.c0) + 1;
                    before[at] = before[at - 1] + before[at - stride] - before[at - stride - 1] + (want[index(r, c)] ? 1 : 0);
                }
        }
        auto wantedIn = [&](const Span& span) {
            const int r0 = std::max(span.r0, region.r0), r1 = std::min(span.r1, region.r1);
            const int c0 = std::max(span.c0, region.c0), c1 = std::min(span.c1, region.c1);
            if (r0 > r1 || c0 > c1) return false;
            const std::size_t a0 = static_cast<std::size_t>(r0 - region.r0), a1 = static_cast<std::size_t>(r1 - region.r0) + 1;
            const std::size_t b0 = static_cast<std::size_t>(c0 - region.c0), b1 = static_cast<std::size_t>(c1 - region.c0) + 1;
            return before[a1 * stride + b1] - before[a0 * stride + b1] - before[a1 * stride + b0] + before[a0 * stride + b0] > 0;
        };
        // Only the listed faces' planes are read: no need to clear the others.
        if (facesSize_ != count) faces_.reset(new FacePlane[count]), facesSize_ = count;
        std::array<float, 4> box;
        for (std::size_t fi = 0; fi < count; ++fi) {
            const Span& span = spans_[fi];
            if (want && !wantedIn(span)) continue;
            float slope = -1.0f;  // worked out at the face's first wanted cell
            for (int r = span.r0; r <= span.r1; ++r)
                for (int c = span.c0; c <= span.c1; ++c) {
                    const std::size_t cell = index(r, c);
                    if (want && !want[cell]) continue;
                    if (slope < 0.0f) slope = slopeOf(mesh_.faces[fi]);
                    ++cellStart_[cell + 2];
                    cellSlope_[cell] = std::max(cellSlope_[cell], slope);
                }
            if (slope < 0.0f) continue;
            taken[fi] = 1;
            faces_[fi] = FacePlane::of(mesh_, mesh_.faces[fi], box);
        }
        for (std::size_t cell = 0; cell < cells; ++cell) cellStart_[cell + 2] += cellStart_[cell + 1];
        cellFaces_.resize(cellStart_[cells + 1]);
        std::uint32_t* fill = cellStart_.data() + 1;
        for (std::size_t fi = 0; fi < count; ++fi) {
            if (!taken[fi]) continue;
            const Span& span = spans_[fi];
            for (int r = span.r0; r <= span.r1; ++r)
                for (int c = span.c0; c <= span.c1; ++c) {
                    const std::size_t cell = index(r, c);
                    if (!want || want[cell]) cellFaces_[fill[cell]++] = static_cast<std::int32_t>(fi);
                }
        }
    }
    // A face's slope against the level (endless for an upright or zero-area face).
    float slopeOf(const MeshFace& f) const {
        const Vec3& a = mesh_.vertices[static_cast<std::size_t>(f.vertices[0])].position;
        const Vec3 n = Vec3::cross(mesh_.vertices[static_cast<std::size_t>(f.vertices[1])].position - a,
                                   mesh_.vertices[static_cast<std::size_t>(f.vertices[2])].position - a);
        return std::fabs(n.z) > 1e-12f ? std::hypot(n.x, n.y) / std::fabs(n.z) : std::numeric_limits<float>::infinity();
    }
    // The steepest slope of the faces over the box (x0, y0)-(x1, y1).
    float steepestOver(float x0, float y0, float x1, float y1) const {
        return steepestOver(cellOf(x0, y0), cellOf(x1, y1));
    }
    // The row and column of the cell over (x, y), for the steepest slope over a box of such
    // cells (a point's cell is found once for all the faces and edges it is a corner of).
    Cell cellOf(float x, float y) const { return cellLow_.empty() ? Cell{0, 0} : Cell{row(y), col(x)}; }
    // The steepest slope of the faces over the cells from first to last.
    float steepestOver(Cell first, Cell last) const {
        float steepest = 0.0f;
        if (cellSlope_.empty()) return steepest;
        const int r0 = first.first, r1 = last.first, c0 = first.second, c1 = last.second;
        for (int r = r0; r <= r1; ++r) {
            const float* slope = cellSlope_.data() + index(r, c0);
            for (int c = c0; c <= c1; ++c, ++slope) steepest = std::max(steepest, *slope);
        }
        return steepest;
    }
    // The z of the lowest face over (x, y), taking points on a face's edge (to a share of a
    // millionth of the face out) as over it.
    float at(float x, float y) const {
        float best = std::numeric_limits<float>::quiet_NaN();
        // No face reaches a point outside the box of them all (the grid's edge cells would
        // otherwise be searched for it).
        if (cellSlope_.empty() || x < x0_ - 1.0f || x > x1_ + 1.0f || y < y0_ - 1.0f || y > y1_ + 1.0f) return best;
        const std::size_t cell = index(row(y), col(x));
        for (std::size_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
            float z;
            if (faces_[static_cast<std::size_t>(cellFaces_[k])].heightAt(x, y, -1e-6, z) && (std::isnan(best) || z < best)) best = z;
        }
        return best;
    }
    // Calls visit(a, b) once for each edge of the faces whose boxes meet the box of p-q, its
    // ends a and b as the edge runs (every edge that p-q crosses seen from above among them).
    template <class Visit>
    void forEdgesNear(const Vec3& p, const Vec3& q, Visit&& visit) const {
        if (cellSlope_.empty()) return;
        if (edgeSeen_.size() != mesh_.edges.size()) edgeSeen_.assign(mesh_.edges.size(), 0);
        ++query_;
        const float x0 = std::min(p.x, q.x), y0 = std::min(p.y, q.y), x1 = std::max(p.x, q.x), y1 = std::max(p.y, q.y);
        for (int r = row(y0); r <= row(y1); ++r)
            for (int c = col(x0); c <= col(x1); ++c) {
                const std::size_t cell = index(r, c);
                for (std::size_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
                    const std::size_t fi = static_cast<std::size_t>(cellFaces_[k]);
                    const FacePlane& g = faces_[fi];
                    // A face whose box misses the box of p-q has no edge that p-q crosses.
                    if (g.x1 < x0 || g.x0 > x1 || g.y1 < y0 || g.y0 > y1) continue;
                    for (const std::int32_t ei : mesh_.faces[fi].edges) {
                        if (ei < 0 || edgeSeen_[static_cast<std::size_t>(ei)] == query_) continue;
                        edgeSeen_[static_cast<std::size_t>(ei)] = query_;
                        const MeshEdge& e = mesh_.edges[static_cast<std::size_t>(ei)];
                        visit(mesh_.vertices[static_cast<std::size_t>(e.start)].position,
                              mesh_.vertices[static_cast<std::size_t>(e.end)].position);
                    }
                }
            }
    }

private:
    int col(float x) const { return std::clamp(static_cast<int>((x - x0_) / cell_), 0, cols_ - 1); }
    int row(float y) const { return std::clamp(static_cast<int>((y - y0_) / cell_), 0, rows_ - 1); }
    // The rows and columns of the cells a face's box covers.
    struct Span {
        int r0, r1, c0, c1;
    };
    std::size_t index(int r, int c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c);
    }
    const BodyMesh& mesh_;
    float x0_ = 0.0f, y0_ = 0.0f, x1_ = 0.0f, y1_ = 0.0f, cell_ = 1.0f;
    int cols_ = 0, rows_ = 0;
    std::unique_ptr<Span[]> spans_;  // by face: the cells its box covers
    std::vector<double> rowLo_, rowHi_, colLo_, colHi_;  // the rows' spans in y, the columns' in x
    std::vector<float> cellLow_;    // by cell: the lowest the faces over it come over it
    bool allListed_ = false;
    std::unique_ptr<FacePlane[]> faces_;  // by face of the mesh, for the listed faces
    std::size_t facesSize_ = 0;
    std::vector<std::uint32_t> cellStart_;  // by cell: where its faces start in cellFaces_
    std::vector<std::int32_t> cellFaces_;
    std::vector<float> cellSlope_;  // by cell: the steepest slope of its faces
    mutable std::vector<std::uint32_t> edgeSeen_;  // by edge: the last query that visited it
    mutable std::uint32_t query_ = 0;
};

// Points binned on a square grid, for the points inside a box.
class PointGrid {
public:
    explicit PointGrid(const std::vector<Vec3>& points) : points_(points) {
        if (points_.empty()) return;
        float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
        for (const Vec3& p : points_)
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        x0_ = x0, y0_ = y0;
        // About one point a cell.
        const double area = std::max(1e-6, static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0));
        cell_ = static_cast<float>(std::max(1e-3, std::sqrt(area / static_cast<double>(points_.size()))));
        cols_ = std::max(1, static_cast<int>((x1 - x0) / cell_) + 1);
        rows_ = std::max(1, static_cast<int>((y1 - y0) / cell_) + 1);
        const std::size_t cells = static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_);
        // Each cell's count two slots on: after the sums, slot cell + 1 holds where the cell's
        // points start, and the fill moves it on to where they end, the next cell's start.
        cellStart_.assign(cells + 2, 0);
        // Each point's cell, found once for the count and the fill.
        std::unique_ptr<std::uint32_t[]> cellOf(new std::uint32_t[points_.size()]);
        for (std::size_t i = 0; i < points_.size(); ++i) {
            cellOf[i] = static_cast<std::uint32_t>(index(row(points_[i].y), col(points_[i].x)));
            ++cellStart_[cellOf[i] + 2];
        }
        for (std::size_t cell = 0; cell < cells; ++cell) cellStart_[cell + 2] += cellStart_[cell + 1];
        cellPoints_.resize(points_.size());
        std::uint32_t* fill = cellStart_.data() + 1;
        for (std::size_t i = 0; i < points_.size(); ++i) cellPoints_[fill[cellOf[i]]++] = static_cast<std::int32_t>(i);
    }
    // Calls visit(i) for every point i in the cells the box (x0, y0)-(x1, y1) covers.
    template <class Visit>
    void forPointsNear(float x0, float y0, float x1, float y1, Visit&& visit) const {
        if (cellPoints_.empty()) return;
        const int r0 = row(y0), r1 = row(y1), c0 = col(x0), c1 = col(x1);
        for (int r = r0; r <= r1; ++r)
            for (std::size_t k = cellStart_[index(r, c0)]; k < cellStart_[index(r, c1) + 1]; ++k)
                visit(static_cast<std::size_t>(cellPoints_[k]));
    }

private:
    int col(float x) const { return std::clamp(static_cast<int>((x - x0_) / cell_), 0, cols_ - 1); }
    int row(float y) const { return std::clamp(static_cast<int>((y - y0_) / cell_), 0, rows_ - 1); }
    std::size_t index(int r, int c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c);
    }
    const std::vector<Vec3>& points_;
    float x0_ = 0.0f, y0_ = 0.0f, cell_ = 1.0f;
    int cols_ = 0, rows_ = 0;
    std::vector<std::uint32_t> cellStart_;  // by cell, row by row: where its points start in cellPoints_
    std::vector<std::int32_t> cellPoints_;
};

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
class InnerRoofClearance {
public:
    InnerRoofClearance(const BodyMesh& outer, BodyMesh& inner, float gap, float floorZ)
        : inner_(inner), outerZ_(outer), gap_(gap), floorZ_(floorZ) {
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
        // A split face's parts and the edges of faces split that round wait for the next one:
        // under a long run of outer creases (the inner corners of a plain 'M' at a small
        // size) the inner roof takes up to ten rounds to come down.
        constexpr int kRounds = 16;
        for (int round = 0;; ++round) {
            measureNewVertices();
            screenFaces();
            findFaceSplits();
            findEdgeSplits();
            if (faceSplits_.empty() && edgeSplits_.empty()) break;
            if (round == kRounds) return false;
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
        for (std::size_t fi = 0; fi < count; ++fi) {
            const MeshFace& f = faces[fi];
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

// True when the inner roof is shown at least gap under the outer one (see InnerRoofClearance).
bool keepInnerRoofUnder(const BodyMesh& outer, BodyMesh& inner, float gap, float floorZ) {
    return InnerRoofClearance(outer, inner, gap, floorZ).keepUnder();
}

bool onPaths(const VertexKeyMap& set, const Vec3& p) { return set.findVertexKey(Vec3(p.x, p.y, 0.0f)).has_value(); }

// The sloped ring from outer (at zOuter) up to inner (at zInner), every point of both kept:
// its inner edge meets the inner roof vertex by vertex, and many of those vertices lie in
// straight runs that an ordinary union would drop.
bool stripKeepingPoints(const IntPaths& outer, const IntPaths& inner, float zInner, float zOuter, BodyMesh& mesh) {
    VertexKeyMap outerSet, innerSet;
    outlinePointSet(outer, outerSet);
    outlinePointSet(inner, innerSet);
    std::vector<Contour> contours = contoursFromPaths(uniteKeepingPoints(outer, inner));
    // A strip that pinched a piece off (fewer contours than outlines) would leave a hole.
    if (contours.size() < outer.size() + inner.size()) return false;
    if (!triangulateContours(contours, mesh, kCapSwitches) || mesh.faces.empty()) return false;
    mesh.markBoundaryEdges();
    for (MeshVertex& v : mesh.vertices) v.label = onPaths(outerSet, v.position) ? 1 : onPaths(innerSet, v.position) ? 2 : 0;
    flipFlatEdges(mesh);
    for (MeshVertex& v : mesh.vertices) v.position.z = onPaths(innerSet, v.position) ? zInner : zOuter;
    splitFlatFaces(mesh, -0.005f);
    mesh.boundsValid = false;
    return true;
}

// The outline the roof is shaped from: the letter's outline with the points that bend it
// least dropped (the ridge follows the strokes, not every point a curve was flattened
// into). The cleaning moves a side by up to several hundredths of a millimetre, so two
// pieces (or two stretches of one path) that come closer than that, as the strokes of a
// bold CJK letter often do, must keep their points there: were they to cross or touch,
// the cap would be triangulated over the crossing with an outline corner inside it, a
// vertex neither on the outline nor on a ridge. The level split cannot lift the faces
// around such a vertex, while the flank edges beside them get their level vertices, and
// the roof is left with a slit.
IntPaths roofOutline(const IntPaths& base) {
    IntPaths cleaned = base;
    cleanPathsApart(cleaned, 300.0f);
    return cleaned;
}

}  // namespace

// The largest circle inside a piece, to a few micrometres. Insets of the piece cannot find it
// as closely: what is left of a round stroke just before it is gone is a polygon a few
// micrometres across, which rounding to whole path units flattens away early, and earlier
// the more points the curve has; and the inset of a curve of hundreds of points costs the
// square of their number. Square cells over the piece are halved, the most promising first,
// as long as one could still hold a larger circle than the best found.
InscribedCircle largestInscribedCircle(const IntPaths& piece) {
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const IntPath& path : piece)
        for (const IntPoint& q : path) {
            x0 = std::min(x0, static_cast<double>(q.X)), x1 = std::max(x1, static_cast<double>(q.X));
            y0 = std::min(y0, static_cast<double>(q.Y)), y1 = std::max(y1, static_cast<double>(q.Y));
        }
    if (!(x1 > x0) || !(y1 > y0)) return {};
    auto depth = [&](double x, double y) { return signedDistanceToRegion(piece, x, y); };
    struct Cell {
        double x, y, half, depth;
        double reach() const { return depth + half * std::sqrt(2.0); }  // the deepest a point of it can lie
        bool operator<(const Cell& o) const { return reach() < o.reach(); }
    };
    auto cell = [&](double x, double y, double half) { return Cell{x, y, half, depth(x, y)}; };
    std::vector<Cell> storage;
    storage.reserve(4096);
    std::priority_queue<Cell> cells(std::less<Cell>(), std::move(storage));
    const double size = std::min(x1 - x0, y1 - y0);
    Cell best = cell(0.5 * (x0 + x1), 0.5 * (y0 + y1), 0.0);
    for (double x = x0; x < x1; x += size)
        for (double y = y0; y < y1; y += size) {
            const Cell c = cell(x + 0.5 * size, y + 0.5 * size, 0.5 * size);
            if (c.depth > best.depth) best = c;
            cells.push(c);
        }
    constexpr double kPrecision = 2.0;  // path units: the radius to two micrometres
    // The cell that could hold the largest circle comes first: once it cannot beat the
    // best found by the precision, no cell can.
    while (!cells.empty() && cells.top().reach() - best.depth > kPrecision) {
        const Cell c = cells.top();
        cells.pop();
        const double h = 0.5 * c.half;
        for (const double dx : {-h, h})
            for (const double dy : {-h, h}) {
                const Cell quarter = cell(c.x + dx, c.y + dy, h);
                if (quarter.depth > best.depth) best = quarter;
                if (quarter.reach() - best.depth > kPrecision) cells.push(quarter);
            }
    }
    return {best.x, best.y, std::max(best.depth, 0.0)};
}

namespace {

// The width of a piece's widest stroke: twice the radius of the largest circle inside it.
float pieceWidestStroke(const IntPaths& piece) {
    return 2.0f * pathUnitsToMm(std::llround(largestInscribedCircle(piece).radius));
}

// The piece of the letter's drawn outline that a piece of the roof's outline stands on: of
// those it overlaps, the one it overlaps most (the roof's cleaning moves sides, but never
// far enough to take a piece over another's place). Null when it overlaps none.
const IntPaths* drawnPieceUnder(const IntPaths& roofPiece, const std::vector<IntPaths>& drawnPieces) {
    const IntPaths* best = nullptr;
    double bestArea = 0.0;
    for (const IntPaths& drawn : drawnPieces) {
        double area = 0.0;
        for (const IntPath& p : intersectPaths(drawn, roofPiece)) area += pathArea(p);
        if (area > bestArea) {
            bestArea = area;
            best = &drawn;
        }
    }
    return best;
}

// How far before its end a band of the stepped bottom's lip may last change shape.
constexpr float kLipSettle = 0.04f;
// The cleaning of the lip's rings (mm), finer than the usual 0.05: the rings lie 0.05 mm
// apart, and at the usual distance the cleaning can take a ring's sharp tip outside the
// ring before it, which the strip between them does not survive.
constexpr float kLipClean = 0.02f;

// The widest span (path units) of the lip's offsets one strip of a band may cover: the two
// bands lie about 0.28 mm apart across the lip, and a strip's faces keep well within half
// of that from the band's true slope over this span.
constexpr long long kLipStrideUnits = 150;

// An offset of the wall's inner line for the stepped bottom's lip, without the specks a
// stroke leaves just before its offsets vanish (a few hundredths of a square millimetre,
// often three points in a line that the strips' unions drop): the lip closes over them one
// ring earlier instead.
IntPaths lipOffset(const IntPaths& line, float offsetMm) {
    constexpr double kSpeck = 0.02 * kSquarePathUnitsPerSquareMm;
    const auto withoutSpecks = [](IntPaths paths) {
        paths.erase(std::remove_if(paths.begin(), paths.end(),
                                   [](const IntPath& p) { return std::fabs(pathArea(p)) < kSpeck; }),
                    paths.end());
        return paths;
    };
    // Opened by a few micrometres: an offset can touch itself at one point (where a
    // stroke's two sides come within twice the offset of each other), which the float
    // contours then show as a crossing, split by the triangulation. The specks go before
    // the offset grows back too: the cleaning can turn a speck's few points over, and an
    // offset takes all its paths the other way round when its topmost one winds backwards,
    // which would leave only that speck of the whole offset (a light 'y' lost the piece
    // where its arms meet at one ring of the lip and had it again at the next).
    return withoutSpecks(offsetBy(withoutSpecks(offsetBy(line, offsetMm - 0.004f, kLipClean)), 0.004f, kLipClean));
}

// The last strip of a lip band runs from its last ring up to the band's end, where the
// lip's top ring starts. An edge of the strip between two points of the end that is no edge
// of the end itself (a chord across a notch of the end, or between two of its pieces) would
// lie at the end's level over ground the top ring covers too, and the two surfaces would
// touch along it. Such an edge is split, its midpoint half way down to the last ring: the
// strip then rises to the end only at the end's own points and edges.
void keepChordsOffEndLevel(BodyMesh& strip, float zPrev, float zEnd) {
    constexpr int kOnEnd = 2;  // the strip's label of the points of its inner outline
    strip.clearEdgeMarks();
    strip.boundaryMarked = false;
    strip.markBoundaryEdges();
    std::vector<std::int32_t> chords;
    std::vector<Vec3> points;
    for (std::size_t e = 0; e < strip.edges.size(); ++e) {
        MeshEdge& edge = strip.edges[e];
        if ((edge.flags & kMeshBoundaryBit) || edge.face0 < 0 || edge.face1 < 0) continue;
        const MeshVertex& a = strip.vertices.at(static_cast<std::size_t>(edge.start));
        const MeshVertex& b = strip.vertices.at(static_cast<std::size_t>(edge.end));
        if (a.label != kOnEnd || b.label != kOnEnd) continue;
        edge.flags |= kMeshMarkBit;
        chords.push_back(static_cast<std::int32_t>(e));
        Vec3 mid = (a.position + b.position) * 0.5f;
        mid.z = 0.5f * (zPrev + zEnd);
        points.push_back(mid);
    }
    if (chords.empty()) return;
    std::vector<std::int32_t> touched;
    strip.insertEdgePoints(touched, chords, std::move(points));
    strip.clearEdgeMarks();
    strip.boundsValid = false;
}

// How many outer paths and how many holes an outline has.
std::pair<int, int> outlineStructure(const IntPaths& paths) {
    int outer = 0, holes = 0;
    for (const IntPath& p : paths) (isHolePath(p) ? holes : outer) += 1;
    return {outer, holes};
}

// The hollow's walls along the loops of the bottom ring that lie on the wall's inner line
// Ni, from za up to zb. Walked round the hollow, the strips face into the material: the
// hollow's walls face into the hollow.
void raiseHollowWalls(std::vector<BodyMesh>& walls, BodyMesh& ring, const IntPaths& Ni, float za, float zb) {
    VertexKeyMap onInset;
    outlinePointSet(Ni, onInset);
    buildWallsOnSet(walls, ring, onInset, za, zb);
    for (BodyMesh& w : walls) w.flipFaceWinding();
}

}  // namespace

void capOutlinePaths(BodyMesh& cap, IntPaths& out) {
    cap.markBoundaryEdges();
    std::vector<std::vector<std::int32_t>> vertexLoops, edgeLoops;
    cap.traceBoundaryLoops(vertexLoops, edgeLoops);
    for (const auto& loop : vertexLoops) {
        if (loop.empty()) continue;
        IntPath path;
        path.reserve(loop.size());
        for (std::int32_t i : loop) {
            MeshVertex& v = cap.vertices.at(static_cast<std::size_t>(i));
            if ((v.flags & kMeshBoundaryBit) == 0) continue;
            // Rounded, not truncated: truncation would move the point a unit off the
            // position the walls keep.
            const IntPoint q(mmToPathUnitsRounded(v.position.x), mmToPathUnitsRounded(v.position.y));
            path.push_back(q);
            v.position.x = pathUnitsToMm(q.X);
            v.position.y = pathUnitsToMm(q.Y);
        }
        out.push_back(std::move(path));
    }
    cap.boundsValid = false;
    out = uniteKeepingPoints(out);
}

// Legend: P the roof's outline, W the wall's inner line (W2 the lip's start line); s the
// step height, z1 the floor's top where the walls start, z2 the top of the lip; d the lip's
// offset at z2, A and B its offsets at z1 and at s (tau mm further in per mm below z2); M
// the parts.
bool Model3DSteeple::buildSteppedBottom(const IntPaths& P, IntPaths& W, BodyMesh& out, const IntPaths* innerLine) {
    LetterLevels& levels = last_.levels;
    const float s = params.downStepHeight;
    const float z1 = s + 0.6f;
    const float z2 = z1 + 0.4f;
    const float pen = params.penWidth, wall = params.wallWidth;
    const bool ledge = 1.35f * pen > wall;
    // The inner roof's edge carries a point wherever a roof edge meets it, far more than an
    // offset line has, and the lip's offset sweep cannot start from it: a ledge a hair wide
    // takes the lip over to an ordinary offset of it.
    const bool hairLedge = innerLine != nullptr && !ledge;
    // Without a ledge the lip starts on the wall's inner line itself: the bands are offsets
    // of that line, so their start offset is zero there.
    const float d = ledge ? -(1.35f * pen - wall) : hairLedge ? -0.05f : 0.0f;
    // The lip leans 25 degrees (the angle in single precision, its tangent in double).
    const float tau = static_cast<float>(std::tan(static_cast<double>(25.0f * kDegToRad)));
    float A = d - (z2 - z1) * tau;
    float B = d - (z2 - s) * tau;
    levels.wallBase = z1;
    levels.floorTop = z1;
    levels.bottomStepLevels[0] = s;
    levels.bottomStepLevels[1] = z2;
    levels.bottomStepBuilt = true;

    // Without sliver paths: the floor ring keeps every path of W, the ledge and the lip's
    // rings (unions) leave slivers out, and a loop of one would have no wall to meet.
    W = innerLine ? *innerLine : withoutSlivers(offsetBy(P, -wall));
    // The roof's inner edge keeps all its points (the rings below it keep them too); an
    // offset line goes to rings of both sorts.
    if (!innerLine) dropCollinearPoints(W);
    BodyMesh M[6];
    if (!ringOnOutline(P, W, M[0])) return fail("bottom part", "the floor ring under the wall cannot be triangulated");
    setZ(M[0], 0.0f);

    std::vector<BodyMesh> innerWalls, outerWalls;
    VertexKeyMap onInner, onOuter;
    outlinePointSet(W, onInner);
    outlinePointSet(P, onOuter);
    buildWallsOnSet(innerWalls, M[0], onInner, 0.0f, s);
    buildWallsOnSet(outerWalls, M[0], onOuter, 0.0f, z1);

    IntPaths W2 = W;
    if (ledge || hairLedge) {
        W2 = lipOffset(W, d);
        // A ledge too thin to triangulate is left out; the bands still start on W2.
        if (innerLine ? ringOnOutline(W, W2, M[1]) : ringBetween(W, W2, M[1])) {
            M[2].assignBodyMesh(M[1]);
            setZ(M[1], s);
            setZ(M[2], z1);
        } else {
            M[1].clearBodyMesh();
        }
    }
    // Where a stroke is narrower than the lip reaches, the lip's two sides meet and its
    // bands close over the stroke on their own (sweepLipBand). A band must not change shape
    // in its last few hundredths of a millimetre, where its last strip would be too thin to
    // take the change: the band then reaches a little deeper.
    auto settledEnd = [&](float& reach) {
        IntPaths end = lipOffset(W, reach);
        for (int nudge = 0; nudge < 5 && outlineStructure(lipOffset(W, reach + kLipSettle)) != outlineStructure(end);
             ++nudge) {
            reach -= kLipSettle;
            end = lipOffset(W, reach);
        }
        return end;
    };
    const IntPaths W3 = settledEnd(B);
    const IntPaths W4 = settledEnd(A);
    // In a stroke narrower than the lip reaches, its top ring is gone: the lip's two bands
    // close over the stroke on their own.
    if (!W4.empty()) {
        if (!ringBetween(W4, W3, M[3])) return fail("bottom part", "the top of the step's lip cannot be triangulated");
        setZ(M[3], z2);
    }

    // Where the upper band was taken deeper to settle, its last stretch lies over offsets the
    // lower band passes not far under it. A strip of the lower band spanning several offsets
    // there closes a stroke narrower than it reaches with a sloped cap from its first ring
    // to its second: over a long stroke that cap rises through the upper band's end. From a
    // stride short of the upper band's end the lower band keeps every ring, so it closes a
    // stroke within one offset step of where the stroke ends.
    const float denseFrom = A + pathUnitsToMm(kLipStrideUnits);
    if (!sweepLipBand(W, W2, W4, d, A, z1, z2, M[5]) || !sweepLipBand(W, W2, W3, d, B, s, z2, M[4], denseFrom))
        return fail("bottom part", "a band of the step's lip cannot be swept");

    M[2].flipFaceWinding();
    M[3].flipFaceWinding();
    M[4].flipFaceWinding();
    out.clearBodyMesh();
    mergePartMeshes2(out, M, 6, innerWalls, outerWalls);
    out.flipFaceWinding();
    return true;
}

bool Model3DSteeple::sweepLipBand(const IntPaths& source, const IntPaths& start, const IntPaths& end, float startOffset,
                                  float endOffset, float zStart, float zEnd, BodyMesh& mesh, float denseFrom) const {
    mesh.clearBodyMesh();
    const long long span = static_cast<long long>(mmToPathUnits(startOffset - endOffset));
    const int n = static_cast<int>(std::llabs(span) / 50);
    IntPaths prev = start;
    float zPrev = zStart;
    std::vector<BodyMesh> slots(static_cast<std::size_t>(n) + 1);
    int count = 0;
    const float spanMm = std::fabs(endOffset - startOffset);
    int lastRing = 0;
    for (int i = 1; i < n && !prev.empty(); ++i) {
        // Rings within the last stretch before the end, and a little before it, are left to
        // the settled ring below: two rings a hundredth of a millimetre apart cross.
        if (spanMm > kLipSettle && spanMm * static_cast<float>(n - i) / static_cast<float>(n) < kLipSettle + kLipClean)
            break;
        const float offset = startOffset + static_cast<float>(i) * (endOffset - startOffset) / n;
        IntPaths ring = lipOffset(source, offset);
        // A ring like the one before is left out, but never over more than kLipStride: a
        // strip is a ruled surface between its two rings, and over a wider span its long
        // faces across a narrowing stroke (a serif's foot, the point of a V) stray from the
        // band's true slope by more than the lip is thick, through the lip's other band.
        if (offset > denseFrom && sameContourCounts(ring, prev) && (i - lastRing) * 50 < kLipStrideUnits) continue;
        lastRing = i;
        // Where a stroke is narrower than this offset its ring is gone, and the strip
        // closes over it, level at the height of the ring before.
        const float z = zStart + (zEnd - zStart) * static_cast<float>(i) / n;
        buildStripBetween(prev, ring, z, slots[static_cast<std::size_t>(count)], zPrev);
        if (!slots[static_cast<std::size_t>(count)].faces.empty()) {
            prev = std::move(ring);
            zPrev = z;
            ++count;
        }
    }
    if (!prev.empty() && outlineStructure(prev) != outlineStructure(end) && spanMm > kLipSettle) {
        // The band changes shape between its last ring and its end (a stroke narrower than
        // it reaches): a strip straight to the end would span the stroke at zEnd, where the
        // lip's top ring lies. The ring kLipSettle before the end, past the change (the
        // caller keeps changes out of that last stretch), takes the change lower down.
        const float at = 1.0f - kLipSettle / spanMm;
        IntPaths ring = lipOffset(source, startOffset + at * (endOffset - startOffset));
        const float z = zStart + (zEnd - zStart) * at;
        if (!buildStripBetween(prev, ring, z, slots[static_cast<std::size_t>(count)], zPrev)) return false;
        slots.emplace_back();
        ++count;
        prev = std::move(ring);
        zPrev = z;
    }
    if (!prev.empty()) {
        BodyMesh& last = slots[static_cast<std::size_t>(count)];
        if (!buildStripBetween(prev, end, zEnd, last, zPrev) || last.faces.empty()) return false;
        keepChordsOffEndLevel(last, zPrev, zEnd);
    }
    // Every strip, also a single face: the cap over a stroke's last sliver of ring is one.
    std::vector<BodyMesh*> strips;
    for (BodyMesh& slot : slots)
        if (!slot.faces.empty()) strips.push_back(&slot);
    mergeMeshes(mesh, strips);
    for (MeshFace& f : mesh.faces) std::swap(f.vertices[1], f.vertices[2]);
    return true;
}

float Model3DSteeple::applyHeightRule(float m, float& v, float& h, LetterLevels& levels) const {
    const float P = params.penWidth;
    const float b = params.kind == kProfileSteepleArc ? m * 1.4f : m + 0.1f;
    if (b > v) v = b;
    if (2.0f * P + v > h) h = 2.0f * P + v;
    const float wallTop = h - v;
    levels.totalHeight = wallTop;
    levels.topStart = wallTop;
    float f = 0.0f, e = 0.0f;
    if (params.downMode == kDownStep) {
        f = params.downStepHeight + 0.6f;
        e = f + 1.2f;
    }
    levels.wallBase = f;
    levels.floorTop = f;
    if (wallTop < e) {
        levels.totalHeight = e;
        levels.topStart = e;
    }
    return levels.totalHeight;
}

bool Model3DSteeple::liftTriSurface(BodyMesh& target, const BodyMesh& cap, float R, RoofSurface surface) {
    target.assignBodyMesh(cap);
    std::vector<float> levels;
    splitTriLevels(target, levels, R, surface);
    refineLevelLoops(target, levels, 20);
    weldCoincidentVertices(target);
    for (MeshVertex& v : target.vertices) v.position.z += last_.levels.totalHeight;
    target.boundsValid = false;
    return true;
}

bool Model3DSteeple::liftArcSurface(BodyMesh& target, const BodyMesh& cap, float R, int limit, RoofSurface surface) {
    target.assignBodyMesh(cap);
    for (MeshVertex& v : target.vertices) v.position.z = 0.0f;
    std::vector<float> levels;
    splitArcLevels(target, levels, R, surface);
    refineLevelLoops(target, levels, limit);
    weldCoincidentVertices(target);
    for (MeshVertex& v : target.vertices) v.position.z += last_.levels.totalHeight;
    target.boundsValid = false;
    return true;
}

bool Model3DSteeple::liftCap(bool arc, float T, float R, BodyMesh& cap, BodyMesh& outer, BodyMesh& inner,
                             const IntPaths& innerPaths) {
    const float M = meanRidgeFlankLength(cap);
    // Every outline corner starts straight and is lowered to what its edges measure.
    cap.markBoundaryEdges();
    for (MeshVertex& v : cap.vertices)
        if (v.flags & kMeshBoundaryBit) v.cornerAngle = 3.1415927f;
    computeBoundaryCornerAngles(cap);
    if (arc)
        liftArcSurface(outer, cap, R, 30);
    else
        liftTriSurface(outer, cap, R);
    if (innerPaths.empty()) return false;

    // Ridge ends come in from the stroke ends, so that every flank reaches the inner outline.
    pullRidgeEnds(cap);
    if (!cutCapAtInnerOutline(cap, innerPaths)) return false;
    cap.computeAverageEdgeLength();
    computeBoundaryCornerAngles(cap);
    // The inner ridge lies lower by the share of the flank the shell takes; the straight
    // roof's inner ridge 0.6 lower still, so that the shell is not thinner under the sharp
    // ridge than on the flanks.
    const float R2 = (1.0f - T / M) * R;
    if (arc)
        liftArcSurface(inner, cap, R2, 20, RoofSurface::Inner);
    else
        liftTriSurface(inner, cap, R2 - 0.6f, RoofSurface::Inner);
    inner.flipFaceWinding();
    clearWork();
    return true;
}

bool Model3DSteeple::liftArcCap(float T, float R, BodyMesh& cap, BodyMesh& outer, BodyMesh& inner,
                                const IntPaths& innerPaths) {
    return liftCap(true, T, R, cap, outer, inner, innerPaths);
}

bool Model3DSteeple::liftTriCap(float T, float R, BodyMesh& cap, BodyMesh& outer, BodyMesh& inner,
                                const IntPaths& innerPaths) {
    return liftCap(false, T, R, cap, outer, inner, innerPaths);
}

bool Model3DSteeple::wallsFitEveryPiece(const IntPaths& outline, const IntPaths& letter) {
    // Each piece of the letter needs a hollow inside its walls; the narrowest piece that
    // has none is the one named. The stepped bottom's lip stands on the hollow's outline,
    // which leaves out a three-point sliver (no ring or band can be made of one): under it a
    // piece whose hollow is only such a sliver has none.
    const float W = params.wallWidth;
    const bool lip = params.downMode == kDownStep;
    float widest = -1.0f;
    const std::vector<IntPaths> pieces = outlinePieces(outline);
    std::vector<IntPaths> drawnPieces;
    for (const IntPaths& piece : pieces) {
        const IntPaths hollow = offsetBy(piece, -W);
        if (!(lip ? withoutSlivers(hollow) : hollow).empty()) continue;
        // The width told is that of the piece as the letter draws it. The roof's outline
        // leaves out points of the letter's curves, a tenth of a millimetre and more off a
        // small round piece, by as much as how finely the curve was drawn lets it (and the
        // cleaned outline it is made from a hundredth or two): measured on it, one dot
        // would be named a different width for every number of points on its curve.
        if (drawnPieces.empty()) drawnPieces = outlinePieces(letter);
        const IntPaths* drawn = drawnPieceUnder(piece, drawnPieces);
        // Measured in full, past the need: a hollow a hair wide goes with the cleaning of the
        // wall's inner line, and such a stroke is then at the limit, not narrower than the need.
        const float w = pieceWidestStroke(drawn ? *drawn : piece);
        if (widest < 0.0f || w < widest) widest = w;
    }
    if (widest < 0.0f) return true;
    return refuseNarrowStrokes("walls", widest, 2.0f * W, "a hollow inside the walls", pieces.size() == 1);
}

bool Model3DSteeple::refuseNarrowStrokes(const char* step, float widthMm, float neededMm, const char* need,
                                         bool wholeLetter) {
    char cause[200];
    // The need is rounded up to the hundredth, the width to the nearest hundredth but never
    // across the need as shown: a stroke narrower than the need (the measure lies a hair
    // under the true width) is not named as wide as it, and one at the limit not as
    // narrower.
    const double shownNeed = std::ceil(static_cast<double>(neededMm) * 100.0 - 1e-3) / 100.0;
    double shownWidth = std::round(static_cast<double>(widthMm) * 100.0) / 100.0;
    if (!(widthMm < neededMm)) {
        // Not narrower than the need: what is left inside the stroke is too thin to keep.
        std::snprintf(cause, sizeof cause, "a stroke is %.2f mm wide, about the %.2f mm %s needs: too little is left "
                      "inside it", std::max(shownWidth, shownNeed), shownNeed, need);
        Refusal why = Refusal::of(RefusalKind::StrokesAtTheLimit, cause, neededMm);
        why.measuredMm = widthMm;
        return refuse(step, std::move(why));
    }
    if (!(shownWidth < shownNeed)) shownWidth = std::floor(static_cast<double>(widthMm) * 100.0) / 100.0;
    std::snprintf(cause, sizeof cause, "a stroke is only %.2f mm wide; %s needs at least %.2f mm", shownWidth, need,
                  shownNeed);
    // The width is that of the narrowest piece: the whole letter's only when it has one.
    Refusal why = Refusal::of(wholeLetter ? RefusalKind::StrokesTooNarrow : RefusalKind::SomeStrokesTooNarrow, cause,
                              neededMm);
    if (wholeLetter) why.measuredMm = widthMm;
    return refuse(step, std::move(why));
}

// The inner roof follows the outer one only where every flank from the outline to the
// ridge crosses the inner outline once: strokes at least twice the shell thickness wide,
// and no turn or junction where a flank crosses it twice. Otherwise (strokes between the
// walls' width and the shell's, F, j, y, z, 1 of a plain sans at sign sizes) the outer roof
// is closed by a flat ceiling a pen width under its foot, over the hollow's walls on the
// wall's inner line, and the roof above the ceiling is solid.
bool Model3DSteeple::buildUnderFlatCeiling(BodyMesh& m1, const IntPaths& letter, ModelItem& item) {
    LetterLevels& levels = last_.levels;
    LetterOutlines& outlines = last_.outlines;
    const float P = params.penWidth, W = params.wallWidth;
    const float wallTop = levels.topStart;
    const float ceiling = wallTop - P;

    IntPaths Pc;
    capOutlinePaths(m1, Pc);
    if (Pc.empty()) return fail("outline", "the roof's outline cannot be traced");
    if (!wallsFitEveryPiece(Pc, letter)) return false;
    // The walls rise at least 1.2 mm above a stepped bottom, more than any pen the panels
    // offer; a wider pen leaves the ceiling no room.
    if (!(ceiling > levels.floorTop))
        return fail("roof", "the pen is too wide for a ceiling between the stepped bottom and the roof");
    std::vector<BodyMesh> outerWalls, innerWalls;
    IntPaths Lp;
    buildLoopWalls(m1, outerWalls, levels.wallBase, wallTop, Lp);

    IntPaths Ni = offsetBy(Pc, -W);
    BodyMesh parts[3];  // outer roof, ceiling, bottom
    if (params.downMode == kDownStep && !buildSteppedBottom(Pc, Ni, parts[2])) return false;
    BodyMesh ring;
    if (!ringOnOutline(Pc, Ni, ring)) return fail("bottom part", "the bottom ring cannot be triangulated");
    setZ(ring, levels.wallBase);
    ring.flipFaceWinding();

    std::vector<Contour> inner = contoursFromPaths(Ni);
    if (!triangulateContours(inner, parts[1], kCapSwitches) || parts[1].faces.empty())
        return fail("roof", "the ceiling under the roof cannot be triangulated");
    setZ(parts[1], ceiling);
    parts[1].flipFaceWinding();
    raiseHollowWalls(innerWalls, ring, Ni, levels.floorTop, ceiling);
    if (params.downMode != kDownStep) parts[2] = std::move(ring);

    parts[0] = std::move(m1);
    mergePartMeshes2(item.mainMesh, parts, 3, innerWalls, outerWalls);
    if (item.mainMesh.faces.empty()) return fail("body", "the merged body has no faces");
    if (std::string why = closedMeshFault(item.mainMesh); !why.empty()) return fail("body", why);
    // One point inside each piece: every piece keeps a hollow inside its walls.
    if (params.downMode != kDownBoard) item.interiorPoints = pieceInteriorPoints(Ni);
    fillOutlineSets(outlines, item);
    finishBuild(levels, outlines, item);
    return true;
}

bool Model3DSteeple::build(const IntPaths& letter, ModelItem& item) {
    clearWork();
    if (!startLetter(letter)) return false;
    LetterLevels& levels = last_.levels;
    LetterOutlines& outlines = last_.outlines;

    const float P = params.penWidth, W = params.wallWidth;
    const IntPaths O = roofOutline(outlines.base);
    if (O.empty()) return fail("outline", "nothing is left of the outline after cleaning");

    const float K = P * 1.35f;
    const float J = static_cast<float>(static_cast<double>(P) * 0.3 + static_cast<double>(K));
    const float T = J > W ? J : W;
    const IntPaths I = offsetBy(O, -T);

    BodyMesh cap;
    if (!shapeRoofCap(O, cap)) {
        clearWork();
        return fail("roof cap", shapeFailure());
    }
    cap.computeAverageEdgeLength();
    const float M = meanRidgeFlankLength(cap);
    if (!std::isfinite(M)) {
        clearWork();
        return fail("roof", "the cap has no edge from the outline to a ridge");
    }
    float V = params.steepleValue, H = params.letterHeight;
    const float wallTop = applyHeightRule(M, V, H, levels);
    const float R = V;

    // The inner roof lies T under the outer one and is (1 - T / M) R high: with flanks no
    // longer than the shell is thick there is none, and the roof closes over a flat ceiling.
    const IntPaths noInnerRoof;
    const IntPaths& innerPaths = M > T ? I : noInnerRoof;
    BodyMesh m1, m2;
    const bool lifted = params.kind == kProfileSteepleArc ? liftArcCap(T, R, cap, m1, m2, innerPaths)
                                                          : liftTriCap(T, R, cap, m1, m2, innerPaths);
    clearWork();
    if (!lifted) return buildUnderFlatCeiling(m1, letter, item);
    // A tenth of a millimetre under the outer roof at least: enough that no face of one
    // touches the other, little enough that only the places where the inner roof strays are
    // touched (elsewhere it lies most of a millimetre and more under the outer one).
    if (!keepInnerRoofUnder(m1, m2, 0.1f, wallTop))
        return fail("inner roof", "the inner roof cannot be shown to stay under the outer one");

    // The outline paths everything below the roof is offset from; snapping the roof's
    // edge onto them lets the walls standing on it weld with the bottom's rings. The
    // inner roof's edge is snapped the same way for the rings and walls that meet it.
    IntPaths Pc, Oi;
    capOutlinePaths(m1, Pc);
    if (Pc.empty()) return fail("outline", "the roof's outline cannot be traced");
    // m1 stays as it is for the flat ceiling, should the shell under the inner roof not close.
    auto underFlatCeiling = [&]() {
        item.mainMesh.clearBodyMesh();
        return buildUnderFlatCeiling(m1, letter, item);
    };
    capOutlinePaths(m2, Oi);
    if (Oi.empty()) return underFlatCeiling();

    const float top = levels.topStart;
    BodyMesh parts[5];  // (outer roof, inner roof: m1, m2), bottom, chamfer ring, ledge
    std::vector<BodyMesh> outerWalls, innerWalls;
    if (top > levels.floorTop) {
        IntPaths Lp;
        buildLoopWalls(m1, outerWalls, levels.wallBase, wallTop, Lp);

        // A shell thicker than the wall closes under the roof with a chamfer (and a ledge
        // where it is thicker still) on the wall's inner line; otherwise the hollow's walls
        // rise straight to the inner roof and stand on its edge.
        const bool chamfer = J > W;
        IntPaths Ni = chamfer ? offsetBy(Pc, -W) : Oi;
        if (params.downMode == kDownStep) {
            if (!buildSteppedBottom(Pc, Ni, parts[2], chamfer ? nullptr : &Oi)) return underFlatCeiling();
        }
        // The flat bottom ring; under a stepped bottom only its inner loops are used, to
        // raise the hollow's walls on.
        BodyMesh ring;
        if (!ringOnOutline(Pc, Ni, ring)) return underFlatCeiling();
        setZ(ring, levels.wallBase);
        ring.flipFaceWinding();

        float innerTop = top;
        if (chamfer) {
            innerTop = top - P;
            IntPaths Q = Ni;
            if (K > W) {
                // The ledge is K - W wide, often a few hundredths of a millimetre: where the
                // inner roof's edge runs a little off its line (chords across the rounded
                // inside of a turn), the offset would cross the wall's inner line. It is
                // kept a hundredth inside that line.
                Q = intersectPaths(offsetBy(Oi, T - K), offsetBy(Ni, -0.01f));
                // A ledge too thin to triangulate is left out, as the stepped bottom's is;
                // the body's closure check then names the gap.
                if (ringOnOutline(Ni, Q, parts[4])) {
                    setZ(parts[4], innerTop);
                    parts[4].flipFaceWinding();
                } else {
                    parts[4].clearBodyMesh();
                }
            }
            if (!stripKeepingPoints(Q, Oi, top, innerTop, parts[3])) return underFlatCeiling();
            parts[3].flipFaceWinding();
        }
        raiseHollowWalls(innerWalls, ring, Ni, levels.floorTop, innerTop);
        if (params.downMode != kDownStep) parts[2] = std::move(ring);
    } else {
        // No room for walls: the roofs meet in a flat ring at their foot.
        if (!ringOnOutline(Pc, Oi, parts[2])) return underFlatCeiling();
        setZ(parts[2], top);
        parts[2].flipFaceWinding();
    }

    // Walls first, then the parts in order (as mergePartMeshes2 merges them); the roofs are
    // read where they are, not copied.
    std::vector<BodyMesh*> sources;
    for (std::vector<BodyMesh>* walls : {&innerWalls, &outerWalls})
        for (BodyMesh& w : *walls)
            if (w.faces.size() > 1) sources.push_back(&w);
    for (BodyMesh* part : {&m1, &m2, &parts[2], &parts[3], &parts[4]}) sources.push_back(part);
    mergeMeshes(item.mainMesh, sources);
    if (item.mainMesh.faces.empty() || !closedMeshFault(item.mainMesh).empty()) return underFlatCeiling();

    // The slicer finds each piece of the body from a point inside its roof's inner outline.
    if (params.downMode != kDownBoard) item.interiorPoints = pieceInteriorPoints(I);
    fillOutlineSets(outlines, item);
    finishBuild(levels, outlines, item);
    return true;
}

}  // namespace qv
