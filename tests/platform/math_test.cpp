/*
 * Checks the math types against hand-worked values: zero vectors under normalising, unsigned
 * angles that never come out as NaN, column-major Mat4 where points take translation and vectors
 * do not, the order in which a product applies its factors, counter-clockwise rotations, a
 * quaternion lerp that stays unit length, inverses with singular detection, AABB growth and colour
 * conversion. The tests are independent and share only kPi.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/math.h"
#include "testkit/expect_near.h"

using namespace qv;
using qv::testkit::expectNear;

namespace {
constexpr float kPi = 3.14159265358979f;
}  // namespace

// A zero-length vector has no direction, so normalising it must leave it zero rather than divide
// by zero; (0, 3, 4) has length 5, which gives (0, 0.6, 0.8).
TEST(MathVec, NormalisingZeroStaysZero) {
    Vec3 z;
    z.normalize();
    EXPECT_EQ(z, Vec3::ZERO);
    Vec2 z2;
    z2.normalize();
    EXPECT_EQ(z2, Vec2::ZERO);
    EXPECT_EQ(Vec3(0, 3, 4).getNormalized(), Vec3(0, 0.6f, 0.8f));
}

TEST(MathVec, AngleIsUnsignedAndNeverNaN) {
    // Expected angles are in radians, and both the zero-vector cases and the tiny vectors must
    // give 0.
    struct Case { Vec3 a, b; float expect; } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, kPi / 2},
        {{0, 1, 0}, {1, 0, 0}, kPi / 2},  // unsigned: same as the other way round
        {{1, 0, 0}, {-1, 0, 0}, kPi},
        {{1, 0, 0}, {2, 0, 0}, 0},
        {{0, 0, 0}, {1, 0, 0}, 0},
        {{0, 0, 0}, {0, 0, 0}, 0},
        {{1e-30f, 0, 0}, {0, 1e-30f, 0}, 0},  // underflowing products: no NaN either
    };
    for (const auto& c : cases) {
        float a = Vec3::angle(c.a, c.b);
        EXPECT_FALSE(std::isnan(a));
        EXPECT_GE(a, 0.0f);
        EXPECT_NEAR(a, c.expect, 1e-5f);
    }
}

// As a point, (1, 1, 1) gains (1, 2, 3) and becomes (2, 3, 4); as a vector it is left as it was.
TEST(MathMat4, PointsTranslateVectorsDoNot) {
    Mat4 t = Mat4::createTranslation(1, 2, 3);
    expectNear(t.transformPoint(Vec3(1, 1, 1)), Vec3(2, 3, 4));
    expectNear(t.transformVector(Vec3(1, 1, 1)), Vec3(1, 1, 1));
    // Column-major storage: translation in elements 12..14.
    EXPECT_EQ(t.m[12], 1.0f);
    EXPECT_EQ(t.m[13], 2.0f);
    EXPECT_EQ(t.m[14], 3.0f);
}

// For t * r, the point (1, 0, 0) is first turned to (0, 1, 0) and then moved to (10, 1, 0); for r
// * t, it is first moved to (11, 0, 0) and then turned to (0, 11, 0).
TEST(MathMat4, RightHandFactorAppliesFirst) {
    Mat4 t = Mat4::createTranslation(10, 0, 0);
    Mat4 r = Mat4::createRotationZ(kPi / 2);
    // t * r: rotate first, then move.
    expectNear((t * r).transformPoint(Vec3(1, 0, 0)), Vec3(10, 1, 0));
    // r * t: move first, then rotate.
    expectNear((r * t).transformPoint(Vec3(1, 0, 0)), Vec3(0, 11, 0));
}

TEST(MathMat4, RotationsFollowTheRightHandRule) {
    expectNear(Mat4::createRotationX(kPi / 2).transformVector(Vec3(0, 1, 0)), Vec3(0, 0, 1));
    expectNear(Mat4::createRotationY(kPi / 2).transformVector(Vec3(0, 0, 1)), Vec3(1, 0, 0));
    expectNear(Mat4::createRotationZ(kPi / 2).transformVector(Vec3(1, 0, 0)), Vec3(0, 1, 0));
    // The axis (0, 0, 2) is not unit length, yet the result matches a quarter turn about z.
    expectNear(Mat4::createRotation(Vec3(0, 0, 2), kPi / 2).transformVector(Vec3(1, 0, 0)), Vec3(0, 1, 0));
    Quaternion q(Vec3(0, 0, 1), kPi / 2);
    expectNear(Mat4::createRotation(q).transformVector(Vec3(1, 0, 0)), Vec3(0, 1, 0));
    expectNear(q * Vec3(1, 0, 0), Vec3(0, 1, 0));
}

TEST(MathQuaternion, LerpStaysARotationAndTakesTheShortWay) {
    const Quaternion a;  // identity
    const Quaternion quarter(Vec3(0, 0, 1), kPi / 2);
    const Quaternion flipped(-quarter.x, -quarter.y, -quarter.z, -quarter.w);  // the same turn
    // Both signs must give the same halfway result; quarter is about (0, 0, 0.7071, 0.7071).
    for (const Quaternion& b : {quarter, flipped}) {
        const Quaternion half = Quaternion::lerp(a, b, 0.5f);
        EXPECT_NEAR(half.x * half.x + half.y * half.y + half.z * half.z + half.w * half.w, 1.0f, 1e-5f);
        // Halfway is a turn of 45 degrees about z, not of 135 the long way round.
        expectNear(half * Vec3(1, 0, 0), Vec3(std::cos(kPi / 4), std::sin(kPi / 4), 0), 1e-5f);
    }
    expectNear(Quaternion::lerp(a, flipped, 1.0f) * Vec3(1, 0, 0), Vec3(0, 1, 0), 1e-5f);
}

TEST(MathMat4, InverseUndoesTransform) {
    Mat4 m = Mat4::createTranslation(3, -2, 5) * Mat4::createRotation(Vec3(1, 1, 0), 0.7f) * Mat4::createScale(2, 3, 0.5f);
    Mat4 inv = m.getInversed();
    Vec3 p(1.5f, -4.0f, 2.0f);
    expectNear(inv.transformPoint(m.transformPoint(p)), p, 1e-4f);
    // A zero scale on x collapses space onto a plane, so the matrix has no inverse and inverse()
    // reports false.
    Mat4 singular = Mat4::createScale(0, 1, 1);
    EXPECT_FALSE(singular.inverse());
}

TEST(MathAabb, DefaultIsResetAndGrowsFromFirstPoint) {
    AABB box;
    EXPECT_TRUE(box.isEmpty());
    Vec3 pts[] = {{1, 2, 3}, {-1, 5, 0}};
    // The default box is empty, so the points alone set the corners: min per axis (-1, 2, 0), max
    // (1, 5, 3), and the centre is their average, (0, 3.5, 1.5).
    box.updateMinMax(pts, 2);
    EXPECT_EQ(box._min, Vec3(-1, 2, 0));
    EXPECT_EQ(box._max, Vec3(1, 5, 3));
    EXPECT_EQ(box.getCenter(), Vec3(0, 3.5f, 1.5f));
}

TEST(MathColor, ConversionsClampAndRound) {
    // 0.5 * 255 = 127.5 becomes 128, -1 clamps to 0 and 2 clamps to 255; the other way round, 51 /
    // 255 gives 0.2 and the missing alpha becomes 1.
    EXPECT_EQ(Color4B(Color4F(1.0f, 0.5f, -1.0f, 2.0f)), Color4B(255, 128, 0, 255));
    EXPECT_EQ(Color4F(Color3B(255, 0, 51)), Color4F(1.0f, 0.0f, 0.2f, 1.0f));
    EXPECT_EQ(Color4F(), Color4F(0, 0, 0, 0));
}
