#pragma once
// Height grids over a height-field surface seen from above: the height of its face over a
// point, the lowest it comes and its steepest slope over a box of cells, the edges near a
// segment; and points binned on a square grid for the points inside a box. The inner-roof
// check of the steeple roof asks them about the outer roof, millions of times a letter.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "geometry/body_mesh.h"
#include "geometry/debug_assert.h"

namespace qv {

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

// The height of a height-field surface at (x, y): the z of the face over that point, or
// NaN where no face lies over it. Faces are found through a grid of their boxes.
//
// The grid is laid out and each cell's lowest height found at once; the faces are listed in
// their cells only when listFaces asks for them, and only over the cells it names: most of a
// roof needs no height looked up. Heights, slopes and edges are asked only over listed cells.
class SurfaceHeights {
    // A grid cell's span is taken this much wider on each side than its edges, for where a
    // point's cell is told in float.
    static constexpr double kWide = 1e-3;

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

public:
    using Cell = std::pair<int, int>;  // a row and a column

    explicit SurfaceHeights(const BodyMesh& surface);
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
    void listFaces(const std::vector<char>* wanted);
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
            QV_ASSERT(listedOver(r, c0, c1));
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
        QV_ASSERT(listedOver(row(y), col(x), col(x)));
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
                QV_ASSERT(listedOver(r, c, c));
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
        QV_ASSERT(r >= 0 && r < rows_ && c >= 0 && c < cols_);
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c);
    }
    // Whether the faces over the cells of row r from column c0 to c1 are listed (kept in
    // the build that checks the invariants only; elsewhere not asked).
    bool listedOver(int r, int c0, int c1) const {
        if (allListed_) return true;
        for (int c = c0; c <= c1; ++c)
            if (!listed_[index(r, c)]) return false;
        return true;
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
    std::vector<char> listed_;  // by cell: its faces are listed (only in the build that checks)
    mutable std::vector<std::uint32_t> edgeSeen_;  // by edge: the last query that visited it
    mutable std::uint32_t query_ = 0;
};

// Points binned on a square grid, for the points inside a box.
class PointGrid {
public:
    explicit PointGrid(const std::vector<Vec3>& points);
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

}  // namespace qv
