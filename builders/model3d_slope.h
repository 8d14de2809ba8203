#pragma once
// The slope profile: a plain body whose top is one inclined plane across the letter, rising
// along y from one height to another. The walls and the top are built as for the plain
// body, then every vertex above the bottom is scaled in height so that the top lands on the
// plane; the top outline sets are laid flat along the plane so that the export keeps their
// true size.
//
// The plane belongs to the letter: it runs between the letter's own lowest and highest y,
// so a word gets one slope per letter. The item keeps no bands: the slicer takes the body
// as a mesh.

#include "builders/model3d_base.h"

namespace qv {

class Model3DSlope : public Model3DBase {
public:
    using Model3DBase::Model3DBase;

    bool build(const IntPaths& letter, ModelItem& item) override;

    // The tilt of the plane from the letter's y axis (radians, positive when the plane
    // rises towards larger y), as stored in the item's profile angle. Reshapes T (the walls
    // and the top) and lays the top outline sets flat. A letter without extent in y or
    // without height is left as it is and gets 0.
    float applySlope(BodyMesh& T, LetterOutlines& outlines, float totalHeight) const;

    // Rewrites every point of set: the point at totalHeight, mapped onto the plane as the
    // mesh was, then turned about the x axis by -angle, so that the sloped outline lies flat.
    struct Plane {
        float minY = 0.0f, minZ = 0.0f;
        float depth = 0.0f;  // max y - min y
        float span = 0.0f;   // max z - min z
        float lo = 0.0f, hi = 0.0f;
        // Height of a point at (y, z) after the body was reshaped.
        float map(float y, float z) const;
    };
    static void flattenOutlineSet(float angle, IntPaths& set, const Plane& plane, float totalHeight);

protected:
    LetterLevels computeLevels() override;
};

}  // namespace qv
