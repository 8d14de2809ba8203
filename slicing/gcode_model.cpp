/*
 * Turns parsed G-code layers into preview meshes in which each extruding pair of points becomes a
 * flat box, grouped by path into one mesh per layer. prepare() clears the model, then
 * buildMeshes() does one of two things: it splits a single path without layer markers by height
 * through splitPathByHeight(), or it builds every layer in parallel. After that,
 * trimTravelLayers() drops the meshes at either end that have nothing drawn, and the estimate is
 * made. addPreviewSegment() derives each box's width from the extruded volume and sets the mesh's
 * allTravel and skippedSegments. bounds() and attachDrawNode() read the finished meshes.
 */
#include "slicing/gcode_model.h"

#include <cmath>

#include "platform/parallel.h"
#include "platform/scene/node.h"
#include "slicing/gcode_draw_node.h"

namespace qv {

const double kFilamentCrossSection = 3.14159265358979323846 * 0.875 * 0.875;

// x runs from 0 to 1, so scaling by length starts the box at its start point, while y and z are
// centred on the line.
const Vec3 kUnitBoxCorners[8] = {
    {0.0f, -0.5f, -0.5f}, {1.0f, -0.5f, -0.5f}, {1.0f, -0.5f, 0.5f}, {0.0f, -0.5f, 0.5f},
    {0.0f, 0.5f, -0.5f},  {1.0f, 0.5f, -0.5f},  {1.0f, 0.5f, 0.5f},  {0.0f, 0.5f, 0.5f},
};
const int kUnitBoxTriangles[8][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6},
                                     {2, 6, 3}, {3, 6, 7}, {0, 5, 1}, {0, 4, 5}};
const Vec3 kUnitBoxNormals[8] = {{0, -1, 0}, {0, -1, 0}, {0, 1, 0},  {0, 1, 0},
                                 {0, 0, 1},  {0, 0, 1},  {0, 0, -1}, {0, 0, -1}};

namespace {

constexpr float kMinSegmentLength = 0.0001f;
constexpr float kMinWidth = 0.0001f;
constexpr float kMaxWidthPerLength = 10.0f;
constexpr float kThinLine = 0.001f;
constexpr float kLayerStep = 0.0001f;

}  // namespace

// Column 0 is the XY direction scaled by length, column 1 its left perpendicular scaled by width,
// Z is scaled by height, and entries 12 to 14 translate to start.
Mat4 PreviewSegment::transform() const {
    Mat4 m;
    m.m[0] = dirX * length;
    m.m[1] = dirY * length;
    m.m[2] = 0.0f;
    m.m[4] = -dirY * width;
    m.m[5] = dirX * width;
    m.m[6] = 0.0f;
    m.m[8] = 0.0f;
    m.m[9] = 0.0f;
    m.m[10] = height;
    m.m[12] = start.x;
    m.m[13] = start.y;
    m.m[14] = start.z;
    return m;
}

std::size_t GcodePreviewMesh::drawnSegments() const {
    std::size_t n = 0;
    for (const PreviewSegmentGroup& g : groups) n += g.segments.size();
    return n;
}

AABB GcodePreviewMesh::bounds() const {
    AABB box;
    for (const PreviewSegmentGroup& g : groups) {
        for (const PreviewSegment& s : g.segments) {
            const Mat4 m = s.transform();
            Vec3 corners[8];
            // All eight corners are transformed because a rotated box's extremes can lie at any
            // corner.
            for (int i = 0; i < 8; ++i) corners[i] = m.transformPoint(kUnitBoxCorners[i]);
            box.updateMinMax(corners, 8);
        }
    }
    return box;
}

