#pragma once
// Support bridges: thin flat strips standing on the bed (z from 0 to 0.2 mm) that tie each
// separate part of a letter to its nearest neighbour to the left, right, above and below,
// so that small parts (the dot of an i) do not stand alone on the bed. The bridges are
// found between the letter's outlines shrunk by 0.2 mm and turned into one closed mesh.
//
// Directions are numbered as in ContourExtent: 0 towards -X, 1 towards +X, 2 towards +Y,
// 3 towards -Y. Distances are in path units.

#include <climits>
#include <cstdint>
#include <vector>

#include "geometry/body_mesh.h"
#include "geometry/body_section.h"
#include "geometry/contour.h"
#include "geometry/polygon_ops.h"

namespace qv {

// Height of the support strips (mm).
inline constexpr float kSupportHeight = 0.2f;

// Piece entry of a shrunk path whose base path has no entry in the caller's piece list:
// such a path gets no bridge.
inline constexpr std::int32_t kNoPathPiece = INT32_MIN;

// Finds the bridges between the parts of one letter (paths: its united outline; pieces:
// the mesh piece of each path, same order), writes them into section (sectionFromPaths)
// and builds mesh from them (extrudeCapMesh). False, with nothing touched, for fewer than
// two paths; otherwise true, also when no bridge was found (mesh then has no faces).
bool contoursToSolid(float wallWidth, const IntPaths& paths, const std::vector<std::int32_t>& pieces,
                     BodyMesh& supportMesh, BodySection& section);

// Appends the bridges of the letter to out. Always true.
bool sortAndNestContours(float wallWidth, const IntPaths& paths, const std::vector<std::int32_t>& pieces,
                         IntPaths& out);

// The piece of each shrunk path: the entry of the base path it was shrunk from (the
// nearest base path of the same orientation), kNoPathPiece when the caller's list has no
// entry for that base path. Empty when pieces is empty. Shrinking can split, drop or
// reorder paths, so the two lists do not correspond by position.
std::vector<std::int32_t> shrunkPathPieces(const IntPaths& base, const IntPaths& shrunk,
                                           const std::vector<std::int32_t>& pieces);

// The bridge from record i of sorted (sorted by area) to its nearest neighbour in
// direction d, or an empty bridge. shrunkPieces is indexed by the records' index (the
// position of the path in shrunk); an index it has no entry for means no bridge.
void bridgeToNeighbour(float wallWidth, const IntPaths& shrunk, const std::vector<std::int32_t>& shrunkPieces,
                       std::vector<ContourExtent>& sorted, int i, int d, IntPath& bridge);

// The axis a ray runs along.
enum class RayAxis { X, Y };

// Nearest crossing of a ray from origin along axis (towards plus or minus) with the edges
// of path, and the cut across the ray there (0.6 mm either side, shifted along the edge's
// slope).
bool rayHit(RayAxis axis, bool towardsPlus, const IntPoint& origin, const IntPath& path, IntPoint& first,
            IntPoint& second);

// section becomes a band of kind 0 with every height and offset 0 holding copies of paths;
// its pathPieces stay as they are.
void sectionFromPaths(const IntPaths& paths, BodySection& section);

// The closed strip body of the bridges: their flat bottom at 0, top at kSupportHeight and
// side walls along the boundary loops. No bridges: mesh without faces.
void extrudeCapMesh(const IntPaths& bridges, BodyMesh& mesh);

}  // namespace qv
