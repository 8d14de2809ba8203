#pragma once
// The steeple profile: a hollow letter body whose top is a roof rising from the outline to
// a ridge along the middle of every stroke (kind 5: quarter-ellipse flanks, kind 6:
// straight flanks).
//
// The roof starts as the letter's cap: the outline triangulated flat, without points added
// anywhere. Shaping turns it into a triangulation whose inner vertices all lie on ridges:
// stroke ends are pruned into fans around one terminal vertex, junction faces are
// re-meshed around one junction vertex, the centre lines' crossings become ridge vertices,
// a round piece (every centre line within the largest circle inside it) becomes a fan
// about its centre, a bar that lost its ridge (a rectangle longer than wide) becomes a hip
// roof, long ridge edges are subdivided and the ridge lines are traced and smoothed. Every
// other edge then runs from the outline to a ridge vertex, which is what lifting the cap
// into a roof needs.
//
// Marks kept across the shaping steps: the ridge bits of the vertex flags below, and
// kFaceRemoved on faces that a step replaced and the next compaction drops.

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <limits>
#include <vector>

#include "builders/model3d_base.h"
#include "geometry/body_mesh.h"
#include "geometry/center_lines.h"
#include "geometry/contour.h"
#include "geometry/polygon_ops.h"

namespace qv {

inline constexpr std::uint32_t kRidgeSubdivision = 0x1000;  // inserted by ridge-edge subdivision
inline constexpr std::uint32_t kRidgeCrossing = 0x2000;     // where a centre line crosses a cap edge
inline constexpr std::uint32_t kRidgeTerminal = 0x4000;     // centre of a stroke-end fan
inline constexpr std::uint32_t kRidgeJunction = 0x8000;     // where the ridges of a junction meet
inline constexpr std::uint32_t kRidgeAny = 0xf000;
// A face replaced by a shaping step: it stays in the face list, unlinked, until the next
// compaction. Same bit as kFaceDegenerateBit, which point insertion also skips.
inline constexpr std::uint32_t kFaceRemoved = 0x4;

struct RidgeLinePoint {
    std::int32_t vertex = -1;
    Vec3 position;
};
using RidgeLine = std::vector<RidgeLinePoint>;

inline bool isRidgeVertex(const MeshVertex& v) { return (v.flags & kRidgeAny) != 0; }

// The mean length of the edges that have two faces and join a ridge vertex to a vertex
// without ridge marks, from the lengths last stored by computeAverageEdgeLength. NaN when
// the cap has no such edge: there is no measure then, and the caller must fail the letter.
float meanRidgeFlankLength(const BodyMesh& cap);
// The rounds of face splits the inner roof may take to come down under the outer one:
// under a long run of outer creases (the inner corners of a plain 'M' at a small size) it
// takes up to ten.
inline constexpr int kInnerRoofRounds = 16;
// Keeps the inner roof at least gap under the outer one (brought down where it strays,
// its own edge on the wall top at floorZ left where it is). True when the inner roof is
// shown clear; false when it is not after the last of its rounds of face splits (the body
// must then be refused).
bool keepInnerRoofUnder(const BodyMesh& outer, BodyMesh& inner, float gap, float floorZ,
                        int rounds = kInnerRoofRounds);
// Moves every terminal or junction vertex with exactly one ridge neighbour toward it, by
// three quarters of their distance but at most 2 mm, and never more than half way to the
// line of a far side of one of its faces (none of them turns over).
void pullRidgeEnds(BodyMesh& cap);
// Drops removed and collapsed faces and the vertices no face uses, welds vertices at the
// same micrometre, keeps only ridge marks and corner angles, and rebuilds the links,
// normals and boundary marks.
void compactCapMesh(BodyMesh& cap);
// Unlinks a face carrying kFaceRemoved from its corners, edges and neighbours; any other
// face is left alone.
void detachRemovedFace(BodyMesh& cap, std::int32_t face);
// The cap's boundary loops as integer paths (path units, rounded to the nearest), their
// even-odd union in out. Every boundary vertex is moved onto its path point, so that walls
// and rings built from the paths weld with the cap's own edge.
void capOutlinePaths(BodyMesh& cap, IntPaths& out);

// True when the edge's stored direction (start to end) is the direction its first face
// winds it in (also when it has no face or the face does not hold it).
bool edgeRunsForward(const BodyMesh& mesh, std::int32_t edge);
// The unsigned angle between u and w, with the guards the roof's corner tests rely on: a
// right angle for a vanishing vector, and a cosine clamped into [-1, 1].
inline float guardedAngle(const Vec3& u, const Vec3& w) {
    const float lu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    const float lw = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    if (lu * lw < 1e-6f) return 1.5707964f;
    const float c = (u.x * w.x + u.y * w.y + u.z * w.z) / (lu * lw);
    if (c > 1.0f) return 0.0f;
    if (c < -1.0f) return 3.1415927f;
    return static_cast<float>(std::acos(static_cast<double>(c)));
}
// The signed corner angle at `at` between the outline neighbours before and after it
// (radians, [-pi, pi]): positive when the z of (before - at) x (after - at) is positive.
// Inline, as the level passes measure it for every flat vertex of every round.
inline float signedCornerAngle(const Vec3& at, const Vec3& before, const Vec3& after) {
    const Vec3 p = before - at, q = after - at;
    const float a = guardedAngle(q, p);
    return p.x * q.y - p.y * q.x > 0.0f ? a : -a;
}
// Lowers the cornerAngle of every boundary vertex to its signed outline corner angle where
// that is smaller than the stored value (callers preset pi: straight or not measured).
void computeBoundaryCornerAngles(BodyMesh& mesh);

// The two surfaces of the roof: the outer one is the letter's face; the inner one faces the
// closed hollow under it.
enum class RoofSurface { Outer, Inner };
// The roof's level heights as fractions of the roof height: finer near the ridge, and more
// of them for the arc and for roofs higher than 20 mm.
std::vector<float> roofLevelFractions(int kind, float roofHeight);
// The inner roof's, fewer: no one sees its terraces, and its levels only keep the shell
// even under the outer roof. On the arc the chords between them lie no farther from the
// quarter ellipse than the outer roof's farthest chord, and under it (the flank is
// convex), so the shell is never thinner for it, and the hollow is a few tenths of a
// percent smaller; a straight flank is exact at any level. Fewer levels on the larger of
// the two surfaces (the cut to the inner outline adds faces) is what keeps the roof's
// build time near the other kinds'.
std::vector<float> innerRoofLevelFractions(int kind, float roofHeight);
// The level split of a lifted cap (ridge at roofHeight, outline at 0): every edge from an
// outline vertex to a ridge vertex gets one vertex per level, on a straight (Tri) or
// quarter-ellipse (Arc) profile, and the faces become terraces between them. levels
// receives the level heights (those of the outer or of the inner roof). A level vertex
// keeps its outline vertex's index in label and its position in sourcePosition. Normals
// are not computed: the loop refinement that follows computes them.
void splitArcLevels(BodyMesh& mesh, std::vector<float>& levels, float roofHeight,
                    RoofSurface surface = RoofSurface::Outer);
void splitTriLevels(BodyMesh& mesh, std::vector<float>& levels, float roofHeight,
                    RoofSurface surface = RoofSurface::Outer);
// Evens out the level loops of a split roof surface: level vertices under a flat outline
// corner move within their level towards their loop neighbours' line and a constant
// distance from the outline (step i, or limit when smaller, for level i counted from 1),
// but never so far that one of their faces turns over; faces that still collapse onto one
// point are removed and their corners welded.
void refineLevelLoops(BodyMesh& mesh, const std::vector<float>& levels, int limit);

// The level loops of one height: vertex lists running the outline's way round (closed
// unless a walk found no way on, which the passes below read cyclically all the same).
using LevelLoops = std::vector<std::vector<std::int32_t>>;
// For each flat level vertex, the loop neighbours its line is taken to: (forward, backward).
using FlatNeighbourMap = std::unordered_map<std::int32_t, std::pair<std::int32_t, std::int32_t>>;
// An outline corner wider than 160 degrees counts as flat: its level vertices may move.
inline constexpr float kFlatCornerLimit = 2.7925267f;
// Appends the loops of the level at height h, walking edges between level vertices of
// different outline vertices; taken edges are left marked visited.
void traceLevelLoops(BodyMesh& mesh, float h, LevelLoops& loops);
// The passes over one level's loops, in the order smoothLevelLoops runs them: the flat
// vertices' neighbours, four rounds towards an even distance from the outline, step rounds
// of pulls towards the neighbours' chord, four rounds of straightening.
void smoothLevelLoops(BodyMesh& mesh, const LevelLoops& loops, int step);
void mapFlatNeighbours(const BodyMesh& mesh, const LevelLoops& loops, FlatNeighbourMap& map,
                       float flatLimit = kFlatCornerLimit);
void evenOutSourceDistance(BodyMesh& mesh, const LevelLoops& loops, const FlatNeighbourMap& map,
                           float flatLimit = kFlatCornerLimit);
void pullTowardChords(BodyMesh& mesh, int step, const LevelLoops& loops, const FlatNeighbourMap& map,
                      float flatLimit = kFlatCornerLimit);
void straightenFlatVertices(BodyMesh& mesh, const LevelLoops& loops, float flatLimit = kFlatCornerLimit);
// Drops the faces that have two corners at exactly one place, welds those corners into one
// vertex so that no slit is left between them, and re-links the mesh.
void removeCollapsedFaces(BodyMesh& mesh);
// The vertices put on the edges from the outline to the ridge, count of them on each such
// edge, from the outline up. An edge's vertices are made one after another, so its first
// index names them all: a flat table instead of a list per edge, which a roof of tens of
// thousands of faces would otherwise allocate edge by edge.
struct LevelVertices {
    std::vector<std::int32_t> first;  // by edge index; -1 for an edge without them
    std::int32_t count = 0;
    // The index of the first vertex on the edge, or -1.
    std::int32_t on(std::int32_t edge) const {
        return edge >= 0 && static_cast<std::size_t>(edge) < first.size() ? first[static_cast<std::size_t>(edge)]
                                                                            : -1;
    }
};
// A face with one outline corner and two ridge corners becomes a fan of terraces; a face
// with two outline corners a strip of them. Faces with an edge to the ridge that carries
// no level vertices are left as they are.
void splitFanFace(BodyMesh& mesh, std::int32_t face, int corner, const LevelVertices& levels);
void splitStripFace(BodyMesh& mesh, std::int32_t face, int first, int second, const LevelVertices& levels);

// The inner roof's outline cut into the cap: every edge from the outline to the ridge is
// cut where it enters the inner outline, and what lies outside the cut is dropped, so the
// cap's new outline runs along the inner outline. False when an edge never enters it (a
// stroke too narrow for the shell) or leaves it again further on by more than a graze (the
// inner outline turns back across it): no inner roof fits then. Before the
// cut the ridge is kept inside the inner outline (vertices outside it moved just inside
// where no face turns over, ridge edges leaving it given a vertex that moves in), and edges
// that meet it more than once are turned where the other diagonal of their faces fits.
// Corners of the inner outline, and the bends of its rounded stretches, are then made
// reachable by points on the cap edges facing them (insertInnerCorners), so that the cut
// passes through them instead of cutting them off.
bool cutCapAtInnerOutline(BodyMesh& cap, const IntPaths& innerPaths);
void insertInnerCorners(BodyMesh& cap, const std::vector<Contour>& contours);
// The crossings of the segment p-q with the contours in the plane, contour by contour; a
// crossing within 0.01 of the one before it is the same (a corner meets two sides).
void crossContours(const Vec3& p, const Vec3& q, const std::vector<Contour>& contours, std::vector<Vec2>& out);

// The contours' sides binned on a square grid. Cutting a cap to the inner outline tests
// every cap edge against it, some of them in every one of a dozen rounds: with the grid an
// edge is tested against the sides near it instead of all of them, with the same result.
class ContourGrid {
public:
    explicit ContourGrid(const std::vector<Contour>& contours);
    const std::vector<Contour>& contours() const { return contours_; }
    // The crossings of the segment p-q with the contours in the plane, in order from p to
    // q. Unlike crossContours, a segment through a contour point is counted by whether it
    // passes through the contour there (once) or only touches it (not at all, or twice at
    // that point), never by how the point's two sides round: the count is odd exactly when
    // p and q lie on different sides of the contours.
    void cross(const Vec3& p, const Vec3& q, std::vector<Vec2>& out) const;
    // The distance from point to the nearest side.
    float distanceTo(const Vec2& point) const;

private:
    // The cells a box touches, clamped to the grid.
    void cellRange(float x0, float y0, float x1, float y1, int& c0, int& r0, int& c1, int& r1) const;

