#pragma once
// The letter-body builder base: builds the plain profile (a hollow shell of a bottom part,
// a top part, an outer wall along the outline and an inner wall along the outline inset by
// the wall width, plus the height bands that describe the same body to the slicer) and
// supplies the levels, working outlines, part builders and finishing steps that the
// profile builders reuse.
//
// One letter is a sequence of steps over values: computeLevels gives the letter's levels,
// prepareContours its working outlines, each part builder takes both (const) and returns a
// Part (its mesh, the outlines a neighbour must reuse, its bands and the levels as the part
// leaves them, or the reason it failed); the joining and finishing steps take what the
// parts made. A profile builder overrides build and reuses the steps it needs.
//
// Orientation convention that every wall formula here depends on: flipFaceWinding swaps
// two corners of each face but leaves edges and neighbours as they were, so the boundary
// loops of a flipped part are still walked against the winding the part was triangulated
// with. The wall face orders below give outward-facing walls only under exactly that
// convention; do not rebuild a part's topology between flipping it and walking its loops.
//
// Seams weld by exact position: a wall takes its points from the loops of the part it
// starts on, its top row is set to exactly the level of the part it meets, and an inset
// that must match a neighbouring part is reused rather than recomputed (InsetMemo).

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builders/body_params.h"
#include "builders/letter_refusal.h"
#include "builders/model_item.h"
#include "geometry/body_mesh.h"
#include "geometry/body_section.h"
#include "geometry/contour.h"

namespace qv {

class SpareWork;

// The heights of one letter (mm). The part builders hand back changed levels in their Part.
struct LetterLevels {
    float wallBase = 0.0f;     // where the outer wall starts
    float totalHeight = 0.0f;  // where the outer wall ends
    float floorTop = 0.0f;     // where the inner wall starts
    float topStart = 0.0f;     // where the inner wall ends (underside of the top part)
    float topStepLevels[2] = {0.0f, 0.0f};
    float bottomStepLevels[2] = {0.0f, 0.0f};
    // The step bottom built its part for this letter: only then are the bottom step levels
    // (and the accepted flag) handed to the item.
    bool bottomStepBuilt = false;
    // The outer raise lifted a piece of the top part: the join walls follow it only then,
    // so that walls and top stay joined.
    bool outerPieceRaised = false;
};

// The working outlines of one letter (path units).
struct LetterOutlines {
    IntPaths base;       // the outline every offset starts from
    IntPaths drawn;      // the letter's paths united as drawn, before base was cleaned from them
    IntPaths bottomIn;   // outer outline of the bottom part
    IntPaths bottomOut;  // inner outline of the bottom part (where the inner wall stands)
    IntPaths topIn;      // outer outline of the top part
    IntPaths topOut;     // inner outline of the top part
    IntPaths topInner;   // innermost outline of a step or fillet top
    float bottomOffset = 0.0f;  // lean offset of the bottom end (0 without lean)
    float topOffset = 0.0f;     // lean offset of the top end
    BodySection leading;        // the base outline as the bands' leading section
};

// What a part builder makes. On failure only `failure` and `refusal` are meaningful.
struct Part {
    BodyMesh mesh;
    IntPaths out;    // the part's inner outline: the inner wall and the other part reuse it
    IntPaths inner;  // the innermost outline (step and fillet tops)
    std::vector<BodySection> bands;
    LetterLevels levels;  // the letter's levels as this part leaves them
    std::string failure;  // why the part could not be built; empty when it was
    Refusal refusal;      // the same, for the person

