// A CJK letter with many narrow gaps, as the design screen hands it to the Build button's
// call (typed at size 240, the size control's factor, the first-start parameter block made
// whole by checkBodyParams), builds a closed body in every profile kind at the sizes where
// the builders once faulted on it:
//  - side-bump arc: the outer and the inner skin of the bulge closed the same gap (an
//    I-shaped counter with a 1.8 mm stem) within one slice, each with flat faces at the
//    slice's height, and the two skins met ("pieces of the body touch");
//  - up-bump: a stroke exactly twice the rim's inset wide left the inset's hole and outline
//    touching in one point, and the rim's walls met along it.
#include <gtest/gtest.h>

#include <string>

#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "testkit/mesh_audit.h"
#include "testkit/slice_audit.h"
#include "typed_nang_outline.h"

using namespace qv;

namespace {

// The size control's factors (an em of 55.33, 57.33, 58.53 and 58.63 mm) as the screen
// hands them over.
const float kFactors[] = {0.965115845f, 1.0f, 1.02093053f, 1.02267468f};

class TypedNang : public testing::TestWithParam<int> {};

TEST_P(TypedNang, BuildsAClosedBodyAtTheSizesThatFaulted) {
    const int kind = GetParam();
    BodyParams wanted;
    wanted.kind = kind;
    const BodyParams params = checkBodyParams(wanted).params;
    const IntPaths letter = glyphs::typedNangOutline();
    for (const float factor : kFactors) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << ", factor " << factor);
        const BuiltLetters built = buildLetters({letter}, factor, params, Color4B(200, 200, 200, 255));
        for (const RefusedLetter& r : built.refused) ADD_FAILURE() << "refused: " << r.why.detail;
        ASSERT_EQ(built.items.size(), 1u);
        const testkit::MeshAuditResult body = testkit::auditClosedBody(built.items[0].mainMesh);
        EXPECT_TRUE(body.ok) << body.message;
        const testkit::MeshAuditResult welded =
            testkit::auditClosedBody(testkit::weldedByPosition(built.items[0].mainMesh));
        EXPECT_TRUE(welded.ok) << welded.message;
    }
}

std::string kindName(const testing::TestParamInfo<int>& info) {
    static const char* const kNames[] = {"Plain",           "Lean",       "UpBump",          "SideBumpArc",
                                         "SideBumpTriangle", "SteepleArc", "SteepleTriangle", "Slope"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryKind, TypedNang, testing::Range(0, 8), kindName);

}  // namespace
