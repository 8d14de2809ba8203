#pragma once
// The up-bump profile: the wall ends in a raised rim. The outer edge of the wall top stays
// low and a ring set in from the outline by 1.2 mm stands up by the bump height. A wall wide
// enough for the rim and a pen line beside it carries the rim on its own top; a narrower
// wall gets a rim one pen wide that a sloped ceiling carries over the hollow.

#include "builders/model3d_base.h"

namespace qv {

class Model3DUpBump : public Model3DBase {
public:
    using Model3DBase::Model3DBase;

    bool build(const IntPaths& letter, ModelItem& item) override;

    // True when the narrow builder makes the rim (pen + 1.2 mm, less a small margin, is
    // wider than the wall).
    static bool narrowWall(float penWidth, float wallWidth);
    // The inset of the rim from the outline in the narrow builder.
    static constexpr float kRimInset = 1.2f;

protected:
    Part buildBumpTopWide(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const;
    Part buildBumpTopNarrow(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets,
                            float a) const;
};

}  // namespace qv