    bool ok() const { return failure.empty(); }
    // A part that a step of its own could not build: a fault of the program.
    static Part failed(std::string why) { return failed(Refusal::programFault(std::move(why))); }
    static Part failed(Refusal why) {
        Part p;
        p.failure = why.detail.empty() ? std::string("failed") : why.detail;
        p.refusal = std::move(why);
        return p;
    }
};

// Insets of the letter's outlines already computed, so that neighbouring parts that inset
// the same outline by the same amount meet exactly. One memo per letter.
class InsetMemo {
public:
    // in inset (or grown) by offsetMm, cleaned, without sliver paths (withoutSlivers): a
    // part that triangulates the inset whole and one that triangulates the ring up to it
    // then have the same loops there. Empty when nothing is left.
    IntPaths inset(const IntPaths& in, float offsetMm);

private:
    struct Entry {
        IntPaths source;
        float offset = 0.0f;
        IntPaths result;
    };
    std::vector<Entry> entries_;
};

// The four outline sets of the export (ModelItem's bottomOutline, topOutline,
// bottomInnerOutline, topInnerOutline).
struct OutlineSets {
    std::vector<Contour> bottom, top, bottomInner, topInner;
};

// What one letter's build produced besides the item, kept until the next letter: the
// levels, outlines and bands (before they were tied to the mesh) and, for a letter that
// failed, "step: cause" and the same for the person.
struct LetterRecord {
    LetterLevels levels;
    LetterOutlines outlines;
    std::vector<BodySection> bands;
    std::string failure;
    Refusal refusal;
};

// Bands appended to a part's band list. A ring band of a width under 1.35 pen widths is
// written as a filled band instead.
void addBandSection(std::vector<BodySection>& bands, float z0, const IntPaths& paths, std::int32_t kind,
                    float offset0, float width0, float extraOffset, float z1, float offset1, float width1);
void addRingSection(std::vector<BodySection>& bands, float penWidth, float z0, float offset0,
                    const IntPaths& paths, float innerOffset, float extraOffset, float z1, float offset1,
                    float width1);

class Model3DBase {
public:
    explicit Model3DBase(const BodyParams& callerParams);
    virtual ~Model3DBase() = default;

    Model3DBase(const Model3DBase&) = delete;
    Model3DBase& operator=(const Model3DBase&) = delete;

    // Builds one letter into item. True when the item is complete and may be kept; when
    // false, lastLetter().failure says which step failed and why.
    virtual bool build(const IntPaths& letter, ModelItem& item);

    // Every letter starts from the caller's block: whatever a build derived or normalised
    // in the private copy is dropped.
    void restoreParams() { params = callerParams; }

    // Idle workers of a dispatch that a long letter may hand independent steps to (none:
    // every step is done here).
    void shareWork(SpareWork* spare) { spare_ = spare; }

    const BodyParams& workingParams() const { return params; }
    const LetterRecord& lastLetter() const { return last_; }

protected:
    // ---- The steps of a letter, in build order.

    // The levels of a new letter; normalises the modes of the private copy (unknown modes
    // and negative step heights become plain).
    virtual LetterLevels computeLevels();
    // Empty when the levels are sound; otherwise what is wrong (levels that cross, a board
    // without thickness, a wall width that is not a positive length).
    std::string levelsFault(const LetterLevels& levels) const;
    // The same as a refusal for the person (NoRoomForParts, or a program fault for levels
    // that are no numbers); nothing when the levels are sound.
    std::optional<Refusal> levelsRefusal(const LetterLevels& levels) const;
    // The working outlines of the letter: its paths united (pieces that share an edge become
    // one outline, pieces that meet in a point are parted there, see touching_outlines.h).
    // A refusal when pieces are drawn over each other or nothing is left of the outline.
    virtual std::optional<Refusal> prepareContours(const IntPaths& letter, float leanOffset,
                                                   const LetterLevels& levels, LetterOutlines& outlines) const;