void addPreviewSegment(const GcodePoint& a, const GcodePoint& b, float h, GcodePreviewMesh& mesh,
                       PreviewSegmentGroup& group) {
    // A pair that crosses between model and support is dropped without being counted.
    if (a.modelFlag != b.modelFlag) return;
    const Vec3 ab = b.position - a.position;
    const float d = std::sqrt(ab.x * ab.x + ab.y * ab.y + ab.z * ab.z);
    // Written negated so that a NaN length is rejected as well.
    if (!(d >= kMinSegmentLength)) return;
    // A tool change or a retraction (E falling) is never drawn; an unchanged E gives width 0 and
    // is rejected below as travel.
    bool skip = a.extruderCode != b.extruderCode || a.extrusion > b.extrusion;
    float w = 0.0f;
    if (!skip) {
        const double v = (b.extrusion - a.extrusion) * kFilamentCrossSection;
        // The volume v is spread over the length and the layer height: with ΔE 0.05, v ≈ 0.120
        // mm³, and over d 1 and h 0.2 this gives w ≈ 0.60. Below kThinLine the height is taken as
        // w/1.5, so that w·(w/1.5)·d = v.
        const double width = h < kThinLine ? 1.5 * std::sqrt(v / (static_cast<double>(d) * 1.5))
                                           : v / (static_cast<double>(d) * h);
        w = static_cast<float>(width);
        // Also rejects NaN widths and blobs wider than ten times their length.
        skip = !(w >= kMinWidth) || w / d > kMaxWidthPerLength;
    }
    // Any drawable pair, support included, marks the layer as not travel only, before support
    // pairs leave at the next check.
    if (!skip) mesh.allTravel = false;
    if (b.modelFlag != 1) return;
    if (skip) {
        ++mesh.skippedSegments;
        return;
    }
    const Vec3 u = ab / d;
    // The start moves back half a width and the length grows by w, so the box reaches w/2 past
    // each end.
    const Vec3 p = a.position - u * (w / 2.0f);
    const float top = p.z;
    float bottom = top - h;
    // A layer straddling the bed is cut at z 0: with top 0.15 and h 0.2, bottom becomes 0 and
    // height 0.15.
    if (bottom < 0.0f && top > 0.0f) bottom = 0.0f;
    PreviewSegment s;
    const float xy = std::sqrt(u.x * u.x + u.y * u.y);
    // A purely vertical move keeps the default direction (1, 0).
    if (xy > 0.0f) {
        s.dirX = u.x / xy;
        s.dirY = u.y / xy;
    }
    // Mid height, because the unit box's z runs from -0.5 to 0.5.
    s.start = Vec3(p.x, p.y, (top + bottom) / 2.0f);
    s.length = d + w;
    s.width = w;
    s.height = std::fabs(top - bottom);
    s.extruderCode = b.extruderCode;
    group.segments.push_back(s);
}

void buildLayerGeometry(const GcodeLayer& layer, GcodePreviewMesh& mesh) {
    mesh.groups.reserve(layer.size());
    for (const GcodePath& path : layer) {
        PreviewSegmentGroup group;
        group.lineHeight = path.lineHeight;
        group.segments.reserve(path.points.size());
        // A path with fewer than two points still adds an empty group.
        for (std::size_t i = 1; i < path.points.size(); ++i)
            addPreviewSegment(path.points[i - 1], path.points[i], path.lineHeight, mesh, group);
        // Skipped pairs leave reserved room that is given back here.
        group.segments.shrink_to_fit();
        mesh.groups.push_back(std::move(group));
    }
}

std::vector<GcodeLayer> splitPathByHeight(const GcodePath& path, float& base, std::size_t& tailStart) {
    const GcodePointList& p = path.points;
    const std::size_t m = p.size();
    std::vector<GcodeLayer> out;
    std::size_t s = 0;
    while (s < m && p[s].extrusion == 0.0) ++s;
    // Starts one point before the first extrusion, so that the first extruding pair is whole.
    if (s > 0) --s;
    std::size_t r = s;
    base = 0.0f;
    bool pending = false;
    auto slice = [&p](std::size_t from, std::size_t to) {
        return GcodePointList(p.begin() + static_cast<std::ptrdiff_t>(from),
                              p.begin() + static_cast<std::ptrdiff_t>(to), p.get_allocator());
    };
    for (std::size_t i = s + 1; i < m; ++i) {
        // A run continues while z stays within kLayerStep of the run's first point.
        if (std::fabs(p[i].position.z - p[r].position.z) < kLayerStep) continue;
        // pending means the run lies below base, as after a hop; it joins the last layer instead
        // of opening a new one.
        if (pending && !out.empty() && !out.back().empty()) {
            // Back down after a hop: the run belongs to the layer below.
            GcodeLayer& last = out.back();
            const float h = (p[r].position.z - base) + last.back().lineHeight;
            last.push_back(GcodePath{h, slice(r, i)});
            base = p[r].position.z;
            pending = false;
        } else {
            // A negative step becomes 0.2; a run with a step of exactly 0 or above 1 is not kept.
            float t = p[r].position.z - base;
            if (t < 0.0f) t = 0.2f;
            if (t > 0.0f && t <= 1.0f) {
                out.push_back(GcodeLayer{GcodePath{t, slice(r, i)}});
                base = p[r].position.z;
            }
        }
        pending = base > p[i].position.z;
        r = i;
    }
    // The first layer often carries the start code at another height (a purge line): the
    // second layer then joins the first. Heights are differences of float positions, so
    // equal steps differ by rounding; only a real difference counts.
    if (out.size() > 3 && std::fabs(out[1].back().lineHeight - out[2].back().lineHeight) >= kLayerStep) {
        const float firstHeight = out[0].front().lineHeight;
        for (GcodePath& moved : out[1]) {
            // With a first height of 0.3 and a second of 0.2, the moved paths get 0.5.
            moved.lineHeight += firstHeight;
            out[0].push_back(std::move(moved));
        }
        out.erase(out.begin() + 1);
    }
    // The last run is never closed by the loop; the caller builds it from tailStart.
    tailStart = r;
    return out;
}

