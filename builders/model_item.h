#pragma once
// One 3-D body of the design: a letter body made by the builders or an imported STL model.
// A value type: copies are deep (meshes, lists, curve, height bands).
//
// Its fields come in two groups. ModelItemRecord holds what a project file stores and an
// undo step restores; a new field of that kind goes there and into the one field list
// that writer, reader and the tests walk (document/model_item_fields.h), and the undo
// history picks it up by copying the record. ModelItem adds the meshes and the working
// state that neither keeps (point lists, sketch curve, print mark, upright pose).
//
// Names used by the screens, the slicing side and the print side, where they differ:
//   ten band tops / colours / extruders -> layerBands (tops, colors, extruders)
//   the two bottom-step bytes         -> reservedFlag, bottomStepAccepted
//   the lean byte pair                -> leanFlag, reservedFlag
//   the shell height value            -> topBoardOffset (subtracted from the body height
//                                        the slicing command line passes)
//   the height bands + leading band   -> sections (BodySectionSet: bands, leading)
//   an in-task byte                   -> printMark
//   copyModelItem / destroyModelItem  -> copy construction and assignment / destructor
//   rebuildModelSections(piece, ...)  -> BodySectionSet::sectionsOfPiece on sections
// The centre transform leaves the outline sets alone.

#include <cstdint>
#include <string>
#include <vector>

#include "builders/layer_color_data.h"
#include "geometry/body_mesh.h"
#include "geometry/body_section.h"
#include "geometry/contour.h"
#include "geometry/spline.h"
#include "platform/math.h"

namespace qv {

// The recorded fields of a model item: everything but the meshes that a saved project
// and an undo step bring back. Plain value; copying it is how undo captures and restores.
struct ModelItemRecord {
    // Every member has an initializer, so a record can be written with designated
    // initializers that name only the fields that matter.
    std::int32_t id = 0;
    Color4B color{};                       // (0, 0, 0, 0) until the design screen sets it
    std::string name{};
    std::vector<Contour> bottomOutline{};
    std::vector<Contour> topOutline{};
    std::vector<Contour> bottomInnerOutline{};
    std::vector<Contour> topInnerOutline{};
    LayerBands layerBands{};
    float topBoardOffset = 0.0f;
    float bottomBoardOffset = 0.0f;
    float topStepLevels[2] = {0.0f, 0.0f};
    float profileAngle = 0.0f;           // the slope's tilt or the lean angle, radians
    std::int32_t profileKind = 0;
    std::uint8_t leanFlag = 0;
    std::uint8_t reservedFlag = 0;
    std::uint8_t bottomStepAccepted = 0; // a bottom step was accepted
    float bottomStepLevels[2] = {0.0f, 0.0f};
    std::vector<Vec2> interiorPoints{};    // one point inside each piece
    BodySectionSet sections{};
};

class ModelItem : public ModelItemRecord {
public:
    BodyMesh mainMesh;
    BodyMesh supportMesh;                // empty unless the build asked for a support body
    std::vector<Vec3> pointsA;           // move with the item; no builder fills them
    std::vector<Vec3> pointsB;
    CSpline curve;                       // moves with the item; no builder fills it
    std::uint8_t printMark = 0;          // set when an undo step brings meshes back
    std::uint8_t upright = 1;
    Vec3 tiltAxis{1.0f, 0.0f, 0.0f};

    // The recorded fields alone, for whoever stores or restores them.
    ModelItemRecord& record() { return *this; }
    const ModelItemRecord& record() const { return *this; }

    // Adds offset to both meshes, the interior points and the height bands; with
    // alsoOutlines also to the two point lists, the curve and the four outline sets.
    void translateModelItem(const Vec3& offset, bool alsoOutlines);
    // Applies m's linear part about centre to both meshes, the interior points, the bands
    // and the tilt axis; with alsoOutlines also to the outline sets (in the plane).
    void transformModelItemAbout(const Mat4& m, const Vec3& centre, bool alsoOutlines);
    // As transformModelItemAbout about the centre of the main mesh's box, outline sets left alone.
    void transformModelItemAtCenter(const Mat4& m);
    // Transforms about the centre of the main mesh's box and puts the image of the box's
    // old lowest corner at height 0.
    void transformModelItemOnBase(const Mat4& m, bool alsoOutlines);
    // Same colour, top and extruder for each of the ten bands (a NaN counts as different).
    bool sameLayerSettings(const ModelItem& other) const;

private:
    // Band paths are integer; moving them by whole units with the fraction carried keeps
    // them on the mesh however many small moves add up.
    double bandShiftCarryX = 0.0;
    double bandShiftCarryY = 0.0;
};

// Appends a copy of item to list.
void pushBackModelItem(std::vector<ModelItem>& list, const ModelItem& item);

// Outline-set helpers used by the transforms.
void translateContours(std::vector<Contour>& contours, float dx, float dy);
// point -> m's linear part applied to (point - centre, z 0), plus centre.
void transformContoursAbout(std::vector<Contour>& contours, const Mat4& m, float cx, float cy);
void transformPointsAbout(std::vector<Vec2>& points, const Mat4& m, float cx, float cy);

}  // namespace qv