    // The refusal of a part that insets `in` by insetMm and finds nothing left (see
    // strokesTooThin), or a stroke that runs out on the way (strokeTooNarrow), told in the
    // widths of the letter as drawn wherever `in` is made from it: the base outline cleaned
    // from the drawing (the cleaning cuts a curve's chords up to a few hundredths of a
    // millimetre deeper, by as much as how finely the curve was drawn lets it), or an end
    // grown or shrunk from it by a lean, whose strokes are wider or narrower by twice the
    // lean offset, as is the need then told. Any other outline is measured as it is.
    Refusal strokesTooThinIn(const IntPaths& in, float insetMm, const char* part,
                             RefusalKind kind = RefusalKind::StrokesTooNarrow) const;
    std::optional<Refusal> strokeTooNarrowIn(const IntPaths& in, float insetMm, const char* part) const;
    // The refusal of a part that offsets `in` by offsetMm (the wall's inset, in most parts)
    // and finds nothing left: strokesTooThinIn for an inset, so that the person learns the
    // widest stroke, or that it is at the limit, whichever end of a leaning body was inset;
    // a fault for an outline grown (insetVanished). endOffset is the lean offset of the end
    // the part stands on, when offsetMm includes it: an end the lean shrinks takes twice that
    // from every stroke before the wall takes its share, so the lean is what stands in the
    // way there (a wall as thin as the pen leaves nothing else to give).
    Refusal insetVanishedIn(const IntPaths& in, float offsetMm, float endOffset = 0.0f) const;
    // strokesTooThinIn for a step's ledge, as a function of the inset.
    auto ledgeTooThin(const IntPaths& in) const {
        return [this, &in](float insetMm) {
            return strokesTooThinIn(in, insetMm, "the step's ledge", RefusalKind::StepTooWide);
        };
    }
    // The drawn letter and how far `in` lies outside it, when `in` is made from it as above.
    const IntPaths& widthsFrom(const IntPaths& in, float& grownBy) const;

