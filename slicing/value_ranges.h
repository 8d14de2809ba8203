#pragma once
// The range of every print value the person types, written once: the print-parameter
// dialog refuses (and says) a typed value outside it, the slicing job refuses a job that
// carries one, the slicer configuration is never written with one, and qvslicer refuses a
// configuration value outside it. A value the dialog takes therefore reaches the print as
// typed; nothing between the dialog and the engine changes it unsaid.
//
// Every comparison with a range is made in single precision (withinRange): the values are
// floats from the typed text on, in the record, the slicer settings and the configuration
// file as qvslicer reads it. An end like 0.4 has no exact binary form, and the float nearest
// it lies above the double nearest it: compared with the double, the top of the range itself
// would be refused.
//
// Ranges are in the units of the slicer settings (a ratio 1.2, not 120 %); a dialog row
// that shows a percent multiplies them by 100.

#include <cmath>
#include <limits>
#include <string_view>

#include "platform/number_text.h"

namespace qv {

struct ValueRange {
    double low, high;
};

namespace PrintRange {
inline constexpr ValueRange kLayerHeight{0.1, 0.4};               // mm; the engine's layers stay below the pen
inline constexpr ValueRange kExtrusionRatio{0.5, 2.0};
inline constexpr ValueRange kPrintSpeed{10.0, 250.0};              // mm/s
// The outer walls print at the print speed, but never faster than this (the slicer settings
// hold their limit in this range); the dialog says so for a print speed above it.
inline constexpr double kOuterWallSpeedMost = 200.0;               // mm/s
// The top layers (a board's face) likewise print at most this fast; said for a print speed above it.
inline constexpr double kTopLayerSpeedMost = 70.0;                 // mm/s
inline constexpr ValueRange kTravelSpeed{100.0, 500.0};            // mm/s
inline constexpr ValueRange kLiftHeight{0.0, 5.0};                 // mm
inline constexpr ValueRange kFirstExtrusionRatio{1.0, 2.0};
inline constexpr ValueRange kFirstLayerSpeed{10.0, 50.0};          // mm/s
inline constexpr ValueRange kRetractSpeed{5.0, 300.0};             // mm/s
inline constexpr ValueRange kRetractLength{0.0, 50.0};             // mm
inline constexpr ValueRange kExtrudeSpeed{5.0, 300.0};             // mm/s
inline constexpr ValueRange kExtraLength{0.0, 10.0};               // mm
inline constexpr ValueRange kRetractExtrudeLength{0.0, 100.0};     // mm
inline constexpr ValueRange kColourChangeSpeedRatio{0.1, 1.0};
inline constexpr ValueRange kDecelerateArea{25.0, 500.0};          // mm^2
inline constexpr ValueRange kStartSpeedRatio{0.5, 1.0};
inline constexpr ValueRange kStartDistance{10.0, 150.0};           // mm
inline constexpr ValueRange kHangSpeedRatio{0.1, 1.0};
inline constexpr ValueRange kAcceleration{100.0, 8000.0};          // mm/s^2
inline constexpr ValueRange kZSpeed{5.0, 100.0};                   // mm/s
inline constexpr ValueRange kZAcceleration{100.0, 500.0};          // mm/s^2
inline constexpr ValueRange kPlatformTemp{0.0, 200.0};             // degrees C
// A nozzle below 170 degrees melts none of the printer's materials (and firmware refuses to
// extrude that cold): 0, "no heating", would start the print with a cold nozzle.
inline constexpr ValueRange kExtruderTemp{170.0, 260.0};           // degrees C
}  // namespace PrintRange

// v within [low, high] in single precision; never for NaN.
constexpr bool withinRange(float v, float low, float high) { return v >= low && v <= high; }
constexpr bool withinRange(float v, ValueRange r) {
    return withinRange(v, static_cast<float>(r.low), static_cast<float>(r.high));
}
// A number read as a double (typed or stored text) within [low, high] as the float record
// will hold it (a typed 0.1 read as a double lies below the float bound 0.1f); never for
// NaN or a number no float holds.
inline bool textValueWithinRange(double v, float low, float high) {
    if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
    return withinRange(static_cast<float>(v), low, high);
}

}  // namespace qv
