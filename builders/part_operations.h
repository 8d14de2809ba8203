#pragma once
// Shared operations the part builders assemble their meshes from: merging part meshes,
// point sets of outlines, vertical wall strips along boundary loops, the flat-triangle
// repairs of sloped strips, tying bands to mesh pieces.

#include <optional>
#include <string>
#include <vector>

#include "builders/letter_refusal.h"
#include "builders/model_item.h"
#include "geometry/body_mesh.h"
#include "geometry/contour.h"
#include "geometry/triangulate.h"
#include "geometry/vertex_key_map.h"

namespace qv {

// in offset by offsetMm (outward positive, round joins), cleaned at clean mm.
IntPaths offsetBy(const IntPaths& in, float offsetMm, float clean = 0.05f);

// paths without the sliver paths (isSliverPath: three points spanning almost no area, what
// is left of an inset where a stroke runs out). Every ring between two outlines leaves
// them out (unionToContours), a face over one outline whole would keep them: an outline
// that both kinds of part are built on is taken without them, so that no loop of one part
// is missing from the other.
IntPaths withoutSlivers(IntPaths paths);

// The flat region between an outline a and an outline b inside it, at height 0. False
// when a is empty or nothing triangulates. An inner outline that vanished (a stroke
// narrower than the inset) leaves the whole region inside a: the callers that need a ring
// fail on the next step that needs b.
bool ringBetween(const IntPaths& a, const IntPaths& b, BodyMesh& mesh);

// Where the slope over a wall thinner than a printed line (1.35 pens) starts: a printed
// width inside the letter, at `foot`, joined to the wall's inset by a flat ring `ringWidth`
// (1.35 P - W) wide. Both outlines are offsets cleaned each on its own, which moves their
// sides by up to the cleaning distance: a ring narrower than that (a 0.8 mm wall under a
// 0.6 mm pen leaves 0.01 mm) has outlines that cross where the letter curves, and a ring
// between them leaves the body open. Such a ring, or any whose outlines meet, is not drawn:
// the slope starts at the wall's inset itself, as over a thick wall, less than the
// cleaning narrower. Every part that closes a thin wall's hollow this way asks here.
enum class ThinWallFoot {
    Ring,     // the ring is in `ring`, flat at height 0; the slope starts at `foot`
    AtWall,   // no ring (`ring` untouched); the slope starts at the wall's inset
    Failed,   // the ring does not triangulate
};
ThinWallFoot thinWallFootRing(const IntPaths& wallInset, const IntPaths& foot, float ringWidth, BodyMesh& ring);

// True when a sloped strip from outline a to outline b cannot be built cleanly: b touches
// itself, or a line of a meets one of b (a shared point, a crossing). A strip lifts each
// point to the height of the outline it lies on; a shared point gets one height and a
// crossing a point on neither, so the strips above and below no longer meet, and where b
// touches itself the strip would cover an edge on both sides. Outlines a few hundredths of
// a millimetre apart (successive slices of a sweep, or the sides of a gap meeting at half
// its width) can touch or cross after the offsets' own cleaning. How a lies is not looked
// at: it is the last outline a sweep accepted, or the letter itself.
bool stripFolds(const IntPaths& a, const IntPaths& b);

// The same closed paths, whatever their order and starting points.
bool sameOutline(const IntPaths& a, const IntPaths& b);

// The refusal of a part that needs the outline inset by insetMm (positive) and found
// nothing left: "the strokes are at most 2.43 mm wide; the rim needs at least 3.60 mm",
// with both widths kept for the person's message. The width is measured on `outline`: the
// letter as drawn wherever the part inset the outline cleaned from it. `kind` tells a
// stroke too narrow for the walls from one too narrow for a step.
Refusal strokesTooThin(const IntPaths& outline, float insetMm, const char* part,
                       RefusalKind kind = RefusalKind::StrokesTooNarrow);
// The width of the outline's narrowest stroke (below 2 * below): where an inset of a piece
// of the outline first changes its paths, splitting the piece, losing it or opening a
// counter into another. Found through the cleaned insets the parts take, then measured as
// drawn: the largest circle inside a piece that runs out whole, the inset without cleaning
// where a piece parts (to about 0.001 mm). 2 * below when no inset that shallow changes
// the paths.
float narrowestStroke(const IntPaths& outline, float below);
// The refusal of a part whose rings must keep the outline's paths down to an inset of
// insetMm (positive), when a stroke is narrower: "a stroke is only 2.43 mm wide; the fillet
// needs at least 4.00 mm". A stroke that the cleaned insets lose before the need but that
// is drawn as wide as it is at the limit: "a stroke is 4.01 mm wide, about the 4.00 mm the
// fillet needs: too little is left inside it" (StrokesAtTheLimit, with its width). Nothing
// when no stroke is that narrow (the part failed for another reason).
std::optional<Refusal> strokeTooNarrow(const IntPaths& outline, float insetMm, const char* part);

// Every vertex of mesh moved to height z (and coloured c).
void setZ(BodyMesh& mesh, float z);
void setZAndColour(BodyMesh& mesh, float z, const Color4F& c);

// The walls with more than one face (list order), then the parts (array order), merged
// into target.
void mergePartMeshes(BodyMesh& target, BodyMesh* parts, int partCount, std::vector<BodyMesh>& walls);
void mergePartMeshes2(BodyMesh& target, BodyMesh* parts, int partCount, std::vector<BodyMesh>& wallsA,
                      std::vector<BodyMesh>& wallsB);

// False when the lists differ in path count or some paths at the same index differ in
// point count by more than 20.
bool sameContourCounts(const IntPaths& a, const IntPaths& b);

// Fills set with every point of every path in millimetres (pathUnitsToMm, z 0) -> path index and
// returns the number of paths. Look-ups are exact.
int outlinePointSet(const IntPaths& paths, VertexKeyMap& set);

// Face order of a wall strip over a boundary loop (row 0: the loop, row 1 above or below
// it). Loops are walked against the winding the mesh was triangulated with, so AlongLoop
// -- (k, n+k, k+1), (k+1, n+k, n+k+1) -- faces outward when row 1 lies above row 0, and
// AgainstLoop -- (k, k+1, n+k), (k+1, n+k+1, n+k) -- when row 1 lies below.
enum class WallFaces { AlongLoop, AgainstLoop };

// Fills wall with the strip over loop: row 0 at z0 (or at the loop vertices' own heights
// with keepLoopHeight), row 1 at z1, coloured like the loop vertices or with colour.
void fillLoopWall(BodyMesh& wall, const BodyMesh& mesh, const std::vector<std::int32_t>& loop, float z0, float z1,
                  WallFaces order, bool keepLoopHeight = false, const Color4F* colour = nullptr);

// Side walls of a cap along its boundary loops (one per loop; loops of fewer than three
// vertices leave an empty wall): row 0 is the cap's own loop vertex (its height as it is),
// row 1 the same x, y at otherZ; walls running down from a top cap take the other face
// order, so that both kinds face outward. Coloured with colour, or like the cap without.
void capSideWalls(BodyMesh& cap, float otherZ, const Color4F* colour, bool downward, std::vector<BodyMesh>& walls);

// One wall per boundary loop of mesh (loops of fewer than three vertices leave an empty
// wall): vertical strips from min(za, zb) to max(za, zb), outward for loops walked
// against the mesh's original winding. loops receives each loop as an integer path.
bool buildLoopWalls(BodyMesh& mesh, std::vector<BodyMesh>& walls, float za, float zb, IntPaths& loops);
// As buildLoopWalls but only for loops whose first vertex is in set, from za (row 0) to zb
// (row 1) as given, wound the other way.
bool buildWallsOnSet(std::vector<BodyMesh>& walls, BodyMesh& mesh, const VertexKeyMap& set, float za, float zb);

// Which outline a boundary loop lies on: its first vertex is looked up in the outer set,
// then in the inner set; the loop matches path c of that set when it has at least a tenth
// of the path's points. onOuter tells the set, pathIndex the path (-1: no match).
bool matchLoopToContour(const std::vector<std::int32_t>& loop, const BodyMesh& mesh, const VertexKeyMap& outerSet,
                        const VertexKeyMap& innerSet, const IntPaths& outerPaths, const IntPaths& innerPaths,
                        bool& onOuter, int& pathIndex);

// Flips edges whose two ends lie on the same outline so that triangles span both outlines
// (vertex labels: 1 outer, 2 inner, 0 other).
void flipFlatEdges(BodyMesh& mesh);
// Splits the interior edges of triangles that still lie on one outline at their midpoints,
// the new vertex moved in z by nudge.
void splitFlatFaces(BodyMesh& mesh, float nudge);
// A strip's flat stage (Model3DBase::flatStrip) turned into that of the same strip with
// outer and inner exchanged, whose triangulation and flips are the same (they only tell
// labels apart): labels 1 and 2 exchanged, onInner now the vertices on the former outer
// outline. False, nothing changed, when a vertex lies on both outlines (its label would not
// follow).
bool exchangeFlatStrip(BodyMesh& mesh, std::vector<bool>& onInner);

// Numbers the solid pieces of a letter body: connected parts of the mesh, where a sealed
// cavity (an inward-facing shell, as under a board top over a board bottom) belongs to the
// piece that encloses it instead of counting as a piece of its own. Writes the vertex
// labels and pieceCount and returns the count.
int labelBodyPieces(BodyMesh& mesh);

// Ties the band paths to the pieces of the item's main mesh and applies the bands' extra
// offsets.
void tieSectionsAndApplyOffsets(ModelItem& item);

// Empty when every edge of the mesh is used by exactly two faces that run along it in
// opposite directions (a closed, consistently oriented 2-manifold surface); otherwise what
// is wrong. The faces are counted, not taken from the edge records, which keep only two.
std::string closedMeshFault(const BodyMesh& mesh);
bool isClosedMesh(const BodyMesh& mesh);

}  // namespace qv
