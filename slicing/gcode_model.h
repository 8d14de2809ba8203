#pragma once
// One sliced G-code prepared for the layer preview: every extruding move becomes a
// flat box as wide and as high as the extruded line, grouped into one mesh per layer.
//
// Each drawn segment is kept as the parameters of its box (start, direction in the XY
// plane, length, width, height: 36 bytes) rather than as a 4x4 matrix; transform()
// builds the matrix when needed. Travel, retraction and tool-change pairs are only
// counted. A large print has millions of segments, and the preview must stay well below
// the memory of the machines it runs on.
//
// prepare() runs on the slicing worker; the draw nodes are made on the UI thread
// afterwards (attachDrawNode), once the worker has handed the model over.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/aabb.h"
#include "platform/math/mat4.h"
#include "slicing/gcode_parser.h"
#include "slicing/print_estimate.h"

namespace qv {

class Node;

// Filament of 1.75 mm: pi x 0.875² mm² of filament per mm of E.
extern const double kFilamentCrossSection;

struct PreviewSegment {
    Vec3 start;                // P: the box's start, half a width before A, at mid height
    float dirX = 1.0f;         // the XY direction as cosine and sine of the angle about +Z
    float dirY = 0.0f;
    float length = 0.0f;       // |B - A| + w
    float width = 0.0f;        // w
    float height = 0.0f;       // top - bottom
    std::uint8_t extruderCode = kExtruder0Code;

    // translate(P.x, P.y, mid height) * rotateZ(angle) * scale(length, width, height): maps
    // the unit box (x 0..1, y and z -0.5..0.5) onto the segment's box.
    Mat4 transform() const;
};

struct PreviewSegmentGroup {
    float lineHeight = 0.0f;
    std::vector<PreviewSegment> segments;  // drawn model segments only
};

struct GcodePreviewMesh {
    bool allTravel = true;          // no segment of the layer (model or support) is drawn
    std::vector<PreviewSegmentGroup> groups;
    long long skippedSegments = 0;  // recorded model pairs that are not drawn

    std::size_t drawnSegments() const;
    long long recordedSegments() const { return static_cast<long long>(drawnSegments()) + skippedSegments; }
    // The union of the drawn boxes; empty when nothing is drawn.
    AABB bounds() const;
};

// The unit box: 8 corners and 8 triangles (sides -y and +y, top, bottom; the ends are open)
// with one outward normal each.
extern const Vec3 kUnitBoxCorners[8];
extern const int kUnitBoxTriangles[8][3];
extern const Vec3 kUnitBoxNormals[8];

// Appends the pair (a, b) of one path as a segment of line height h to mesh, following
// the skip rules; model pairs join group, support pairs only count for allTravel.
void addPreviewSegment(const GcodePoint& a, const GcodePoint& b, float h, GcodePreviewMesh& mesh,
                       PreviewSegmentGroup& group);
// Builds one layer's mesh from its paths.
void buildLayerGeometry(const GcodeLayer& layer, GcodePreviewMesh& mesh);
// Splits the one path of G-code without layer markers into layers wherever the height
// changes by 0.0001 mm or more. Exposed for the tests; prepare() uses it.
std::vector<GcodeLayer> splitPathByHeight(const GcodePath& path, float& base, std::size_t& tailStart);

class GcodeModel {
public:
    explicit GcodeModel(std::string path) : _path(std::move(path)) {}

    // Builds the layer meshes and the estimate. On an exception everything built so far is
    // released and the exception passes on.
    int prepare(const std::vector<GcodeLayer>& layers);

    // One preview draw node per kept layer, tagged with its index, added to parent. UI
    // thread only.
    void attachDrawNode(Node* parent) const;

    const std::string& path() const { return _path; }
    int layerCount() const { return static_cast<int>(_meshes.size()); }
    const PrintEstimate* estimate() const { return _estimate.get(); }
    const std::vector<std::unique_ptr<GcodePreviewMesh>>& meshes() const { return _meshes; }
    // The union of every drawn box.
    AABB bounds() const;

private:
    void buildMeshes(const std::vector<GcodeLayer>& layers);
    void trimTravelLayers();

    std::string _path;
    std::unique_ptr<PrintEstimate> _estimate;
    std::vector<std::unique_ptr<GcodePreviewMesh>> _meshes;
};

}  // namespace qv
