#pragma once
// The letter-body parameter block the builder tests and benchmarks are measured with: an
// 0.8 mm pen, 20 mm letters, a 1 mm wall, plain parts whose sizes are the ones the
// fixtures' volumes and levels were worked out for, and no profile values. A person's
// first-start block (BodyParams{}, from the parameter table) is thinner and taller; the
// fixtures keep this one so that their figures stay comparable from run to run.
#include "builders/body_params.h"
#include "testkit/fixture_block.h"

namespace qv::testkit {

inline BodyParams fixtureBlock() {
    BodyParams p;
    p.kind = kProfilePlain;
    p.penWidth = 0.8f;
    p.letterHeight = 20.0f;
    p.wallWidth = 1.0f;
    p.upStepWidth = 2.4f;
    p.upStepHeight = 2.0f;
    p.downStepHeight = 0.0f;
    p.downStepWidth = 0.0f;
    p.upMode = kUpPlain;
    p.downMode = kDownPlain;
    p.bottomBoardHeight = 2.0f;
    p.topBoardHeight = 2.0f;
    p.filletRadius = 0.0f;
    p.widenWidth = 1.2f;
    p.widenOutward = 1;
    p.outerRaise = 0.0f;
    p.withSupport = 0;
    p.leanAngle = 0.0f;
    p.leanDistance = 0.0f;
    p.leanTopEnd = 0;
    p.upBumpHeight = 0.0f;
    p.sideBumpRadius = 0.0f;
    p.sideBumpUpperHeight = 0.0f;
    p.sideBumpLowerHeight = 0.0f;
    p.slopeHeight = 1.0f;
    p.slopeDirection = 1;
    p.steepleValue = 0.0f;
    return p;
}

}  // namespace qv::testkit
