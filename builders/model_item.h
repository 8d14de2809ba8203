#pragma once
// One 3-D body of the design: a letter body made by the builders or an imported STL model.
// A value type: copies are deep (meshes, lists, curve, height bands).
//
// Names used by the screens, the slicing side and the print side, and the fields they mean:
//   id, colour, name                  -> id, color, name
//   main mesh, support mesh           -> mainMesh, supportMesh
//   ten band tops / colours / extruder values
//                                     -> layerBands (tops, colors, extruders)
//   profile kind                      -> profileKind
//   the two bottom-step bytes         -> reservedFlag, bottomStepAccepted (the second tells
//                                        that a bottom step was accepted)
//   the lean byte pair                -> leanFlag (the item holds one lean byte; the byte
//                                        after it is reservedFlag)
//   the slope or lean angle           -> profileAngle
//   top / bottom board height         -> topBoardOffset / bottomBoardOffset
//   three flag bytes                  -> leanFlag, reservedFlag, bottomStepAccepted
//   the top-step and bottom-step pair -> topStepLevels, bottomStepLevels
//   two further build values          -> topBoardOffset, bottomBoardOffset (in this order)
//   the shell height value            -> topBoardOffset (subtracted from the body height
//                                        the slicing command line passes)
//   the piece interior points         -> interiorPoints
//   the height bands + leading band   -> sections (BodySectionSet: bands, leading)
//   the upright flag, the tilt axis   -> upright, tiltAxis
//   an in-task byte                   -> printMark
//   copyModelItem / destroyModelItem  -> copy construction and assignment / destructor
//   pushBackModelItem                 -> pushBackModelItem below (appends a copy)
//   rebuildModelSections(piece, ...)  -> BodySectionSet::sectionsOfPiece on sections
//   translateModelItem, transformModelItemAbout, transformModelItemAtCenter,
//   transformModelItemOnBase, sameLayerSettings -> the members of the same names; the
//   centre transform leaves the outline sets alone.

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

class ModelItem {
public:
    std::int32_t id = 0;
    Color4B color;                       // (0, 0, 0, 0) until the design screen sets it
    std::string name;
    BodyMesh mainMesh;
    BodyMesh supportMesh;                // empty unless the build asked for a support body
    std::vector<Vec3> pointsA;           // move with the item; no builder fills them
    std::vector<Vec3> pointsB;
    CSpline curve;                       // moves with the item; no builder fills it
    std::vector<Contour> bottomOutline;
    std::vector<Contour> topOutline;
    std::vector<Contour> bottomInnerOutline;
    std::vector<Contour> topInnerOutline;
    std::uint8_t printMark = 0;
    LayerBands layerBands;
    float topBoardOffset = 0.0f;
    float bottomBoardOffset = 0.0f;
    float topStepLevels[2] = {0.0f, 0.0f};
    float profileAngle = 0.0f;
    std::int32_t profileKind = 0;
    std::uint8_t leanFlag = 0;
    std::uint8_t reservedFlag = 0;
    std::uint8_t bottomStepAccepted = 0;
    float bottomStepLevels[2] = {0.0f, 0.0f};
    std::vector<Vec2> interiorPoints;
    BodySectionSet sections;
    std::uint8_t upright = 1;
    Vec3 tiltAxis{1.0f, 0.0f, 0.0f};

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
