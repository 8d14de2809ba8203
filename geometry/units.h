#pragma once
// The one pair of unit conversions between float millimetres (contours, meshes) and
// integer path units (thousandths of a millimetre, for union and offset). Seams weld by
// exact position, so every part of a body must convert through these two functions.

#include <cmath>
#include <cstdint>

namespace qv {

inline constexpr float kPathUnitsPerMm = 1000.0f;
// Areas of integer paths (square path units) per square millimetre, for area thresholds
// stated in mm².
inline constexpr double kSquarePathUnitsPerSquareMm = 1.0e6;

// Largest magnitude we hand to Clipper: far beyond any print bed, far below the range
// where Clipper refuses coordinates (about 4.6e18).
inline constexpr float kMaxPathCoordinate = 1.0e15f;

// Millimetres to path units: multiply in float, truncate toward zero. Non-finite input
// never reaches the integer conversion (that would be undefined): NaN becomes 0 and
// infinities clamp to the largest accepted coordinate.
inline std::int64_t mmToPathUnits(float mm) {
    const float v = mm * kPathUnitsPerMm;
    if (std::isnan(v)) return 0;
    if (v >= kMaxPathCoordinate) return static_cast<std::int64_t>(kMaxPathCoordinate);
    if (v <= -kMaxPathCoordinate) return -static_cast<std::int64_t>(kMaxPathCoordinate);
    return static_cast<std::int64_t>(v);
}

// Millimetres to path units rounded to the nearest unit (in double precision), for
// coordinates that came from whole path units and went through float: x * 1000 of such a
// float often lands just under the whole number, and truncation would move the point a
// unit. Non-finite or huge input is kept in range as in mmToPathUnits.
inline std::int64_t mmToPathUnitsRounded(float mm) {
    const double v = static_cast<double>(mm) * static_cast<double>(kPathUnitsPerMm);
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(kMaxPathCoordinate)) return static_cast<std::int64_t>(kMaxPathCoordinate);
    if (v <= -static_cast<double>(kMaxPathCoordinate)) return -static_cast<std::int64_t>(kMaxPathCoordinate);
    return static_cast<std::int64_t>(std::llround(v));
}

// A path coordinate scaled by a factor, as a build scales the design's outlines to the
// chosen size: the coordinate as a float, multiplied in float, truncated toward zero, with
// non-finite or huge products kept in range as in mmToPathUnits.
inline std::int64_t scalePathUnits(std::int64_t units, float factor) {
    const float v = static_cast<float>(static_cast<double>(units)) * factor;
    if (std::isnan(v)) return 0;
    if (v >= kMaxPathCoordinate) return static_cast<std::int64_t>(kMaxPathCoordinate);
    if (v <= -kMaxPathCoordinate) return -static_cast<std::int64_t>(kMaxPathCoordinate);
    return static_cast<std::int64_t>(v);
}

// Path units to millimetres: divide (not multiply by 0.001f, which rounds differently).
inline float pathUnitsToMm(std::int64_t units) { return static_cast<float>(static_cast<double>(units)) / kPathUnitsPerMm; }

}  // namespace qv