    const std::vector<Contour>& contours_;
    std::vector<std::size_t> firstSide_;  // by contour: the number of its first side
    float x0_ = 0.0f, y0_ = 0.0f, cell_ = 1.0f;
    int columns_ = 1, rows_ = 1;
    std::vector<std::int32_t> cellStart_;  // by cell: where its sides start in cellSides_
    std::vector<std::int32_t> cellSides_;  // side numbers, cell by cell
    mutable std::vector<std::int32_t> candidates_;
    struct Hit {
        double t;  // along p-q
        Vec2 at;
    };
    mutable std::vector<Hit> hits_;
    mutable std::vector<std::uint32_t> seen_;  // by side: the query that last took it
    mutable std::uint32_t query_ = 0;
};

class Model3DSteeple : public Model3DBase {
public:
    using Model3DBase::Model3DBase;
    ~Model3DSteeple() override;

    // One letter: the shaped cap, the height rule, the roof and the shell around it. False,
    // with "step: cause" in lastLetter(), when the outline cannot be shaped, when the strokes
    // are no wider than the shell is thick or the cap has no flank, or when a flat part of
    // the shell cannot be triangulated.
    bool build(const IntPaths& letter, ModelItem& item) override;
    // The body of a letter whose inner roof cannot be cut or closed: the outer roof m1
    // (already lifted) over a flat ceiling a pen width under its foot, over the hollow's
    // walls. False when a piece of the letter has no room for a hollow inside its walls.
    bool buildUnderFlatCeiling(BodyMesh& m1, const IntPaths& letter, ModelItem& item);
    // True when every piece of the outline (the roof's) keeps a hollow inside walls of the
    // wall width; otherwise false, the failure naming the width the walls need and the
    // narrowest such piece's widest stroke as the letter (as built) draws it. The one place
    // a letter is refused for strokes too narrow.
    bool wallsFitEveryPiece(const IntPaths& outline, const IntPaths& letter);