void GcodeModel::buildMeshes(const std::vector<GcodeLayer>& layers) {
    if (layers.empty()) return;
    // A single layer holding one path means the file had no layer markers.
    if (layers.size() == 1 && layers[0].size() == 1) {
        const GcodePath& path = layers[0][0];
        float base = 0.0f;
        std::size_t r = 0;
        const std::vector<GcodeLayer> split = splitPathByHeight(path, base, r);
        for (const GcodeLayer& layer : split) {
            if (layer.empty()) continue;
            auto mesh = std::make_unique<GcodePreviewMesh>();
            buildLayerGeometry(layer, *mesh);
            _meshes.push_back(std::move(mesh));
        }
        const GcodePointList& p = path.points;
        // The tail needs at least two points from r on to form a pair.
        if (p.size() >= r + 2) {
            auto mesh = std::make_unique<GcodePreviewMesh>();
            PreviewSegmentGroup group;
            group.lineHeight = p.back().position.z - base;
            for (std::size_t i = r + 1; i < p.size(); ++i)
                addPreviewSegment(p[i - 1], p[i], p[i].position.z - base, *mesh, group);
            group.segments.shrink_to_fit();
            mesh->groups.push_back(std::move(group));
            _meshes.push_back(std::move(mesh));
        }
    } else {
        // Every layer on its own, side by side on the machine's processors.
        std::vector<std::unique_ptr<GcodePreviewMesh>> built(layers.size());
        // Each index writes only its own slot, so no lock is needed; empty layers stay null and
        // are skipped below.
        forEachIndex(layers.size(), [&](std::size_t i) {
            if (layers[i].empty()) return;
            built[i] = std::make_unique<GcodePreviewMesh>();
            buildLayerGeometry(layers[i], *built[i]);
        });
        _meshes.reserve(layers.size());
        for (auto& mesh : built)
            if (mesh) _meshes.push_back(std::move(mesh));
    }
    trimTravelLayers();
}

void GcodeModel::trimTravelLayers() {
    std::size_t front = 0;
    while (front < _meshes.size() && _meshes[front]->allTravel) ++front;
    _meshes.erase(_meshes.begin(), _meshes.begin() + static_cast<std::ptrdiff_t>(front));
    while (!_meshes.empty() && _meshes.back()->allTravel) _meshes.pop_back();
}

int GcodeModel::prepare(const std::vector<GcodeLayer>& layers) {
    _meshes.clear();
    _estimate.reset();
    try {
        buildMeshes(layers);
        // The estimate uses the layers as given, not the split ones.
        _estimate = std::make_unique<PrintEstimate>(estimatePrintTime(layers));
    } catch (...) {
        _meshes.clear();
        _estimate.reset();
        throw;
    }
    // Failure is reported only by exception.
    return 0;
}

AABB GcodeModel::bounds() const {
    AABB box;
    for (const auto& mesh : _meshes) {
        const AABB b = mesh->bounds();
        // Empty boxes are skipped so that they do not widen the union.
        if (!b.isEmpty()) box.merge(b);
    }
    return box;
}

void GcodeModel::attachDrawNode(Node* parent) const {
    if (!parent) return;
    for (std::size_t i = 0; i < _meshes.size(); ++i) {
        graph::GcodeDrawNode* node = graph::GcodeDrawNode::create(*_meshes[i]);
        if (!node) continue;
        // The tag is the index after trimming; a layer whose node is not created leaves a gap.
        parent->addChild(node, 0, static_cast<int>(i));
    }
}

}  // namespace qv
