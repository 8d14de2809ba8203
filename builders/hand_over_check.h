#pragma once
// The check every finished body passes before the build hands it back, of what a person
// relies on beyond a closed surface (closedMeshFault, which each builder runs on its own
// body): every shell faces outwards, a shell facing inwards being only a sealed hollow
// inside an outward shell that holds it, and no face of a swept skin passes through another
// face (findFaceCrossings, FacesCompared::Skins: the level rings and caps and the upright
// walls of a part are not compared among themselves, at next to no cost). A body can
// be closed and consistently wound and still be turned inside out or fold through itself;
// a slicer would then fill what should be empty.

#include <string>

#include "geometry/body_mesh.h"

namespace qv {

// Empty when the body holds; otherwise what is wrong, and where.
std::string handOverFault(const BodyMesh& mesh);

}  // namespace qv