    // The roof height rule: the roof is at least 1.4 M (arc) or M + 0.1 (straight) high and
    // the body at least two pen widths higher than the roof. v and h are the build's copies
    // of the roof height setting and the letter height; the result is the wall top (where
    // the roof starts) and the levels are written to levels.
    float applyHeightRule(float m, float& v, float& h, LetterLevels& levels) const;

    // The shaping of the letter's cleaned outline paths into the roof's cap. False (with
    // the reason in shapeFailure()) when the outline cannot be triangulated or nothing of
    // it is left.
    bool shapeRoofCap(const IntPaths& paths, BodyMesh& cap);
    const std::string& shapeFailure() const { return shapeFailure_; }

    void clearWork();

    // The two roof surfaces from the shaped cap (which ends cut to the inner outline):
    // outer rises from the outline to the ridge at roof height R (arc: quarter ellipse,
    // tri: straight flanks), inner from the inner outline (innerPaths, the outline inset by
    // the shell thickness T) to (1 - T / M) R, facing into the hollow. Both stand on the
    // wall top. False, with only the outer surface made, when innerPaths is empty or the cap
    // cannot be cut to it.
    bool liftArcCap(float T, float R, BodyMesh& cap, BodyMesh& outer, BodyMesh& inner, const IntPaths& innerPaths);
    bool liftTriCap(float T, float R, BodyMesh& cap, BodyMesh& outer, BodyMesh& inner, const IntPaths& innerPaths);
    // One roof surface: a copy of the cap split into the levels of its surface up to R, the
    // level loops evened out (refinement step at most limit), raised to the wall top.
    // Always true.
    bool liftArcSurface(BodyMesh& target, const BodyMesh& cap, float R, int limit,
                        RoofSurface surface = RoofSurface::Outer);
    bool liftTriSurface(BodyMesh& target, const BodyMesh& cap, float R, RoofSurface surface = RoofSurface::Outer);

