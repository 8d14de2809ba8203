#pragma once
// The letter-body builder base: builds the plain profile (a hollow shell of a bottom part,
// a top part, an outer wall along the outline and an inner wall along the outline inset by
// the wall width, plus the height bands that describe the same body to the slicer) and
// supplies the levels, working outlines, part builders and finishing steps that the
// profile builders reuse.
//
// Orientation convention that every wall formula here depends on: flipFaceWinding swaps
// two corners of each face but leaves edges and neighbours as they were, so the boundary
// loops of a flipped part are still walked against the winding the part was triangulated
// with. The wall face orders below give outward-facing walls only under exactly that
// convention; do not rebuild a part's topology between flipping it and walking its loops.
//
// Seams weld by exact position: a wall takes its points from the loops of the part it
// starts on, its top row is set to exactly the level of the part it meets, and an inset
// that must match a neighbouring part is reused rather than recomputed (insetOutline).

#include <memory>
#include <vector>

#include "builders/body_params.h"
#include "builders/model_item.h"
#include "geometry/body_mesh.h"
#include "geometry/body_section.h"
#include "geometry/contour.h"

namespace qv {

class Model3DBase {
public:
    explicit Model3DBase(const BodyParams& callerParams);
    virtual ~Model3DBase() = default;

    Model3DBase(const Model3DBase&) = delete;
    Model3DBase& operator=(const Model3DBase&) = delete;

    // Builds one letter into item. True when the item is complete and may be kept.
    virtual bool build(const IntPaths& letter, ModelItem& item);

    // Every letter starts from the caller's block: whatever a build derived or normalised
    // in the private copy is dropped.
    void restoreParams() { params = callerParams; }

    const BodyParams& workingParams() const { return params; }

    // Levels; the part builders may move them.
    float wallBase = 0.0f;
    float totalHeight = 0.0f;
    float floorTop = 0.0f;
    float topStart = 0.0f;
    float topStepLevels[2] = {0.0f, 0.0f};
    float bottomStepLevels[2] = {0.0f, 0.0f};

    std::vector<BodySection> sections;
    BodySection firstSection;
    IntPaths bottomInPaths;
    IntPaths bottomOutPaths;
    IntPaths topInPaths;
    IntPaths topOutPaths;
    IntPaths topInnerPaths;

    // Resets levels and lists for a new letter and normalises the modes of the private
    // copy (unknown modes and negative step heights become plain).
    void computeLevels();
    // False when the levels cross (a wall would run downwards or have no height), a board
    // has no thickness, or the wall width is not a positive length.
    bool levelsAreSound() const;

    bool prepareContours(const IntPaths& letter, float leanOffset, float& bottomOffset, float& topOffset,
                         IntPaths& baseOutline);

    // Band appenders.
    void addBandSection(float z0, const IntPaths& paths, int kind, float offset0, float width0, float extraOffset,
                        float z1, float offset1, float width1);
    void addRingSection(float z0, float offset0, const IntPaths& paths, float innerOffset, float extraOffset,
                        float z1, float offset1, float width1);

    // Part builders.
    bool buildBoardPart(float offset, const IntPaths& in, IntPaths& out, BodyMesh& mesh, const Color4F& colour,
                        float z, bool topSide);
    // leanOffset: the end's lean offset from prepareContours (0 for the plain profile).
    bool buildPlainPart(const IntPaths& baseOutline, const IntPaths& in, float offset, float z, float endOffset,
                        BodyMesh& mesh, IntPaths& out, bool topSide, float leanOffset);
    bool buildArchedTop(float offset, const IntPaths& in, IntPaths& out, BodyMesh& mesh, float z,
                        const Color4F& colour);

