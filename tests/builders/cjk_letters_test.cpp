// CJK letters through the Build button's call (buildLetters) with the first-start block, from
// fixtures of their outlines as the text outliner hands them over: each builds one closed
// body in every kind.
//
// "碼" of Noto Sans CJK Bold at the typed size 240 left both steeple roofs open, and a
// hair smaller was refused as "a stroke is only 0.00 mm wide". A corner of one piece lies
// 15 micrometres from the side of another; the roof's coarse outline cleaning moved that
// side over the corner, so the cap was triangulated across the crossing with the corner
// inside it. The level split left the faces round that corner flat while the flank edges
// beside them got their level vertices: a slit in the roof, or, traced as the roof's
// outline, a loop of no width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "cjk_letter_outlines.h"
#include "testkit/mesh_audit.h"
#include "testkit/slice_audit.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

TEST(CjkLetters, NearlyTouchingPiecesBuildClosedInEveryKind) {
    const IntPaths ma = notoSansBoldMa240();
    struct Row {
        float factor;  // the size field's scale of the typed letter
        std::vector<int> kinds;
    };
    const Row rows[] = {
        {1.0f, {kProfilePlain, kProfileLean, kProfileUpBump, kProfileSideBumpArc, kProfileSideBumpTriangle,
                kProfileSteepleArc, kProfileSteepleTriangle, kProfileSlope}},
        // Open in the arc roof and refused as a stroke 0.00 mm wide.
        {0.98715f, {kProfileSteepleArc, kProfileSteepleTriangle}},
    };
    for (const Row& row : rows)
        for (int kind : row.kinds) {
            SCOPED_TRACE(testing::Message() << "factor " << row.factor << " kind " << kind);
            BodyParams wanted;
            wanted.kind = kind;
            const BodyParams params = checkBodyParams(wanted).params;
            const BuiltLetters built = buildLetters({ma}, row.factor, params, Color4B(200, 200, 200, 255));
            for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
            EXPECT_EQ(built.items.size(), 1u);
            if (built.items.size() != 1) continue;
            const auto body = testkit::auditClosedBody(built.items[0].mainMesh);
            EXPECT_TRUE(body.ok) << body.message;
            const auto welded = testkit::auditClosedBody(testkit::weldedByPosition(built.items[0].mainMesh));
            EXPECT_TRUE(welded.ok) << welded.message;
        }
}

}  // namespace
