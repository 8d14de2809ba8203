#pragma once
// Ties every outline path of a body's sections to the connected mesh piece it belongs to,
// so that a body can be broken up into one print task per piece.

#include <cstdint>

#include "geometry/body_mesh.h"
#include "geometry/body_section.h"
#include "geometry/vertex_key_map.h"

namespace qv {

// Fills pathPieces of every band and of leading. The mesh's vertex labels must hold the
// piece numbers 0 .. pieceCount - 1 (BodyMesh::labelConnectedParts).
void tieSectionsToPieces(BodySectionSet& set, const BodyMesh& mesh, int pieceCount);

// Sets band.pathPieces (one entry per path): up to sixteen points of each path vote for
// the piece of the mesh vertex at that point, first through map (keys of
// VertexKeyMap::vertexKey at the band's height, then at height 0), then, when none was
// found, by the nearest-vertex search. -1 for a path without any vote. Returns the number
// of paths.
int tiePathsToPieces(const BodyMesh& mesh, int pieceCount, const VertexKeyMap& map, BodySection& band);

}  // namespace qv