    // The bottom under a stepped steeple: the floor ring between the outline P and its
    // inset W by the wall width (written to W), the wall's lowest band, a ledge where the
    // pen is wider than the wall allows, and a lip whose faces lean inward by 25 degrees up
    // to the step's top. Writes the wall base, floor top and step levels. False, with the
    // reason recorded, when a stroke is too narrow for the lip or the floor ring, the lip's
    // top or a leaning band cannot be built. With innerLine the wall's
    // inner line is that outline (the hollow's walls stand on the inner roof's edge) instead.
    bool buildSteppedBottom(const IntPaths& P, IntPaths& W, BodyMesh& out, const IntPaths* innerLine = nullptr);
    // One band of the lip: from start (source offset by startOffset) at zStart to end
    // (offset by endOffset) at zEnd, through the offsets between, facing the way the
    // offset sweep's bands face. Where a stroke is narrower than the band reaches, the band
    // closes over it. Every ring at denseFrom or deeper (further in) is kept, even one like
    // the ring before. False when a strip cannot be triangulated.
    bool sweepLipBand(const IntPaths& source, const IntPaths& start, const IntPaths& end, float startOffset,
                      float endOffset, float zStart, float zEnd, BodyMesh& mesh,
                      float denseFrom = -std::numeric_limits<float>::infinity()) const;

