#pragma once
// The lean profile: one end of the body carries the letter outline grown by the lean offset,
// the other the plain outline, and the walls between them lean, built as a stack of thin
// slices. With leanTopEnd set the top end is the grown one (the walls lean outwards going
// up); clear, the bottom end is, and the letter tapers towards the top.
//
// The lean offset, the straight band at the grown end and the choice of step top follow from
// the letter's own parameters: every letter starts from the caller's lean distance.
//
// Every leaning surface (sweeps, slices) is turned to face its own side of the solid by
// where it lies, not by a fixed list of flips, so that a lean of any sign or size, and no
// lean at all (the slices then stand upright), gives an outward body.

#include <optional>
#include <string>

#include "builders/model3d_base.h"

namespace qv {

class Model3DLean : public Model3DBase {
public:
    // The block's lean switch (leanOn) is turned on in the builder's copy: it tells the
    // shared parts that they serve a leaning body, which this profile always is, whether or
    // not the block came through the design screen, which sets it.
    explicit Model3DLean(const BodyParams& callerParams);

    bool build(const IntPaths& letter, ModelItem& item) override;

    // More slices than this would keep the build busy for no visible gain (the panels stop
    // at 20 degrees: about 3.64 slices per millimetre of height); such a letter fails.
    static constexpr int kMaxSlices = 2000;

    // tan(A) for A in degrees, as the lean arithmetic uses it (single precision).
    static float leanTangent(float degrees);
    // Slices of the leaning walls: one per 0.1 mm of horizontal lean over the height H.
    // Above kMaxSlices (or for a tangent that is not a finite positive number) the count
    // is returned as it is, or -1, and the build refuses the letter.
    static long long sliceCount(float t, float H);

    // The lean offset L0 of the letter's grown end (mm); rewrites leanDistance in the
    // private copy to the straight band the joining step still has to build. A lean
    // distance beyond the leaning part makes it negative: the end called grown is then
    // the smaller one, and the walls lean the other way.
    float computeLeanOffset();

    // The lean offset of the letter being built (set by computeLevels).
    float leanOffset() const { return leanOffset_; }

protected:
    LetterLevels computeLevels() override;
    std::optional<Refusal> prepareContours(const IntPaths& letter, float leanOffset, const LetterLevels& levels,
                                           LetterOutlines& outlines) const override;

    // Bottom parts of a leaning body.
    Part buildBoardBottom(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const;
    Part buildBoardBottomUpperEnd(const LetterLevels& levels, const LetterOutlines& o) const;
    Part buildStepBottomUpperEnd(const LetterLevels& levels, const LetterOutlines& o) const;
    Part buildStepBottom(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const;

    // Step tops of a leaning body.
    // Both leave the wall's inner foot as the part's outline and hand back the outer foot,
    // where the leaning walls end.
    Part buildStepTop(const LetterLevels& levels, const LetterOutlines& o, IntPaths& outerFoot) const;
    Part buildStepTopSteep(const LetterLevels& levels, const LetterOutlines& o, IntPaths& outerFoot) const;
    Part buildStepTopStraightEnd(const LetterLevels& levels, const LetterOutlines& o) const;

    // The leaning walls between the parts and the straight walls of the grown end.
    Joined joinLeanParts(const LetterLevels& levels, BodyMesh& bottom, BodyMesh& top, const LetterOutlines& o,
                         std::vector<BodySection>& bands) const;

    // One slice of a leaning wall, from outline `from` at zFrom to `to` at zTo, facing
    // away from the letter (outward) or towards it. Upright when the outlines are the same.
    bool strip(const IntPaths& from, float zFrom, const IntPaths& to, float zTo, bool outward,
               BodyMesh& mesh) const;
    // A sloped surface from X (offset a from the base outline, height za) to Y (offset b,
    // height zb), facing away from the letter (outward) or towards it. Upright when X and
    // Y are the same outline. False when it cannot be built.
    // maxSpan bounds the offsets one strip of the sweep spans (buildChamferRing).
    bool sweep(const IntPaths& base, const IntPaths& X, float a, float za, const IntPaths& Y, float b, float zb,
               bool outward, BodyMesh& mesh, float maxSpan = 0.0f) const;

    float leanOffset_ = 0.0f;
    std::optional<Refusal> leanFault_;
};

}  // namespace qv
