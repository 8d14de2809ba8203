/*
 * Moves and turns a model item as one piece: both meshes, the interior points, the height bands
 * and, on request, the point lists, the curve and the four outline sets. Translation shifts
 * everything by the same offset, but the integer band paths take only whole path units and carry
 * the fraction in the item's two carry fields between calls. The rotation-style transforms use
 * only the matrix's linear part on 2-D data, applied about a given centre. The on-base variant
 * also drops the result so the old box's lowest corner lands at height 0. A last helper compares
 * the ten layer bands of two items.
 */
#include "builders/model_item.h"

#include <cmath>
#include <type_traits>

#include "geometry/units.h"

namespace qv {
namespace {

void movePaths(IntPaths& paths, std::int64_t dx, std::int64_t dy) {
    for (IntPath& path : paths)
        for (IntPoint& p : path) {
            p.X += dx;
            p.Y += dy;
        }
}

// Whole path units to move by, with the fraction left over kept for the next move.
std::int64_t takeWholeUnits(double& carry, float offsetMm) {
    // The carry adds the remainder of earlier moves: if the offset scales to 2.4 units and carry
    // is 0.3, wanted is 2.7, nearbyint gives 3 and carry becomes -0.3, so the carry stays within
    // half a unit.
    const double wanted = static_cast<double>(offsetMm) * static_cast<double>(kPathUnitsPerMm) + carry;
    // A non-finite or huge value moves nothing and leaves the carry as it was; the bound keeps the
    // later cast to int64 in range.
    if (!std::isfinite(wanted) || std::fabs(wanted) > 1.0e15) return 0;
    const double whole = std::nearbyint(wanted);
    carry = wanted - whole;
    return static_cast<std::int64_t>(whole);
}

Vec2 turnAbout(const Mat4& m, float x, float y, float cx, float cy) {
    // transformVector with z 0 applies only m's linear part, so m's translation is ignored; the z
    // of the result is dropped.
    const Vec3 v = m.transformVector(Vec3(x - cx, y - cy, 0.0f));
    return {v.x + cx, v.y + cy};
}

void moveBounds(BodyMesh& mesh, const Vec3& offset) {
    mesh.bounds._min += offset;
    mesh.bounds._max += offset;
}

// The item's four outlines turned by m about (cx, cy).
void transformOutlinesAbout(ModelItem& item, const Mat4& m, float cx, float cy) {
    transformContoursAbout(item.bottomOutline, m, cx, cy);
    transformContoursAbout(item.topOutline, m, cx, cy);
    transformContoursAbout(item.bottomInnerOutline, m, cx, cy);
    transformContoursAbout(item.topInnerOutline, m, cx, cy);
}

}  // namespace

void translateContours(std::vector<Contour>& contours, float dx, float dy) {
    for (Contour& c : contours)
        for (Vec2& p : c) {
            p.x += dx;
            p.y += dy;
        }
}

void transformContoursAbout(std::vector<Contour>& contours, const Mat4& m, float cx, float cy) {
    for (Contour& c : contours)
        for (Vec2& p : c) p = turnAbout(m, p.x, p.y, cx, cy);
}

void transformPointsAbout(std::vector<Vec2>& points, const Mat4& m, float cx, float cy) {
    for (Vec2& p : points) p = turnAbout(m, p.x, p.y, cx, cy);
}

void ModelItem::translateModelItem(const Vec3& offset, bool alsoOutlines) {
    for (MeshVertex& v : mainMesh.vertices) v.position += offset;
    for (MeshVertex& v : supportMesh.vertices) v.position += offset;
    for (Vec2& p : interiorPoints) {
        p.x += offset.x;
        p.y += offset.y;
    }
    // The band paths move by whole path units with the remainder carried: a plain
    // truncation of every move would leave them behind the mesh after many small drags.
    const std::int64_t dx = takeWholeUnits(bandShiftCarryX, offset.x);
    const std::int64_t dy = takeWholeUnits(bandShiftCarryY, offset.y);
    // Band heights are floats and take offset.z exactly; only their paths go through the carried
    // whole units.
    for (BodySection& band : sections.bands) {
        movePaths(band.paths, dx, dy);
        band.z0 += offset.z;
        band.z1 += offset.z;
    }
    // The leading band's paths share the same dx and dy as the bands, so both stay aligned.
    movePaths(sections.leading.paths, dx, dy);
    if (alsoOutlines) {
        for (Vec3& p : pointsA) p += offset;
        for (Vec3& p : pointsB) p += offset;
        for (Vec3& p : curve.points) p += offset;
        translateContours(bottomOutline, offset.x, offset.y);
        translateContours(topOutline, offset.x, offset.y);
        translateContours(bottomInnerOutline, offset.x, offset.y);
        translateContours(topInnerOutline, offset.x, offset.y);
    }
    // A pure translation keeps the box exact, so it is shifted in place rather than marked for
    // recomputation.
    moveBounds(mainMesh, offset);
    moveBounds(supportMesh, offset);
    mainMesh.meanEdgeLengthValid = false;
}

void ModelItem::transformModelItemAbout(const Mat4& m, const Vec3& centre, bool alsoOutlines) {
    mainMesh.transformMeshAbout(m, centre);
    supportMesh.transformMeshAbout(m, centre);
    if (alsoOutlines) transformOutlinesAbout(*this, m, centre.x, centre.y);
    transformPointsAbout(interiorPoints, m, centre.x, centre.y);
    sections.transformSectionsAbout(centre, m);
    tiltAxis = m.transformVector(tiltAxis);
    // Renormalising keeps the axis unit length when m scales.
    tiltAxis.normalize();
}

void ModelItem::transformModelItemAtCenter(const Mat4& m) {
    const Vec3 centre = mainMesh.getMeshCenter();
    transformModelItemAbout(m, centre, false);
    // The mesh moved, so the next getMeshBounds must rebuild the box.
    mainMesh.boundsValid = false;
}

void ModelItem::transformModelItemOnBase(const Mat4& m, bool alsoOutlines) {
    const AABB box = mainMesh.getMeshBounds();
    const Vec3 c = box.getCenter();
    // c.z is not added back; subtracting drop instead puts the old min corner's image at z 0. With
    // identity m and a box from z 0 to 10, drop is -5 and a vertex at z 10 maps to (10 - 5) + 5 =
    // 10.
    const float drop = m.transformVector(box._min - c).z;
    auto place = [&](BodyMesh& mesh) {
        for (MeshVertex& v : mesh.vertices) {
            Vec3 q = m.transformVector(v.position - c);
            q.x += c.x;
            q.y += c.y;
            q.z -= drop;
            v.position = q;
        }
    };
    place(mainMesh);
    place(supportMesh);
    if (alsoOutlines) transformOutlinesAbout(*this, m, c.x, c.y);
    transformPointsAbout(interiorPoints, m, c.x, c.y);
    sections.transformSectionsAbout(c, m);
    for (BodySection& band : sections.bands) {
        // Heights go through transformPoint, which includes m's translation, and are neither taken
        // about c nor lowered by drop.
        band.z0 = m.transformPoint(Vec3(0.0f, 0.0f, band.z0)).z;
        band.z1 = m.transformPoint(Vec3(0.0f, 0.0f, band.z1)).z;
    }
    mainMesh.meanEdgeLengthValid = false;
    mainMesh.faceAreasValid = false;
    mainMesh.boundsValid = false;
}

bool ModelItem::sameLayerSettings(const ModelItem& other) const {
    for (int i = 0; i < kLayerBandCount; ++i) {
        if (!(layerBands.colors[i] == other.layerBands.colors[i])) return false;
        if (!(layerBands.tops[i] == other.layerBands.tops[i])) return false;
        if (layerBands.extruders[i] != other.layerBands.extruders[i]) return false;
    }
    return true;
}

void pushBackModelItem(std::vector<ModelItem>& list, const ModelItem& item) { list.push_back(item); }

}  // namespace qv

// Lists of items grow by moving their meshes, not by copying them: a member without a
// non-throwing move makes every growth a deep copy.
static_assert(std::is_nothrow_move_constructible_v<qv::ModelItem>);
