#include "geometry/surface_heights.h"

namespace qv {

SurfaceHeights::SurfaceHeights(const BodyMesh& surface) : mesh_(surface) {
    const std::size_t count = mesh_.faces.size();
    if (count == 0) return;
    // Each face's box and its lowest corner, once (every entry is written before it is read).
    std::unique_ptr<std::array<float, 4>[]> boxes(new std::array<float, 4>[count]);
    std::unique_ptr<float[]> lowest(new float[count]);
    float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (std::size_t fi = 0; fi < count; ++fi) {
        const MeshFace& f = mesh_.faces[fi];
        for (const std::int32_t corner : f.vertices)
            QV_ASSERT(corner >= 0 && static_cast<std::size_t>(corner) < mesh_.vertices.size());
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

void SurfaceHeights::listFaces(const std::vector<char>* wanted) {
    const std::size_t count = mesh_.faces.size();
    if (count == 0) return;
    const std::size_t cells = static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_);
    allListed_ = wanted == nullptr;
    const char* want = wanted ? wanted->data() : nullptr;
    if constexpr (kAssertions) {
        if (want) listed_.assign(wanted->begin(), wanted->end());
    }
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
    // The starts in 32 bits did not wrap.
    QV_ASSERT(std::is_sorted(cellStart_.begin(), cellStart_.end()));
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
    // Every entry of the list, which is not cleared first, is written.
    QV_ASSERT(cellStart_[cells] == cellFaces_.size());
}

PointGrid::PointGrid(const std::vector<Vec3>& points) : points_(points) {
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
    QV_ASSERT(std::is_sorted(cellStart_.begin(), cellStart_.end()) && cellStart_[cells] == points_.size());
}

}  // namespace qv
