#pragma once
// The side-bump profiles: the letter's side walls bulge outwards between a straight lower
// band and a straight upper band, along a circular arc (kind 3) or a tent (kind 4) as deep
// as the bump depth. Board parts shorten the straight band they end by their own height.
// The inner wall follows the bulge at the wall's width, so the wall keeps its thickness.

#include "builders/model3d_base.h"

namespace qv {

class MeshWelder;

class Model3DSideBump : public Model3DBase {
public:
    using Model3DBase::Model3DBase;

    bool build(const IntPaths& letter, ModelItem& item) override;

    // The arc's depth, circle radius and slice count for a side band of height d.
    struct Arc {
        float depth = 0.0f;
        float radius = 0.0f;
        int slices = 0;
    };
    static Arc arcFor(float d, float r);
    // The tent's depth for a side band of height d (no lower bound for a positive r).
    static float tentDepth(float d, float r);
    static int sliceCount(float d);

protected:
    // The base's step bottom with a shorter tread and the bands of a wall that bulges above.
    Part buildSideStepBottom(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const;
    // The base's step top with its outer wall carried down to the ledge's foot (Z2), where
    // the upper straight band takes over, and the bands of a wall that bulges below.
    Part buildSideStepTop(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const;
    // The upper straight band under a step top that drops the outer wall by stepDrop: what
    // is left of the band below the step's foot, never less than 0.3 mm.
    static float upperBandUnderStep(float upper, float stepDrop);
    // The bulging side between zLo and zHi: strips between successive offsets of the base
    // outline, the last ones ending exactly on the top part's outlines (outerTop, innerTop).
    // Each strip is welded into body as soon as it is built.
    bool buildSide(float zLo, float zHi, const LetterOutlines& o, const IntPaths& outerTop,
                   const IntPaths& innerTop, MeshWelder& body, std::vector<BodySection>& bands) const;
};

}  // namespace qv