    // Shaping steps, open for the tests that check each of them on a small cap.
    bool retriangulateCap(const IntPaths& paths, BodyMesh& cap);
    void pruneTerminalStrokes(BodyMesh& cap);
    void measureEdgeLengths(BodyMesh& cap);
    bool chordFitsChain(const BodyMesh& cap, std::int32_t chord, const std::vector<std::int32_t>& chain) const;
    void closeTerminalFans(BodyMesh& cap, const std::vector<std::pair<std::int32_t, std::int32_t>>& fans);
    void moveBranchEnds(std::int32_t face, std::int32_t newFace, const Vec3& point);
    void remeshJunctions(BodyMesh& cap);
    void remeshJunctionCluster(BodyMesh& cap, std::int32_t face);
    void remeshJunctionChain(BodyMesh& cap, std::int32_t face);
    void remeshJunctionPair(BodyMesh& cap, std::int32_t f, std::int32_t g);
    void remeshLoneJunction(BodyMesh& cap, std::int32_t face);
    void splitJunctionPairOnSharedEdge(BodyMesh& cap, std::int32_t f, std::int32_t g, std::int32_t shared,
                                       std::int32_t eF, std::int32_t eG, const Vec3& pF, const Vec3& pG, int rF,
                                       int rG);
    void relaxBranchCrossings(BodyMesh& cap);
    void insertBranchCrossings(BodyMesh& cap);
    void subdivideRidgeEdges(BodyMesh& cap);
    void traceRidgeLines(BodyMesh& cap);
    void smoothRidgeLines(BodyMesh& cap);

    std::vector<CenterLineBranch> branches;
    float meanBoundaryEdgeLength = 0.0f;
    float meanInteriorEdgeLength = 0.0f;
    std::vector<RidgeLine> ridgeLines;
    // The rounds of splits the inner-roof check may take (see keepInnerRoofUnder).
    int innerRoofRounds = kInnerRoofRounds;

private:
    // Records that the strokes are too narrow: widthMm wide where neededMm are needed for
    // what `need` names. Always false.
    bool refuseNarrowStrokes(const char* step, float widthMm, float neededMm, const char* need, bool wholeLetter);
    bool liftCap(bool arc, float T, float R, BodyMesh& cap, BodyMesh& outer, BodyMesh& inner,
                 const IntPaths& innerPaths);

    std::string shapeFailure_;
};

// Junction re-meshing helpers. placeJunctionPoint moves point (holding the face's centroid)
// to where the ridges of the strokes around the face meet and says whether it lies inside
// the face, at the midpoint of one of its edges, or could not be placed. The two splits
// append faces linked into the cap: every face of the edge split in two at vertex (those
// faces are marked kFaceRemoved), or the face split in three at vertex (not marked).
enum JunctionPlacement : int { kPlaceNone = -1, kPlaceEdge0 = 0, kPlaceEdge1 = 1, kPlaceEdge2 = 2, kPlaceInterior = 3 };
int placeJunctionPoint(const BodyMesh& cap, std::int32_t face, Vec3& point);
void splitEdgeAtVertex(BodyMesh& cap, std::int32_t edge, std::int32_t vertex);
void splitFaceAtVertex(BodyMesh& cap, std::int32_t face, std::int32_t vertex);

}  // namespace qv
