#pragma once
// The brim drawn into the first layer of a layer-loop file: one loop 2 mm outside each
// outline loop, tied to the body by small V-shaped connections every 20 mm along the
// outline and at sharp convex corners, where the loop dips in to a point 0.2 mm outside the
// outline and out again.

#include <vector>

#include "geometry/contour.h"
#include "platform/math/vec.h"

namespace qv {

struct BodyMesh;
struct LayerRecord;
struct PrintParams;

class LayerPathBuilder {
public:
    struct Marker {
        Vec2 point;       // the corner or edge point it belongs to
        Vec2 direction;   // unit, away from the body
        Vec2 apex;
        Vec2 leftEnd;
        Vec2 middleEnd;
        Vec2 rightEnd;
        int hits = 0;
        bool onEdge = false;
    };

    // paths: the first layer's outline loops (path units); not owned.
    explicit LayerPathBuilder(const IntPaths& paths);

    // The brim loops (path units).
    void buildLayerPaths(IntPaths& out);

    const std::vector<std::vector<Marker>>& markers() const { return markers_; }

    static constexpr float kSpacing = 20.0f;
    static constexpr float kWidth = 2.0f;
    static constexpr float kFanAngle = 3.14159265358979323846f / 6.0f;

private:
    struct PathItem {
        int marker = -1;  // running number over all contours; -1 for a plain vertex
        int second = -1;
        Vec2 point;
        Vec2 apex;
    };

    void processCorners(std::size_t contour);
    // True when the segment from a to b crosses an outline loop (runs through the body).
    bool crossesOutline(const Vec2& a, const Vec2& b) const;
    Marker makeMarker(std::size_t contour, const Vec2& point, const Vec2& direction, bool onEdge,
                      float cornerAngle) const;

    const IntPaths& paths_;
    std::vector<Contour> contours_;
    std::vector<int> orientation_;  // +1 outer, -1 hole
    IntPaths offsetPaths_;
    std::vector<std::vector<Marker>> markers_;
};

// Adds the brim loops of every outline record of the first layer (as copies keeping their
// kind) when the job feeds layer loops and the brim is on. letter: the body's letter
// outline (its counters as holes), which fills a record's hollow first (see brimOutline).
void buildLayerPathItems(LayerRecord& firstLayer, const PrintParams& params, const IntPaths& letter = {});

// The paths turned so that each runs as its nesting says: outlines counter-clockwise,
// holes in them clockwise (the brim's ties point away from the body by that turn, and not
// every builder hands its loops over turned alike).
IntPaths nestedOrientation(IntPaths paths);

// The outline a brim runs around for a record of the first layer: its region with the
// hollow filled, that is the region and whatever its outer loops enclose within the letter
// (so a ring's hollow is filled while the letter's counters stay holes). Without a letter
// outline, the record's paths as they are.
IntPaths brimOutline(const IntPaths& record, const IntPaths& letter);

// The outline a brim runs around for a body that has no height bands (steeple and slope
// bodies reach the slicer as meshes): the shadow of its faces seen from above. A body
// closed by its roof covers its hollow that way, so the hollow is inside the outline and
// gets no brim, while a letter's counter, which nothing covers, stays a hole and gets its
// brim.
IntPaths meshFootprint(const BodyMesh& mesh);

// The outline a brim runs around for a body without height bands that stands as built: its
// footprint (meshFootprint) with the hollow filled from the letter outline it was built on,
// so that only the letter's own counters stay holes. A roof covers its hollow anyway, but a
// body open at the top (a slope without a board) shows its hollow from above. The letter
// outline is the body's leading section, which moves and turns with the body on the plate;
// a body stored without one falls back to its recorded bottom outline, used only where it
// still lies under the body (the plate moves bodies without their outline records). When
// neither lies under the body, the footprint as it is.
IntPaths standingBodyBrimOutline(const BodyMesh& mesh, const IntPaths& leading, const std::vector<Contour>& bottomOutline);

}  // namespace qv
