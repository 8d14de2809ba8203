// The orbit camera both screens look through, with each screen's limits: the design
// screen's (30..3000 mm, 10 mm a notch) and the print screen's (20..200000 mm, 20 mm).
#include "shell/view3d/orbit_camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

const OrbitCamera::Limits kDesign{30.0f, 3000.0f, 10.0f};
const OrbitCamera::Limits kPrint{20.0f, 200000.0f, 20.0f};

TEST(OrbitCamera, WheelStepsWhileInsideTheLimits) {
    struct Case {
        OrbitCamera::Limits limits;
        float from, scroll, to;
    };
    const Case cases[] = {
        {kDesign, 350, 1, 360},   {kDesign, 350, -1, 340}, {kDesign, 2995, 1, 3005},
        {kDesign, 3005, 1, 3005}, {kDesign, 35, -1, 25},   {kDesign, 25, -1, 25},
        {kDesign, 350, 0, 350},   {kPrint, 1050, 1, 1070}, {kPrint, 25, -1, 5},
        {kPrint, 5, -1, 5},       {kPrint, 199990, 1, 200010},
    };
    for (const Case& c : cases) {
        OrbitCamera camera(c.limits);
        camera.distance = c.from;
        camera.wheel(c.scroll);
        EXPECT_FLOAT_EQ(camera.distance, c.to) << c.from << " scroll " << c.scroll;
    }
}

TEST(OrbitCamera, PinchSetsTheEyeInInverseProportionWithinTheLimits) {
    struct Case {
        OrbitCamera::Limits limits;
        float eye, startFingers, fingers, expected;
    };
    const Case cases[] = {
        {kDesign, 350, 200, 400, 175},  {kDesign, 350, 200, 100, 700}, {kDesign, 350, 200, 1, 3000},
        {kDesign, 350, 200, 1e6f, 30},  {kPrint, 1050, 200, 400, 525}, {kPrint, 1050, 200, 4e5f, 20},
        {kDesign, 350, 200, 0, 350},    {kDesign, 350, 200, -5, 350},  {kDesign, 350, 200, NAN, 350},
    };
    for (const Case& c : cases) {
        OrbitCamera camera(c.limits);
        camera.distance = c.eye;
        camera.beginPinch(c.startFingers);
        camera.pinch(c.fingers);
        EXPECT_FLOAT_EQ(camera.distance, c.expected) << c.fingers;
    }
}

TEST(OrbitCamera, ADragAndItsReturnLeaveTheViewWhereItWas) {
    OrbitCamera camera(kDesign);
    camera.rotation = Quaternion(Vec3(1, 0, 0), 1.0471976f);
    const Quaternion start = camera.rotation;
    const Size view(1920, 1080);
    EXPECT_FALSE(camera.orbit(Vec2(900, 500), Vec2(900, 500), view)) << "no movement, no turn";
    EXPECT_FALSE(camera.orbit(Vec2(900, 500), Vec2(950, 500), Size(0, 0))) << "no view, no turn";
    EXPECT_TRUE(camera.rotation == start);

    ASSERT_TRUE(camera.orbit(Vec2(900, 500), Vec2(1000, 540), view));
    EXPECT_FALSE(camera.rotation == start);
    ASSERT_TRUE(camera.orbit(Vec2(1000, 540), Vec2(900, 500), view));
    // The same rotation up to sign.
    const float dot = std::fabs(camera.rotation.x * start.x + camera.rotation.y * start.y +
                                camera.rotation.z * start.z + camera.rotation.w * start.w);
    EXPECT_NEAR(dot, 1.0f, 1e-4f);
}

// The eye sits distance in front of the orbit centre along the turned z; lookAt moves the
// centre in the view's own frame.
TEST(OrbitCamera, TheEyeSitsAtTheDistanceFromTheCentre) {
    OrbitCamera camera(kDesign);
    camera.distance = 350.0f;
    camera.lookAt = Vec3(0.0f, 50.0f, 0.0f);
    camera.rotation = Quaternion(Vec3(1, 0, 0), 3.14159265f / 2.0f);
    const Vec3 eye = camera.transform().transformPoint(Vec3());
    const Vec3 centre = camera.transform().transformPoint(Vec3(0.0f, 0.0f, -350.0f));
    EXPECT_NEAR(eye.distance(centre), 350.0f, 1e-3f);
    // A quarter turn about x takes the view's y to world z and its z to world -y.
    EXPECT_NEAR(eye.x, 0.0f, 1e-3f);
    EXPECT_NEAR(eye.y, -350.0f, 1e-3f);
    EXPECT_NEAR(eye.z, 50.0f, 1e-3f);
}

}  // namespace
}  // namespace qv