    // ---- Shaped parts: step and fillet tops (step_fillet_tops.cpp), widened and step
    // bottoms (widened_step_bottoms.cpp).
    bool buildUpStepPart(const IntPaths& baseOutline, const IntPaths& in, IntPaths& out, IntPaths& inner,
                         BodyMesh& mesh);
    bool buildFilletPart(const IntPaths& in, IntPaths& out, IntPaths& inner, BodyMesh& mesh, const Color4F& colour);
    // The rounded surface from the outline inset by `offset` (or from *baseRing when given,
    // the neighbour's own outline) at baseZ, along the circular profile. False when a strip
    // or ring is missing, so that the arc would not reach its inner edge. lastRing and lastZ
    // receive the arc's inner edge.
    bool filletArc(const IntPaths& in, BodyMesh& mesh, float radius, float sweepDegrees, float offset, float baseZ,
                   const IntPaths* baseRing = nullptr, IntPaths* lastRing = nullptr, float* lastZ = nullptr);
    // The middle of the fillet top: the wall under the outer arc's inner edge
    // (arcInnerEdge, the outline inset by the radius), the lip and the slopes down to `out`
    // at zPrime.
    bool filletCentre(float sPrime, const IntPaths& in, const IntPaths& out, float zPrime, BodyMesh& mesh,
                      IntPaths& inner, const IntPaths& arcInnerEdge);
    bool buildWidenOutward(float b, const IntPaths& baseOutline, const IntPaths& in, float z, BodyMesh& mesh,
                           const Color4F& colour, IntPaths& out);
    bool buildWidenInward(float b, const IntPaths& baseOutline, const IntPaths& in, float z, BodyMesh& mesh,
                          const Color4F& colour, IntPaths& out);
    bool buildDownStepPart(const IntPaths& in, IntPaths& out, BodyMesh& mesh);
    // False when a shaped bottom reaches the top part (the step bottom's tread at or above
    // the top's underside).
    bool shapedPartsApart() const;
    // ---- end of the shaped parts

    // Walls between the parts, and the outer raise.
    bool joinParts(BodyMesh& bottom, BodyMesh& top, const IntPaths& bottomIn, const IntPaths& bottomOut,
                   const IntPaths& topIn, std::vector<BodyMesh>& walls);
    void raiseOuterPiece(const IntPaths& topIn, BodyMesh& bottom, BodyMesh& top);
    bool buildJoinWalls(BodyMesh& bottom, BodyMesh& top, const IntPaths& outerPaths, const IntPaths& innerPaths,
                        std::vector<BodyMesh>& walls, float outerTop, float innerTop);
    int findPieceAtContour(float za, const IntPath& path, const BodyMesh& mesh, float zb) const;

    // Sloped strip and offset sweep.
    bool buildStripBetween(const IntPaths& outer, const IntPaths& inner, float zInner, BodyMesh& mesh,
                           float zOuter);
    bool buildChamferRing(const IntPaths& source, const IntPaths& start, const IntPaths& end, float startOffset,
                          float endOffset, float zStart, float zEnd, BodyMesh& mesh,
                          std::vector<BodySection>& scratch);

    bool mergeIntoModel(BodyMesh& bottom, BodyMesh& top, std::vector<BodyMesh>& walls, BodyMesh& target);
    void finishBuild(ModelItem& item);

    // Support body, interior points and outline sets.
    void buildSupportMesh(ModelItem& item);
    std::vector<Vec2> pieceInteriorPoints(const IntPaths& paths);
    void fillOutlineSets(ModelItem& item);

    // in inset (or grown) by offsetMm, cleaned; reuses the result of an earlier inset of the
    // same outline by the same amount in this letter so that neighbouring parts meet exactly.
    bool insetOutline(const IntPaths& in, float offsetMm, IntPaths& out);

protected:
    const BodyParams callerParams;
    BodyParams params;

    // Set by the step bottom when it built its part for the current letter; only then are
    // the bottom step levels (and the accepted flag) handed to the item.
    bool bottomStepBuilt = false;
    // The outer raise lifted a piece of the top part for the current letter; the join walls
    // follow it only then, so that walls and top stay joined.
    bool outerPieceRaised = false;

private:
    struct InsetMemo {
        IntPaths source;
        float offset = 0.0f;
        IntPaths result;
    };
    std::vector<InsetMemo> insetMemos;
};

// Turns each letter group into a model item with the builder of params.kind; appends every
// item whose build succeeded. Returns the result of the last letter that was built (false
// when none was, or when the kind has no builder).
bool buildLetterModels(const std::vector<IntPaths>& letters, std::vector<ModelItem>& models,
                       const BodyParams& params);

// The builder for a profile kind; null for a kind that has none.
std::unique_ptr<Model3DBase> makeModelBuilder(const BodyParams& params);

}  // namespace qv
