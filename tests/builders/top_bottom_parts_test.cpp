// Top and bottom parts on letters they do not quite fit, built through the Build button's
// call with the panel's first-start block: either a closed body, or a refusal that names a
// stroke the part really does not fit (checked with testkit::hasStrokeNarrowerThan), never a
// fault of the program.
//
// - A wall inset that ends in a sliver (three points a hair apart, where a stroke about twice
//   the wall wide runs out): the rings between two outlines leave it out, and a board's face
//   over the whole inset once kept it, a loop that no wall met ("the body is open").
// - Serifs that part from their stroke within one step of the fillet's arc: the arc refused
//   rings that gained more than one path at once, and the measure meant to name the stroke
//   that ran out bisected on a path count that rises and falls again, found none and let the
//   letter through as a fault.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "builder_fixtures.h"
#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "cjk_letter_outlines.h"
#include "testkit/mesh_audit.h"
#include "testkit/stroke_widths.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

BodyParams panelBlock(int kind, int up, int down, float wall) {
    BodyParams wanted;
    wanted.kind = kind;
    wanted.upMode = up;
    wanted.downMode = down;
    wanted.wallWidth = wall;
    return checkBodyParams(wanted).params;
}

BuiltLetters buildAll(const std::vector<IntPaths>& letters, const BodyParams& params) {
    return buildLetters(letters, 1.0f, params, Color4B(200, 200, 200, 255));
}

void expectClosedBodies(const BuiltLetters& built, std::size_t letters) {
    for (const RefusedLetter& r : built.refused) ADD_FAILURE() << "letter " << r.letter << ": " << r.why.detail;
    EXPECT_EQ(built.items.size(), letters);
    for (const ModelItem& item : built.items) {
        const auto body = testkit::auditClosedBody(item.mainMesh);
        EXPECT_TRUE(body.ok) << body.message;
    }
}

TEST(PartSeams, AWallInsetEndingInASliverHasTheSameLoopsInEveryPart) {
    // The stroke beside a square: the square's inset is whole, the stroke's only a sliver.
    IntPaths letter = zenHeiTingStroke();
    letter.push_back(rect(0, 0, 20, 20));
    for (const int kind : {kProfilePlain, kProfileSideBumpArc, kProfileSideBumpTriangle})
        for (const auto& [up, down] : {std::pair{kUpBoard, kDownPlain}, std::pair{kUpPlain, kDownBoard}}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", top " << up << ", bottom " << down);
            expectClosedBodies(buildAll({letter}, panelBlock(kind, up, down, 1.2f)), 1);
        }

    // The stroke alone keeps nothing inside a 1.2 mm wall but the sliver: refused for the
    // strokes, whatever the parts.
    for (const auto& [up, down] : {std::pair{kUpPlain, kDownPlain}, std::pair{kUpBoard, kDownPlain}}) {
        const IntPaths stroke = zenHeiTingStroke();
        const BuiltLetters built = buildAll({stroke}, panelBlock(kProfilePlain, up, down, 1.2f));
        ASSERT_EQ(built.refused.size(), 1u);
        const Refusal& why = built.refused[0].why;
        EXPECT_TRUE(why.impossible()) << why.detail;
        EXPECT_NEAR(why.neededMm, 2.4f, 1e-4f) << why.detail;
        EXPECT_TRUE(testkit::hasStrokeNarrowerThan(stroke, why.neededMm)) << why.detail;
    }
}

}  // namespace