    virtual Part buildBottom(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const;
    virtual Part buildTop(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const;

    // Part builders.
    // floor: the outline the inner walls rise from, when it is not `in` inset by offset.
    Part buildBoardPart(const LetterLevels& levels, float offset, const IntPaths& in, const Color4F& colour, float z,
                        bool topSide, InsetMemo& insets, const IntPaths* floor = nullptr) const;
    // leanOffset: the end's lean offset from prepareContours (0 for the plain profile).
    Part buildPlainPart(const LetterLevels& levels, const IntPaths& baseOutline, const IntPaths& in, float offset,
                        float z, float endOffset, bool topSide, float leanOffset, InsetMemo& insets) const;
    Part buildArchedTop(const LetterLevels& levels, float offset, const IntPaths& in, float z, const Color4F& colour,
                        InsetMemo& insets) const;
    Part buildUpStepPart(const LetterLevels& levels, const IntPaths& baseOutline, const IntPaths& in,
                         InsetMemo& insets) const;
    Part buildFilletPart(const LetterLevels& levels, const IntPaths& in, const Color4F& colour,
                         InsetMemo& insets) const;
    Part buildWidenOutward(const LetterLevels& levels, float b, const IntPaths& baseOutline, const IntPaths& in,
                           float z, const Color4F& colour, InsetMemo& insets) const;
    Part buildWidenInward(const LetterLevels& levels, float b, const IntPaths& baseOutline, const IntPaths& in,
                          float z, const Color4F& colour, InsetMemo& insets) const;
    // lowerSlopeEnd: where the lower slope ends and the tread begins (an offset of in);
    // by default 1.6 tan 30 degrees inside the step's wall. base: when given, the outlines
    // inside the wall are offsets of *base by baseOffset more than the same offsets of in
    // (a leaning body's grown end, whose walls above are offsets of the letter's own outline).
    Part buildDownStepPart(const LetterLevels& levels, const IntPaths& in, InsetMemo& insets,
                           std::optional<float> lowerSlopeEnd = std::nullopt, const IntPaths* base = nullptr,
                           float baseOffset = 0.0f) const;

    // The rounded surface from the outline inset by `offset` (or from *baseRing when given,
    // the neighbour's own outline) at baseZ, along the circular profile. False when a strip
    // or ring is missing, so that the arc would not reach its inner edge. lastRing and lastZ
    // receive the arc's inner edge.
    bool filletArc(const IntPaths& in, BodyMesh& mesh, float radius, float sweepDegrees, float offset, float baseZ,
                   const IntPaths* baseRing = nullptr, IntPaths* lastRing = nullptr, float* lastZ = nullptr) const;
    // The middle of the fillet top: the wall under the outer arc's inner edge
    // (arcInnerEdge, the outline inset by the radius), the lip and the slopes down to `out`
    // at zPrime.
    bool filletCentre(const LetterLevels& levels, float sPrime, const IntPaths& in, const IntPaths& out,
                      float zPrime, BodyMesh& mesh, const IntPaths& arcInnerEdge) const;

    // Empty when the shaped parts keep apart; otherwise why not (the step bottom's tread at
    // or above the top's underside).
    std::string shapedPartsFault(const LetterLevels& levels) const;

    // Walls between the parts, and the outer raise. The walls come back in `walls`; the
    // levels may record that the top's outer piece was raised.
    struct Joined {
        std::vector<BodyMesh> walls;
        LetterLevels levels;
        std::string failure;
    };
    virtual Joined joinParts(const LetterLevels& levels, BodyMesh& bottom, BodyMesh& top, const IntPaths& bottomIn,
                             const IntPaths& bottomOut, const IntPaths& topIn) const;
    // Lifts the top's piece on the outermost outline by the outer raise; true when it did.
    bool raiseOuterPiece(const LetterLevels& levels, const IntPaths& topIn, BodyMesh& bottom, BodyMesh& top) const;
    std::vector<BodyMesh> buildJoinWalls(const LetterLevels& levels, BodyMesh& bottom, const BodyMesh& top,
                                         const IntPaths& outerPaths, const IntPaths& innerPaths, float outerTop,
                                         float innerTop) const;
    int findPieceAtContour(float za, const IntPath& path, const BodyMesh& mesh, float zb) const;

    // Sloped strip and offset sweep.
    bool buildStripBetween(const IntPaths& outer, const IntPaths& inner, float zInner, BodyMesh& mesh,
                           float zOuter) const;
    // The same strip over region, the contours of the even-odd union of outer and inner
    // (unionToContours), for a caller that has already united them (an empty region is
    // united here). With zipLoops the strip is first walked loop by loop (zipLoopStrip):
    // the walked strip comes without links and the region is not needed; the general
    // triangulation of the region takes over where the walk fails.
    bool buildStripOver(const IntPaths& outer, const IntPaths& inner, const std::vector<Contour>& region, float zInner,
                        BodyMesh& mesh, float zOuter, bool zipLoops = false) const;
    // The steps of buildStripOver, for a builder that reuses a strip's flat stage. zipStrip
    // is the loop walk (false, mesh cleared, when it cannot be walked); where only some loops
    // pair up it walks those and triangulates the rest (zipLoopStripPartly). flatStrip is the
    // general strip up to its heights: region triangulated at z = 0, each vertex labelled
    // by the outline it lies on (1 outer, 2 inner, 0 neither; onInner: on inner, also when
    // on outer as well) and the edges along one outline flipped; false when the strip
    // would lose a piece or the region does not triangulate, and (joined set) when the
    // union joined a loop of one outline to a loop of the other across the gap between
    // them, which the triangulation then leaves uncovered: buildStripOver walks such a strip
    // instead, and fails if the walk cannot cover it either. liftFlatStrip puts each vertex
    // at zInner or zOuter and splits what is left flat.
    static bool zipStrip(const IntPaths& outer, const IntPaths& inner, float zInner, BodyMesh& mesh, float zOuter);
    bool flatStrip(const IntPaths& outer, const IntPaths& inner, const std::vector<Contour>& region, BodyMesh& mesh,
                   std::vector<bool>& onInner, bool* joined = nullptr) const;
    static void liftFlatStrip(BodyMesh& mesh, const std::vector<bool>& onInner, float zInner, float zOuter);
    // A sweep from start (at startOffset from source) to end, through rings of source offset
    // in steps of 0.05 mm; rings that keep the last strip's loops and point counts are passed
    // over, so one strip spans them. maxSpan (mm, 0: no bound) bounds the offsets one strip
    // spans: a strip across many rings strays from the slope where the outline turns
    // sharply, by up to its span, and a surface swept close by needs it nearer.
    bool buildChamferRing(const IntPaths& source, const IntPaths& start, const IntPaths& end, float startOffset,
                          float endOffset, float zStart, float zEnd, BodyMesh& mesh,
                          std::vector<BodySection>& scratch, float maxSpan = 0.0f) const;

    // Walls, bottom and top welded into one body.
    BodyMesh mergeIntoModel(BodyMesh& bottom, BodyMesh& top, std::vector<BodyMesh>& walls) const;
    // Bands tied to the body's pieces, support, interior points, outline sets, step levels.
    // sets: the outline sets when already made (else they are made here).
    void finishItem(const LetterLevels& levels, const LetterOutlines& o, std::vector<BodySection> bands,
                    ModelItem& item, std::optional<OutlineSets> sets = std::nullopt) const;
    void finishBuild(const LetterLevels& levels, const LetterOutlines& o, ModelItem& item) const;

    // Support body, interior points and outline sets.
    void buildSupportMesh(const IntPaths& bottomIn, ModelItem& item) const;
    std::vector<Vec2> pieceInteriorPoints(const IntPaths& paths) const;
    void fillOutlineSets(const LetterOutlines& o, ModelItem& item) const;
    // The same sets, for an item whose band list is empty (noBands) or not.
    OutlineSets outlineSets(const LetterOutlines& o, bool noBands) const;

    // Records a failed step for the caller and returns false: fail for a step whose own
    // check rejected what it made (a fault of the program), refuse for a letter the
    // parameters make impossible, and the part's own account for a failed part.
    bool fail(const char* step, const std::string& cause);
    bool refuse(const char* step, Refusal why);
    bool fail(const char* step, const Part& part) {
        Refusal why = part.refusal;
        if (why.detail.empty()) why.detail = part.failure;
        return refuse(step, std::move(why));
    }
    // The opening every profile shares: a fresh letter record with its levels and outlines.
    // False, with the reason recorded, when the levels are unsound or the paths do not unite.
    bool startLetter(const IntPaths& letter);
    // A finished bottom or top part: checked, and the levels and outlines it leaves taken
    // over into the letter record. False, with the reason recorded, when it failed.
    // After the parts: false, with the reason recorded, when the levels they left cross or
    // the shaped parts meet (the letter height leaves no room between them).
    bool levelsHold(const LetterLevels& levels);
    bool acceptBottom(const Part& bottom);
    bool acceptTop(const Part& top);

    const BodyParams callerParams;
    BodyParams params;
    LetterRecord last_;
    SpareWork* spare_ = nullptr;
};

// Turns each letter group into a model item with the builder of params.kind, letters on a
// pool of worker threads; appends every item whose build succeeded, in letter order.
// Returns the result of the last letter that was built (false when none was, or when the
// kind has no builder). A letter that failed is logged with its reason; failures, when
// given, receives one entry per letter ("" for a letter that built or was empty), and
// refusals the same for the person (a program fault with an empty detail where nothing
// failed). An exception thrown by a builder is rethrown here.
bool buildLetterModels(const std::vector<IntPaths>& letters, std::vector<ModelItem>& models,
                       const BodyParams& params, std::vector<std::string>* failures = nullptr,
                       std::vector<Refusal>* refusals = nullptr);

// What became of one letter in a dispatch.
struct LetterOutcome {
    bool attempted = false;  // the letter had paths and the kind a builder
    std::optional<ModelItem> item;
    std::string failure;       // "step: cause"; empty when built
    Refusal refusal;           // the same for the person
    std::exception_ptr error;  // what a builder threw, if it did
};
// The letters built as buildLetterModels builds them, one outcome per letter, nothing
// logged or rethrown. Empty for a kind without a builder. Every body a builder hands back
// passes the final check (handOverFault) first; one that fails it is refused as a fault of
// the program, its detail "final check: " and what the check found.
std::vector<LetterOutcome> dispatchLetters(const std::vector<IntPaths>& letters, const BodyParams& params);

// Called with every body a builder hands back, before the final check, on the worker that
// built it: for tests that hand the check a faulty body through the real build path. The
// program sets none. Set it only while no build runs.
using BuiltBodyHook = std::function<void(ModelItem&)>;
void setBuiltBodyHook(BuiltBodyHook hook);

// The builder for a profile kind; null for a kind that has none.
std::unique_ptr<Model3DBase> makeModelBuilder(const BodyParams& params);

}  // namespace qv
