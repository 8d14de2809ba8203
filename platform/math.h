#pragma once
// The platform's math types in one include.
#include "platform/math/aabb.h"
#include "platform/math/color.h"
#include "platform/math/mat4.h"
#include "platform/math/obb2d.h"
#include "platform/math/quaternion.h"
#include "platform/math/ray.h"
#include "platform/math/vec.h"
