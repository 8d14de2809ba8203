#pragma once
// Degree/radian factors, one per precision. Single precision is what the program's float
// angles use (its value is the float nearest pi/180, 0.01745329238474369 as a double); the
// double one is for the few formulas that work in double throughout.

namespace qv {

inline constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
inline constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;
inline constexpr double kDegToRadD = 3.14159265358979323846 / 180.0;
inline constexpr double kRadToDegD = 180.0 / 3.14159265358979323846;

static_assert(kDegToRad == 0.017453292f, "the float factor is the float nearest pi/180");

}  // namespace qv
