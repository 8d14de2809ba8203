#pragma once
// Component-wise closeness of vectors, reported per component.

#include <gtest/gtest.h>

#include "platform/math/vec.h"

namespace qv::testkit {

inline void expectNear(const Vec3& a, const Vec3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace qv::testkit
