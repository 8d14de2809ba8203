#pragma once
// What a closed body must be beyond closed to be printed as drawn: every shell facing
// outwards (a sealed hollow inside a shell facing inwards) and no faces passing through
// each other. A body can be closed and consistently wound and still be turned inside out
// as a whole, or fold through itself: its sections then wind backwards or cross, and a
// slicer fills what should be empty.

#include <cstddef>
#include <vector>

#include "geometry/body_mesh.h"

namespace qv {

// One shell: the faces connected through shared vertices.
struct MeshShell {
    double volume = 0.0;  // signed, mm^3; positive when its faces point outwards
    AABB box;
    std::size_t faces = 0;
};

// The shells of the mesh in the order of their first face. Faces whose corners are out of
// range or repeated are left out.
std::vector<MeshShell> meshShells(const BodyMesh& mesh);

// Where faces pass through each other: an edge of one face strictly through the inside of
// another (both ends strictly on either side of its plane, the crossing point strictly
// inside it). Faces that only touch (in a shared plane, along an edge or at a point) never
// count; neighbours that share two corner positions are not compared, and faces that share
// one are compared through the edges opposite it. The signs are exact: a sign too close to
// call in double arithmetic counts as zero, which hides nothing deeper than about 1e-15 of
// the coordinates' size.
struct FaceCrossings {
    std::size_t pairs = 0;
    Vec3 at;  // about where one crossing lies (pairs > 0)
};
// Which faces are compared: all, or only where the skins are. Level faces (three corners
// at one height) are the flat rings and caps a part is triangulated into, and upright ones
// the straight walls stood on an outline; the sloped faces are the skins swept between two
// outlines (bulges, slopes, leaning walls, roofs), which fold through each other and through
// the parts they are joined to. With Skins, level faces are left out and two upright faces
// are not compared: on a plain letter, all caps and walls, the check then costs next to
// nothing, and on a swept body it looks wherever a skin lies.
enum class FacesCompared { All, Skins };
FaceCrossings findFaceCrossings(const BodyMesh& mesh, FacesCompared compared = FacesCompared::All);

}  // namespace qv
