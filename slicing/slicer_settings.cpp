/*
 * Describes every slicer setting in one static table of rows, each tying a section and key name to
 * a value type, a default, bounds and an accessor that yields the address of the matching field
 * inside a SlicerSettings. clampSlicerSettings walks that table to pull numeric fields into their
 * bounds, then applies a few limits that link fields to one another. typedSettingOutsideRange
 * walks the same table and reports the first field, among the rows marked with a trailing true,
 * that lies outside its range, without changing anything. A separate set of ten two-way name
 * tables, shared by the whole process and guarded by one mutex, maps enum setting values to names
 * and back. initSlicerEnumNames must run before slicerEnumName or slicerEnumValue can find any
 * entry.
 */
#include "slicing/slicer_settings.h"

#include <boost/bimap.hpp>

#include <array>
#include <locale>
#include <mutex>
#include <sstream>

#include "slicing/value_ranges.h"

namespace qv {

namespace {

using NameTable = boost::bimap<int, std::string>;

// Holds all enum name tables together with the mutex that serialises their filling and lookup, so
// one lock covers every table at once.
struct EnumTables {
    // Taken by initSlicerEnumNames, slicerEnumName and slicerEnumValue for the whole of each call,
    // so a lookup never sees a table that is half filled.
    std::mutex mutex;
    // Lookups index this array by the SlicerEnum value cast to an index, so each table's position
    // must match its enumerator's numeric value. The ten entries match the ten fillTable calls in
    // initSlicerEnumNames, and an index at or past 10 would run off the array.
    std::array<NameTable, 10> tables;
};

// Returns the single shared instance; a function-local static is built on first use, so the tables
// exist before any caller reaches them, whatever the order in which static objects start up.
EnumTables& enumTables() {
    // C++ runs this construction once, even when several threads make the first call at the same
    // time.
    static EnumTables tables;
    return tables;
}

// Numbers the given names from 0 in list order and stores each pair, so the position of a name in
// the list is its stored value.
void fillTable(NameTable& table, std::initializer_list<const char*> names) {
    // A table that already has entries is left alone, which lets initSlicerEnumNames run any
    // number of times without renumbering or doubling entries.
    if (!table.empty()) return;
    // Values start at 0 and rise by one per name; for a list of four names the stored values are
    // 0, 1, 2 and 3.
    int value = 0;
    // A bimap rejects a pair whose int or whose name is already present, so a name repeated inside
    // one list would keep only its first value. The same name may still appear in different
    // tables, as the lists in initSlicerEnumNames do.
    for (const char* name : names) table.insert(NameTable::value_type(value++, name));
}

// Forces value into the closed interval from low to high, converting both bounds to the field's
// own type first. For an int field the bounds are truncated, so a row with bounds 1 to 20 clamps 0
// to 1 and 25 to 20.
template <typename T>
void clampField(T& value, double low, double high) {
    // The lower bound is applied first and the upper second; if a row ever had low above high, the
    // value would end at high.
    if (value < static_cast<T>(low)) value = static_cast<T>(low);
    // Comparisons with a NaN are always false, so neither step changes a NaN float, which is why
    // clampSlicerSettings replaces NaN before calling here.
    if (value > static_cast<T>(high)) value = static_cast<T>(high);
}

}  // namespace

#define QV_FIELD(group, key) [](SlicerSettings& s) -> void* { return &s.group.key; }

// Returns the single ordered list of every setting row; its order sets the order in which
// clampSlicerSettings walks fields and which error typedSettingOutsideRange reports first.
const std::vector<SlicerKeyInfo>& slicerSettingKeys() {
    // Each row gives section, key, type, default, a range flag, low and high bounds, the enum name
    // table, the field accessor and, on some rows, a trailing true. Rows with the trailing true
    // take their bounds from PrintRange and are checked by typedSettingOutsideRange rather than
    // clamped. Bool and Enum rows carry false with bounds of 0 to 0. Key names repeat across
    // sections, such as enable or firstExtrusionRatio, so a row is found by section and key
    // together, never by key alone. Top-level rows use an empty section.
    static const std::vector<SlicerKeyInfo> keys = {
        {"", "precision", SlicerKeyType::Float, 0.1, true, 0.01, 0.4, SlicerEnum::StopPos, QV_FIELD(top, precision)},
        {"", "filamentDiameter", SlicerKeyType::Float, 1.75, true, 0.5, 10, SlicerEnum::StopPos, QV_FIELD(top, filamentDiameter)},
        {"", "extrusionRatio", SlicerKeyType::Float, 1.09, true, PrintRange::kExtrusionRatio.low, PrintRange::kExtrusionRatio.high, SlicerEnum::StopPos, QV_FIELD(top, extrusionRatio), true},
        {"", "firstExtrusionRatio", SlicerKeyType::Float, 1.09, true, 0.5, 2, SlicerEnum::StopPos, QV_FIELD(top, firstExtrusionRatio)},
        {"", "layerHeight", SlicerKeyType::Float, 0.18, true, PrintRange::kLayerHeight.low, PrintRange::kLayerHeight.high, SlicerEnum::StopPos, QV_FIELD(top, layerHeight), true},
        {"", "firstLayerHeight", SlicerKeyType::Float, 0.27, true, 0.01, 0.5, SlicerEnum::StopPos, QV_FIELD(top, firstLayerHeight)},
        {"", "pathWidth", SlicerKeyType::Float, 0.4, true, 0.2, 2, SlicerEnum::StopPos, QV_FIELD(top, pathWidth)},
        {"", "baseSpeed", SlicerKeyType::Float, 80, true, PrintRange::kPrintSpeed.low, PrintRange::kPrintSpeed.high, SlicerEnum::StopPos, QV_FIELD(top, baseSpeed), true},
        {"", "travelSpeed", SlicerKeyType::Float, 120, true, PrintRange::kTravelSpeed.low, PrintRange::kTravelSpeed.high, SlicerEnum::StopPos, QV_FIELD(top, travelSpeed), true},
        {"", "travelZSpeed", SlicerKeyType::Float, 7, true, PrintRange::kZSpeed.low, PrintRange::kZSpeed.high, SlicerEnum::StopPos, QV_FIELD(top, travelZSpeed), true},
        {"", "minSpeed", SlicerKeyType::Int, 5, true, 1, 20, SlicerEnum::StopPos, QV_FIELD(top, minSpeed)},
        {"", "rightTemp", SlicerKeyType::Int, 200, true, PrintRange::kExtruderTemp.low, PrintRange::kExtruderTemp.high, SlicerEnum::StopPos, QV_FIELD(top, rightTemp), true},
        {"", "leftTemp", SlicerKeyType::Int, 200, true, PrintRange::kExtruderTemp.low, PrintRange::kExtruderTemp.high, SlicerEnum::StopPos, QV_FIELD(top, leftTemp), true},
        {"", "combinedExtruder", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(top, combinedExtruder)},
        {"", "platTemp", SlicerKeyType::Int, 50, true, PrintRange::kPlatformTemp.low, PrintRange::kPlatformTemp.high, SlicerEnum::StopPos, QV_FIELD(top, platTemp), true},
        {"", "platPartition", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(top, platPartition)},
        {"", "lineNumber", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(top, lineNumber)},
        {"", "lineNumberMod", SlicerKeyType::Int, 0, true, 0, 1000000000, SlicerEnum::StopPos, QV_FIELD(top, lineNumberMod)},
        {"", "stopPos", SlicerKeyType::Enum, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(top, stopPos)},
        {"", "startEndFlavor", SlicerKeyType::Enum, 0, false, 0, 0, SlicerEnum::StartEndFlavor, QV_FIELD(top, startEndFlavor)},
        {"", "fixPolyClockwise", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(top, fixPolyClockwise)},
        {"coordTransform", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(coordTransform, enable)},
        {"coordTransform", "scaleX", SlicerKeyType::Float, 1, true, 0.1, 10, SlicerEnum::StopPos, QV_FIELD(coordTransform, scaleX)},
        {"coordTransform", "scaleY", SlicerKeyType::Float, 1, true, 0.1, 10, SlicerEnum::StopPos, QV_FIELD(coordTransform, scaleY)},
        {"coordTransform", "scaleZ", SlicerKeyType::Float, 1, true, 0.1, 10, SlicerEnum::StopPos, QV_FIELD(coordTransform, scaleZ)},
        {"dimension", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(dimension, enable)},
        {"dimension", "innerOfs", SlicerKeyType::Float, 0.1, true, -10, 10, SlicerEnum::StopPos, QV_FIELD(dimension, innerOfs)},
        {"dimension", "outerOfs", SlicerKeyType::Float, 0, true, -10, 10, SlicerEnum::StopPos, QV_FIELD(dimension, outerOfs)},
        {"shell", "count", SlicerKeyType::Int, 2, true, 0, 10, SlicerEnum::StopPos, QV_FIELD(shell, count)},
        {"shell", "outerMaxSpeed", SlicerKeyType::Float, 40, true, 10, PrintRange::kOuterWallSpeedMost, SlicerEnum::StopPos, QV_FIELD(shell, outerMaxSpeed)},
        {"shell", "outerSpeedRatio", SlicerKeyType::Float, 0.5, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(shell, outerSpeedRatio)},
        {"shell", "hangOuterSpeedRatioQV", SlicerKeyType::Float, 0.5, true, PrintRange::kHangSpeedRatio.low, PrintRange::kHangSpeedRatio.high, SlicerEnum::StopPos, QV_FIELD(shell, hangOuterSpeedRatioQV), true},
        {"shell", "visibleInnerSpeedRatio", SlicerKeyType::Float, 0.7, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(shell, visibleInnerSpeedRatio)},
        {"shell", "invisibleInnerSpeedRatio", SlicerKeyType::Float, 1, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(shell, invisibleInnerSpeedRatio)},
        {"shell", "innerOverlapRatio", SlicerKeyType::Float, 0.3, true, 0, 0.5, SlicerEnum::StopPos, QV_FIELD(shell, innerOverlapRatio)},
        {"shell", "maxThinwallRatio", SlicerKeyType::Float, 1.3, true, 1.1, 1.9, SlicerEnum::StopPos, QV_FIELD(shell, maxThinwallRatio)},
        {"shell", "minThinwallRatio", SlicerKeyType::Float, 0.4, true, 0.2, 0.8, SlicerEnum::StopPos, QV_FIELD(shell, minThinwallRatio)},
        {"shell", "minInnerShellRatio", SlicerKeyType::Float, 4, true, 1, 15, SlicerEnum::StopPos, QV_FIELD(shell, minInnerShellRatio)},
        {"shell", "fragThresholdRatio", SlicerKeyType::Float, 15, true, 1, 100, SlicerEnum::StopPos, QV_FIELD(shell, fragThresholdRatio)},
        {"shell", "fixedThicknessPart", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(shell, fixedThicknessPart)},
        {"shell", "firstExtrusionRatio", SlicerKeyType::Float, 1.09, true, PrintRange::kFirstExtrusionRatio.low, PrintRange::kFirstExtrusionRatio.high, SlicerEnum::StopPos, QV_FIELD(shell, firstExtrusionRatio), true},
        {"shell", "seamSpeedRatio", SlicerKeyType::Float, 0.15, true, 0.05, 0.3, SlicerEnum::StopPos, QV_FIELD(shell, seamSpeedRatio)},
        {"shell", "seamDecelerateDist", SlicerKeyType::Float, 10, true, 0, 20, SlicerEnum::StopPos, QV_FIELD(shell, seamDecelerateDist)},
        {"shell", "startMode", SlicerKeyType::Enum, 0, false, 0, 0, SlicerEnum::ShellStartMode, QV_FIELD(shell, startMode)},
        {"shell", "startClosestX0", SlicerKeyType::Float, -10000, true, -10000, 10000, SlicerEnum::StopPos, QV_FIELD(shell, startClosestX0)},
        {"shell", "startClosestY0", SlicerKeyType::Float, -100, true, -10000, 10000, SlicerEnum::StopPos, QV_FIELD(shell, startClosestY0)},
        {"shell", "startClosestX1", SlicerKeyType::Float, -10000, true, -10000, 10000, SlicerEnum::StopPos, QV_FIELD(shell, startClosestX1)},
        {"shell", "startClosestY1", SlicerKeyType::Float, -100, true, -10000, 10000, SlicerEnum::StopPos, QV_FIELD(shell, startClosestY1)},
        {"shell", "maxConcaveAngle", SlicerKeyType::Float, 175, true, 10, 180, SlicerEnum::StopPos, QV_FIELD(shell, maxConcaveAngle)},
        {"shell", "maxConvexAngle", SlicerKeyType::Float, 150, true, 10, 180, SlicerEnum::StopPos, QV_FIELD(shell, maxConvexAngle)},
        {"shell", "alterableStart", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(shell, alterableStart)},
        {"shell", "decSpeedAreaThreshold", SlicerKeyType::Float, 30, true, 0, 500, SlicerEnum::StopPos, QV_FIELD(shell, decSpeedAreaThreshold)},
        {"shell", "shellPlanType", SlicerKeyType::Enum, 0, false, 0, 0, SlicerEnum::ShellPlanType, QV_FIELD(shell, shellPlanType)},
        {"liningShell", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(liningShell, enable)},
        {"liningShell", "extruderId", SlicerKeyType::Int, 1, true, 0, 1, SlicerEnum::StopPos, QV_FIELD(liningShell, extruderId)},
        {"liningShell", "bottomDisableThickness", SlicerKeyType::Float, 0, true, 0, 1000, SlicerEnum::StopPos, QV_FIELD(liningShell, bottomDisableThickness)},
        {"liningShell", "topDisableThickness", SlicerKeyType::Float, 0, true, 0, 1000, SlicerEnum::StopPos, QV_FIELD(liningShell, topDisableThickness)},
        {"infill", "topSolidCnt", SlicerKeyType::Int, 3, true, 0, 30, SlicerEnum::StopPos, QV_FIELD(infill, topSolidCnt)},
        {"infill", "bottomSolidCnt", SlicerKeyType::Int, 3, true, 0, 30, SlicerEnum::StopPos, QV_FIELD(infill, bottomSolidCnt)},
        {"infill", "density", SlicerKeyType::Float, 0.15, true, 0, 1, SlicerEnum::StopPos, QV_FIELD(infill, density)},
        {"infill", "solidDensity", SlicerKeyType::Float, 1, true, 0, 1, SlicerEnum::StopPos, QV_FIELD(infill, solidDensity)},
        {"infill", "shape", SlicerKeyType::Enum, 2, false, 0, 0, SlicerEnum::InfillShape, QV_FIELD(infill, shape)},
        {"infill", "overlapRatio", SlicerKeyType::Float, 0.15, true, -0.7, 0.7, SlicerEnum::StopPos, QV_FIELD(infill, overlapRatio)},
        {"infill", "startAngle", SlicerKeyType::Int, 45, true, 0, 180, SlicerEnum::StopPos, QV_FIELD(infill, startAngle)},
        {"infill", "crossAngle", SlicerKeyType::Int, 90, true, 0, 180, SlicerEnum::StopPos, QV_FIELD(infill, crossAngle)},
        {"infill", "topMaxSpeed", SlicerKeyType::Int, 70, true, 10, 200, SlicerEnum::StopPos, QV_FIELD(infill, topMaxSpeed)},
        {"infill", "solidSpeedRatio", SlicerKeyType::Float, 0.7, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(infill, solidSpeedRatio)},
        {"infill", "sparseSpeedRatio", SlicerKeyType::Float, 1, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(infill, sparseSpeedRatio)},
        {"infill", "solidCombineCnt", SlicerKeyType::Int, 1, true, 1, 4, SlicerEnum::StopPos, QV_FIELD(infill, solidCombineCnt)},
        {"infill", "sparseCombineCnt", SlicerKeyType::Int, 2, true, 1, 4, SlicerEnum::StopPos, QV_FIELD(infill, sparseCombineCnt)},
        {"infill", "minCombineLayerArea", SlicerKeyType::Float, 150, true, 0, 10000, SlicerEnum::StopPos, QV_FIELD(infill, minCombineLayerArea)},
        {"infill", "insideSolidInterval", SlicerKeyType::Int, 0, true, 0, 9999, SlicerEnum::StopPos, QV_FIELD(infill, insideSolidInterval)},
        {"infill", "insideSolidCnt", SlicerKeyType::Int, 1, true, 1, 30, SlicerEnum::StopPos, QV_FIELD(infill, insideSolidCnt)},
        {"infill", "maxThinwallRatio", SlicerKeyType::Float, 1.71, true, 1, 2, SlicerEnum::StopPos, QV_FIELD(infill, maxThinwallRatio)},
        {"infill", "thinwallRatioStep", SlicerKeyType::Float, 0.5, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(infill, thinwallRatioStep)},
        {"infill", "thinwallStepCnt", SlicerKeyType::Int, 3, true, 1, 10, SlicerEnum::StopPos, QV_FIELD(infill, thinwallStepCnt)},
        {"infill", "sparseExtrusionRatio", SlicerKeyType::Float, 1.09, true, 0.5, 5, SlicerEnum::StopPos, QV_FIELD(infill, sparseExtrusionRatio)},
        {"infill", "firstExtrusionRatio", SlicerKeyType::Float, 1.09, true, 0.5, 2, SlicerEnum::StopPos, QV_FIELD(infill, firstExtrusionRatio)},
        {"infill", "decSpeedAreaThreshold", SlicerKeyType::Float, 30, true, 0, 500, SlicerEnum::StopPos, QV_FIELD(infill, decSpeedAreaThreshold)},
        {"bridge", "enable", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(bridge, enable)},
        {"bridge", "minArea", SlicerKeyType::Float, 15, true, 5, 500, SlicerEnum::StopPos, QV_FIELD(bridge, minArea)},
        {"bridge", "speedRatio", SlicerKeyType::Float, 0.8, true, 0.5, 1, SlicerEnum::StopPos, QV_FIELD(bridge, speedRatio)},
        {"bridge", "angleResolution", SlicerKeyType::Int, 15, true, 5, 30, SlicerEnum::StopPos, QV_FIELD(bridge, angleResolution)},
        {"holeInfill", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(holeInfill, enable)},
        {"holeInfill", "bottomLayerCnt", SlicerKeyType::Int, 3, true, 1, 100, SlicerEnum::StopPos, QV_FIELD(holeInfill, bottomLayerCnt)},
        {"holeInfill", "density", SlicerKeyType::Float, 0.3, true, 0, 1, SlicerEnum::StopPos, QV_FIELD(holeInfill, density)},
        {"holeInfill", "shape", SlicerKeyType::Enum, 1, false, 0, 0, SlicerEnum::HoleInfillShape, QV_FIELD(holeInfill, shape)},
        {"holeInfill", "overlapRatio", SlicerKeyType::Float, 0.15, true, -0.7, 0.7, SlicerEnum::StopPos, QV_FIELD(holeInfill, overlapRatio)},
        {"holeInfill", "speedRatio", SlicerKeyType::Float, 1, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(holeInfill, speedRatio)},
        {"raft", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(raft, enable)},
        {"raft", "extruderId", SlicerKeyType::Int, 0, true, 0, 1, SlicerEnum::StopPos, QV_FIELD(raft, extruderId)},
        {"raft", "margin", SlicerKeyType::Float, 5, true, 3, 10, SlicerEnum::StopPos, QV_FIELD(raft, margin)},
        {"raft", "liftHeight", SlicerKeyType::Float, 0.2, true, 0, 0.4, SlicerEnum::StopPos, QV_FIELD(raft, liftHeight)},
        {"raft", "aboveExtrusionRatio", SlicerKeyType::Float, 0.6, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(raft, aboveExtrusionRatio)},
        {"raft", "outlineMaxSpeed", SlicerKeyType::Int, 80, true, 20, 200, SlicerEnum::StopPos, QV_FIELD(raft, outlineMaxSpeed)},
        {"raft", "bottomHeight", SlicerKeyType::Float, 0.4, true, 0.2, 1, SlicerEnum::StopPos, QV_FIELD(raft, bottomHeight)},
        {"raft", "bottomWidth", SlicerKeyType::Float, 2, true, 0.4, 4, SlicerEnum::StopPos, QV_FIELD(raft, bottomWidth)},
        {"raft", "bottomDensity", SlicerKeyType::Float, 0.5, true, 0.01, 1, SlicerEnum::StopPos, QV_FIELD(raft, bottomDensity)},
        {"raft", "bottomLayerCnt", SlicerKeyType::Int, 1, true, 1, 3, SlicerEnum::StopPos, QV_FIELD(raft, bottomLayerCnt)},
        {"raft", "bottomSpeed", SlicerKeyType::Int, 10, true, 5, 100, SlicerEnum::StopPos, QV_FIELD(raft, bottomSpeed)},
        {"raft", "bottomAboveHeight", SlicerKeyType::Float, 0.4, true, 0.2, 1, SlicerEnum::StopPos, QV_FIELD(raft, bottomAboveHeight)},
        {"raft", "bottomAboveWidth0", SlicerKeyType::Float, 1.5, true, 0.4, 4, SlicerEnum::StopPos, QV_FIELD(raft, bottomAboveWidth0)},
        {"raft", "bottomAboveWidth1", SlicerKeyType::Float, 1, true, 0.4, 4, SlicerEnum::StopPos, QV_FIELD(raft, bottomAboveWidth1)},
        {"raft", "bottomAboveLayerCnt", SlicerKeyType::Int, 0, true, 0, 3, SlicerEnum::StopPos, QV_FIELD(raft, bottomAboveLayerCnt)},
        {"raft", "bottomAboveSpeed", SlicerKeyType::Int, 15, true, 5, 100, SlicerEnum::StopPos, QV_FIELD(raft, bottomAboveSpeed)},
        {"raft", "middleHeight", SlicerKeyType::Float, 0.2, true, 0.1, 0.4, SlicerEnum::StopPos, QV_FIELD(raft, middleHeight)},
        {"raft", "middleWidth", SlicerKeyType::Float, 0.4, true, 0.1, 2, SlicerEnum::StopPos, QV_FIELD(raft, middleWidth)},
        {"raft", "middleDensity", SlicerKeyType::Float, 0.3, true, 0.01, 1, SlicerEnum::StopPos, QV_FIELD(raft, middleDensity)},
        {"raft", "middleLayerCnt", SlicerKeyType::Int, 1, true, 0, 3, SlicerEnum::StopPos, QV_FIELD(raft, middleLayerCnt)},
        {"raft", "middleSpeed", SlicerKeyType::Int, 60, true, 20, 200, SlicerEnum::StopPos, QV_FIELD(raft, middleSpeed)},
        {"raft", "topHeight", SlicerKeyType::Float, 0.2, true, 0.1, 0.4, SlicerEnum::StopPos, QV_FIELD(raft, topHeight)},
        {"raft", "topWidth", SlicerKeyType::Float, 0.4, true, 0.1, 2, SlicerEnum::StopPos, QV_FIELD(raft, topWidth)},
        {"raft", "topDensity", SlicerKeyType::Float, 0.95, true, 0.01, 1, SlicerEnum::StopPos, QV_FIELD(raft, topDensity)},
        {"raft", "topCrossAngle", SlicerKeyType::Int, 90, true, 0, 180, SlicerEnum::StopPos, QV_FIELD(raft, topCrossAngle)},
        {"raft", "topLayerCnt", SlicerKeyType::Int, 2, true, 1, 4, SlicerEnum::StopPos, QV_FIELD(raft, topLayerCnt)},
        {"raft", "topSpeed", SlicerKeyType::Int, 60, true, 20, 200, SlicerEnum::StopPos, QV_FIELD(raft, topSpeed)},
        {"raft", "bottomTempAdjust", SlicerKeyType::Int, 5, true, 0, 20, SlicerEnum::StopPos, QV_FIELD(raft, bottomTempAdjust)},
        {"calPad", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(calPad, enable)},
        {"calPad", "layerHeight", SlicerKeyType::Float, 0.2, true, 0.05, 0.4, SlicerEnum::StopPos, QV_FIELD(calPad, layerHeight)},
        {"calPad", "margin", SlicerKeyType::Float, 5, true, 3, 10, SlicerEnum::StopPos, QV_FIELD(calPad, margin)},
        {"calPad", "density", SlicerKeyType::Float, 0.3, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(calPad, density)},
        {"calPad", "speed", SlicerKeyType::Int, 80, true, 10, 200, SlicerEnum::StopPos, QV_FIELD(calPad, speed)},
        {"preExtrude", "enable", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(preExtrude, enable)},
        {"preExtrude", "margin", SlicerKeyType::Float, 5, true, 3, 10, SlicerEnum::StopPos, QV_FIELD(preExtrude, margin)},
        {"preExtrude", "length0", SlicerKeyType::Float, 120, true, 25, 1000, SlicerEnum::StopPos, QV_FIELD(preExtrude, length0)},
        {"preExtrude", "length1", SlicerKeyType::Float, 120, true, 25, 1000, SlicerEnum::StopPos, QV_FIELD(preExtrude, length1)},
        {"preExtrude", "maxSquaredSize", SlicerKeyType::Float, 60, true, 0, 500, SlicerEnum::StopPos, QV_FIELD(preExtrude, maxSquaredSize)},
        {"preExtrude", "layerHeight", SlicerKeyType::Float, 0.2, true, 0.1, 0.4, SlicerEnum::StopPos, QV_FIELD(preExtrude, layerHeight)},
        {"preExtrude", "pathWidth", SlicerKeyType::Float, 1.6, true, 0.4, 2, SlicerEnum::StopPos, QV_FIELD(preExtrude, pathWidth)},
        {"preExtrude", "speed", SlicerKeyType::Int, 20, true, 10, 50, SlicerEnum::StopPos, QV_FIELD(preExtrude, speed)},
        {"retract", "lengthT0", SlicerKeyType::Float, 1.3, true, PrintRange::kRetractLength.low, PrintRange::kRetractLength.high, SlicerEnum::StopPos, QV_FIELD(retract, lengthT0), true},
        {"retract", "retractSpeedT0", SlicerKeyType::Int, 30, true, PrintRange::kRetractSpeed.low, PrintRange::kRetractSpeed.high, SlicerEnum::StopPos, QV_FIELD(retract, retractSpeedT0), true},
        {"retract", "extrudeSpeedT0", SlicerKeyType::Int, 30, true, PrintRange::kExtrudeSpeed.low, PrintRange::kExtrudeSpeed.high, SlicerEnum::StopPos, QV_FIELD(retract, extrudeSpeedT0), true},
        {"retract", "overExtrudeT0", SlicerKeyType::Float, 0, true, PrintRange::kExtraLength.low, PrintRange::kExtraLength.high, SlicerEnum::StopPos, QV_FIELD(retract, overExtrudeT0), true},
        {"retract", "lengthT1", SlicerKeyType::Float, 1.3, true, PrintRange::kRetractLength.low, PrintRange::kRetractLength.high, SlicerEnum::StopPos, QV_FIELD(retract, lengthT1), true},
        {"retract", "retractSpeedT1", SlicerKeyType::Int, 30, true, PrintRange::kRetractSpeed.low, PrintRange::kRetractSpeed.high, SlicerEnum::StopPos, QV_FIELD(retract, retractSpeedT1), true},
        {"retract", "extrudeSpeedT1", SlicerKeyType::Int, 30, true, PrintRange::kExtrudeSpeed.low, PrintRange::kExtrudeSpeed.high, SlicerEnum::StopPos, QV_FIELD(retract, extrudeSpeedT1), true},
        {"retract", "overExtrudeT1", SlicerKeyType::Float, 0, true, PrintRange::kExtraLength.low, PrintRange::kExtraLength.high, SlicerEnum::StopPos, QV_FIELD(retract, overExtrudeT1), true},
        {"retract", "lengthE0", SlicerKeyType::Float, 1.3, true, PrintRange::kRetractExtrudeLength.low, PrintRange::kRetractExtrudeLength.high, SlicerEnum::StopPos, QV_FIELD(retract, lengthE0), true},
        {"retract", "retractSpeedE0", SlicerKeyType::Int, 30, true, PrintRange::kRetractSpeed.low, PrintRange::kRetractSpeed.high, SlicerEnum::StopPos, QV_FIELD(retract, retractSpeedE0), true},
        {"retract", "extrudeSpeedE0", SlicerKeyType::Int, 30, true, PrintRange::kExtrudeSpeed.low, PrintRange::kExtrudeSpeed.high, SlicerEnum::StopPos, QV_FIELD(retract, extrudeSpeedE0), true},
        {"retract", "overExtrudeE0", SlicerKeyType::Float, 0, true, -150, 150, SlicerEnum::StopPos, QV_FIELD(retract, overExtrudeE0)},
        {"retract", "lengthE1", SlicerKeyType::Float, 1.3, true, PrintRange::kRetractExtrudeLength.low, PrintRange::kRetractExtrudeLength.high, SlicerEnum::StopPos, QV_FIELD(retract, lengthE1), true},
        {"retract", "retractSpeedE1", SlicerKeyType::Int, 30, true, PrintRange::kRetractSpeed.low, PrintRange::kRetractSpeed.high, SlicerEnum::StopPos, QV_FIELD(retract, retractSpeedE1), true},
        {"retract", "extrudeSpeedE1", SlicerKeyType::Int, 30, true, PrintRange::kExtrudeSpeed.low, PrintRange::kExtrudeSpeed.high, SlicerEnum::StopPos, QV_FIELD(retract, extrudeSpeedE1), true},
        {"retract", "overExtrudeE1", SlicerKeyType::Float, 0, true, -150, 150, SlicerEnum::StopPos, QV_FIELD(retract, overExtrudeE1)},
        {"retract", "insideEnableDistRatio", SlicerKeyType::Float, 1, true, 0, 100, SlicerEnum::StopPos, QV_FIELD(retract, insideEnableDistRatio)},
        {"retract", "outsideEnableDistRatio", SlicerKeyType::Float, 0, true, 0, 100, SlicerEnum::StopPos, QV_FIELD(retract, outsideEnableDistRatio)},
        {"retract", "interiorEnable", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(retract, interiorEnable)},
        {"retract", "changeExtruderEnable", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(retract, changeExtruderEnable)},
        {"retract", "useCmdG2", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(retract, useCmdG2)},
        {"wall", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(wall, enable)},
        {"wall", "count", SlicerKeyType::Int, 2, true, 1, 5, SlicerEnum::StopPos, QV_FIELD(wall, count)},
        {"wall", "distance", SlicerKeyType::Float, 2.5, true, 1, 15, SlicerEnum::StopPos, QV_FIELD(wall, distance)},
        {"wall", "speed", SlicerKeyType::Int, 60, true, 10, 200, SlicerEnum::StopPos, QV_FIELD(wall, speed)},
        {"wall", "extrusionRatio", SlicerKeyType::Float, 1.09, true, 0.5, 2, SlicerEnum::StopPos, QV_FIELD(wall, extrusionRatio)},
        {"wall", "excludeInterior", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(wall, excludeInterior)},
        {"brim", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(brim, enable)},
        {"brim", "extruderId", SlicerKeyType::Int, 0, true, 0, 1, SlicerEnum::StopPos, QV_FIELD(brim, extruderId)},
        {"brim", "margin", SlicerKeyType::Float, 5, true, 1, 10, SlicerEnum::StopPos, QV_FIELD(brim, margin)},
        {"brim", "spaceToModel", SlicerKeyType::Float, 0, true, 0, 1, SlicerEnum::StopPos, QV_FIELD(brim, spaceToModel)},
        {"brim", "layerCnt", SlicerKeyType::Int, 1, true, 1, 5, SlicerEnum::StopPos, QV_FIELD(brim, layerCnt)},
        {"brim", "speed", SlicerKeyType::Int, 60, true, 10, 200, SlicerEnum::StopPos, QV_FIELD(brim, speed)},
        {"brim", "excludeInterior", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(brim, excludeInterior)},
        {"primeTower", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(primeTower, enable)},
        {"primeTower", "combinedTower", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(primeTower, combinedTower)},
        {"primeTower", "posX0", SlicerKeyType::Float, 50, true, -1000, 1000, SlicerEnum::StopPos, QV_FIELD(primeTower, posX0)},
        {"primeTower", "posY0", SlicerKeyType::Float, 50, true, -1000, 1000, SlicerEnum::StopPos, QV_FIELD(primeTower, posY0)},
        {"primeTower", "outerSize0", SlicerKeyType::Float, 20, true, 10, 100, SlicerEnum::StopPos, QV_FIELD(primeTower, outerSize0)},
        {"primeTower", "innerSize0", SlicerKeyType::Float, 16, true, 0, 100, SlicerEnum::StopPos, QV_FIELD(primeTower, innerSize0)},
        {"primeTower", "bottomSizeRatio", SlicerKeyType::Float, 1, true, 1, 5, SlicerEnum::StopPos, QV_FIELD(primeTower, bottomSizeRatio)},
        {"primeTower", "bottomGradient", SlicerKeyType::Int, 5, true, 1, 85, SlicerEnum::StopPos, QV_FIELD(primeTower, bottomGradient)},
        {"primeTower", "posX1", SlicerKeyType::Float, -50, true, -1000, 1000, SlicerEnum::StopPos, QV_FIELD(primeTower, posX1)},
        {"primeTower", "posY1", SlicerKeyType::Float, -50, true, -1000, 1000, SlicerEnum::StopPos, QV_FIELD(primeTower, posY1)},
        {"primeTower", "outerSize1", SlicerKeyType::Float, 20, true, 10, 100, SlicerEnum::StopPos, QV_FIELD(primeTower, outerSize1)},
        {"primeTower", "innerSize1", SlicerKeyType::Float, 16, true, 0, 100, SlicerEnum::StopPos, QV_FIELD(primeTower, innerSize1)},
        {"primeTower", "speed", SlicerKeyType::Int, 60, true, 10, 200, SlicerEnum::StopPos, QV_FIELD(primeTower, speed)},
        {"transTower", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(transTower, enable)},
        {"transTower", "posX", SlicerKeyType::Float, 50, true, -1000, 1000, SlicerEnum::StopPos, QV_FIELD(transTower, posX)},
        {"transTower", "posY", SlicerKeyType::Float, 50, true, -1000, 1000, SlicerEnum::StopPos, QV_FIELD(transTower, posY)},
        {"transTower", "sizeX", SlicerKeyType::Float, 30, true, 10, 1000, SlicerEnum::StopPos, QV_FIELD(transTower, sizeX)},
        {"transTower", "sizeY", SlicerKeyType::Float, 30, true, 10, 1000, SlicerEnum::StopPos, QV_FIELD(transTower, sizeY)},
        {"transTower", "minDensity", SlicerKeyType::Float, 0.05, true, 0.01, 1, SlicerEnum::StopPos, QV_FIELD(transTower, minDensity)},
        {"transTower", "maxDensity", SlicerKeyType::Float, 0.95, true, 0.5, 1, SlicerEnum::StopPos, QV_FIELD(transTower, maxDensity)},
        {"transTower", "firstMinDensity", SlicerKeyType::Float, 0.25, true, 0.05, 1, SlicerEnum::StopPos, QV_FIELD(transTower, firstMinDensity)},
        {"transTower", "colorVolume", SlicerKeyType::Float, 15, true, 1, 1000, SlicerEnum::StopPos, QV_FIELD(transTower, colorVolume)},
        {"transTower", "speed", SlicerKeyType::Int, 60, true, 10, 200, SlicerEnum::StopPos, QV_FIELD(transTower, speed)},
        {"lineSupport", "speedRatio", SlicerKeyType::Float, 1, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(lineSupport, speedRatio)},
        {"lineSupport", "deltaXY", SlicerKeyType::Float, 0.35, true, 0, 1, SlicerEnum::StopPos, QV_FIELD(lineSupport, deltaXY)},
        {"lineSupport", "deltaZ", SlicerKeyType::Float, 0.2, true, 0, 0.5, SlicerEnum::StopPos, QV_FIELD(lineSupport, deltaZ)},
        {"lineSupport", "deltaRaft", SlicerKeyType::Float, 0.15, true, 0, 0.4, SlicerEnum::StopPos, QV_FIELD(lineSupport, deltaRaft)},
        {"lineSupport", "areaUnionMaxDist", SlicerKeyType::Float, 4, true, 1, 10, SlicerEnum::StopPos, QV_FIELD(lineSupport, areaUnionMaxDist)},
        {"lineSupport", "pathDensity", SlicerKeyType::Float, 0.2, true, 0.02, 0.5, SlicerEnum::StopPos, QV_FIELD(lineSupport, pathDensity)},
        {"lineSupport", "pathAngle", SlicerKeyType::Int, 45, true, 0, 180, SlicerEnum::StopPos, QV_FIELD(lineSupport, pathAngle)},
        {"lineSupport", "extrusionRatio", SlicerKeyType::Float, 0.6, true, 0.25, 1.5, SlicerEnum::StopPos, QV_FIELD(lineSupport, extrusionRatio)},
        {"lineSupport", "outlinePath", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(lineSupport, outlinePath)},
        {"lineSupport", "pathShape", SlicerKeyType::Enum, 0, false, 0, 0, SlicerEnum::SupportPathShape, QV_FIELD(lineSupport, pathShape)},
        {"lineSupport", "topSolidCnt", SlicerKeyType::Int, 0, true, 0, 10, SlicerEnum::StopPos, QV_FIELD(lineSupport, topSolidCnt)},
        {"lineSupport", "separateInterface", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(lineSupport, separateInterface)},
        {"lineSupport", "topIntfcCnt", SlicerKeyType::Int, 3, true, 1, 10, SlicerEnum::StopPos, QV_FIELD(lineSupport, topIntfcCnt)},
        {"lineSupport", "bottomIntfcCnt", SlicerKeyType::Int, 3, true, 1, 10, SlicerEnum::StopPos, QV_FIELD(lineSupport, bottomIntfcCnt)},
        {"treeSupport", "maxSpeed", SlicerKeyType::Int, 60, true, 10, 100, SlicerEnum::StopPos, QV_FIELD(treeSupport, maxSpeed)},
        {"treeSupport", "speedRatio", SlicerKeyType::Float, 0.6, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(treeSupport, speedRatio)},
        {"treeSupport", "deltaXY", SlicerKeyType::Float, 0.2, true, 0.05, 0.5, SlicerEnum::StopPos, QV_FIELD(treeSupport, deltaXY)},
        {"treeSupport", "shellCnt", SlicerKeyType::Int, 3, true, 1, 4, SlicerEnum::StopPos, QV_FIELD(treeSupport, shellCnt)},
        {"treeSupport", "separateInterface", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(treeSupport, separateInterface)},
        {"treeSupport", "topIntfcCnt", SlicerKeyType::Int, 3, true, 1, 10, SlicerEnum::StopPos, QV_FIELD(treeSupport, topIntfcCnt)},
        {"treeSupport", "bottomIntfcCnt", SlicerKeyType::Int, 3, true, 1, 10, SlicerEnum::StopPos, QV_FIELD(treeSupport, bottomIntfcCnt)},
        {"fullSupport", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(fullSupport, enable)},
        {"fullSupport", "extruderId", SlicerKeyType::Int, 0, true, 0, 1, SlicerEnum::StopPos, QV_FIELD(fullSupport, extruderId)},
        {"fullSupport", "speedRatio", SlicerKeyType::Float, 1, true, 0.1, 1, SlicerEnum::StopPos, QV_FIELD(fullSupport, speedRatio)},
        {"fullSupport", "overhangAngle", SlicerKeyType::Float, 45, true, 15, 75, SlicerEnum::StopPos, QV_FIELD(fullSupport, overhangAngle)},
        {"fullSupport", "deltaXY", SlicerKeyType::Float, 0.1, true, 0, 0.5, SlicerEnum::StopPos, QV_FIELD(fullSupport, deltaXY)},
        {"fullSupport", "margin", SlicerKeyType::Float, 1, true, 0, 5, SlicerEnum::StopPos, QV_FIELD(fullSupport, margin)},
        {"fullSupport", "stackAngle", SlicerKeyType::Float, 30, true, 15, 45, SlicerEnum::StopPos, QV_FIELD(fullSupport, stackAngle)},
        {"fullSupport", "maxStackArea", SlicerKeyType::Float, 150, true, 50, 500, SlicerEnum::StopPos, QV_FIELD(fullSupport, maxStackArea)},
        {"fullSupport", "density", SlicerKeyType::Float, 0.15, true, 0.1, 0.5, SlicerEnum::StopPos, QV_FIELD(fullSupport, density)},
        {"fullSupport", "pathAngle", SlicerKeyType::Int, 45, true, 0, 180, SlicerEnum::StopPos, QV_FIELD(fullSupport, pathAngle)},
        {"fullSupport", "topSolidCnt", SlicerKeyType::Int, 3, true, 1, 6, SlicerEnum::StopPos, QV_FIELD(fullSupport, topSolidCnt)},
        {"fullSupport", "separateInterface", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(fullSupport, separateInterface)},
        {"fullSupport", "topIntfcCnt", SlicerKeyType::Int, 3, true, 1, 10, SlicerEnum::StopPos, QV_FIELD(fullSupport, topIntfcCnt)},
        {"fullSupport", "bottomIntfcCnt", SlicerKeyType::Int, 3, true, 1, 10, SlicerEnum::StopPos, QV_FIELD(fullSupport, bottomIntfcCnt)},
        {"vibrate", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(vibrate, enable)},
        {"vibrate", "maxSpeed", SlicerKeyType::Int, 25, true, 5, 500, SlicerEnum::StopPos, QV_FIELD(vibrate, maxSpeed)},
        {"vibrate", "maxTurnDist", SlicerKeyType::Float, 5, true, 1, 50, SlicerEnum::StopPos, QV_FIELD(vibrate, maxTurnDist)},
        {"vibrate", "maxTurnDelta", SlicerKeyType::Float, 0.1, true, 0.05, 0.5, SlicerEnum::StopPos, QV_FIELD(vibrate, maxTurnDelta)},
        {"speed", "bottomLayerMax", SlicerKeyType::Int, 30, true, 5, 200, SlicerEnum::StopPos, QV_FIELD(speed, bottomLayerMax)},
        {"speed", "firstLayerMax", SlicerKeyType::Float, 20, true, PrintRange::kFirstLayerSpeed.low, PrintRange::kFirstLayerSpeed.high, SlicerEnum::StopPos, QV_FIELD(speed, firstLayerMax), true},
        {"speed", "firstLayerMaxTravel", SlicerKeyType::Int, 70, true, 5, 200, SlicerEnum::StopPos, QV_FIELD(speed, firstLayerMaxTravel)},
        {"speed", "secondLayerMax", SlicerKeyType::Int, 200, true, 5, 200, SlicerEnum::StopPos, QV_FIELD(speed, secondLayerMax)},
        {"speed", "accelerateStart", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(speed, accelerateStart)},
        {"speed", "accelerateThreshold", SlicerKeyType::Int, 30, true, 10, 100, SlicerEnum::StopPos, QV_FIELD(speed, accelerateThreshold)},
        {"speed", "startSpeedRatio", SlicerKeyType::Float, 0.8, true, PrintRange::kStartSpeedRatio.low, PrintRange::kStartSpeedRatio.high, SlicerEnum::StopPos, QV_FIELD(speed, startSpeedRatio), true},
        {"speed", "accelerateDist", SlicerKeyType::Int, 50, true, PrintRange::kStartDistance.low, PrintRange::kStartDistance.high, SlicerEnum::StopPos, QV_FIELD(speed, accelerateDist), true},
        {"speed", "decelerateInfillEnd", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(speed, decelerateInfillEnd)},
        {"speed", "infillEndSpeedRatio", SlicerKeyType::Float, 1.1, true, 0.5, 2, SlicerEnum::StopPos, QV_FIELD(speed, infillEndSpeedRatio)},
        {"speed", "infillEndLen", SlicerKeyType::Float, 50, true, 5, 500, SlicerEnum::StopPos, QV_FIELD(speed, infillEndLen)},
        {"speed", "decelerateZExtruder", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(speed, decelerateZExtruder)},
        {"speed", "zExtruderIntfcSpeedRatio", SlicerKeyType::Float, 0.5, true, PrintRange::kColourChangeSpeedRatio.low, PrintRange::kColourChangeSpeedRatio.high, SlicerEnum::StopPos, QV_FIELD(speed, zExtruderIntfcSpeedRatio), true},
        {"fan", "state", SlicerKeyType::Enum, 2, false, 0, 0, SlicerEnum::FanState, QV_FIELD(fan, state)},
        {"fan", "turnOnHeight", SlicerKeyType::Float, 0, true, 0, 300, SlicerEnum::StopPos, QV_FIELD(fan, turnOnHeight)},
        {"fan", "extraState", SlicerKeyType::Enum, 0, false, 0, 0, SlicerEnum::FanExtraState, QV_FIELD(fan, extraState)},
        {"chamber", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(chamber, enable)},
        {"chamber", "fanSpeed", SlicerKeyType::Int, 60, true, 0, 100, SlicerEnum::StopPos, QV_FIELD(chamber, fanSpeed)},
        {"chamber", "temp", SlicerKeyType::Int, 40, true, 0, 300, SlicerEnum::StopPos, QV_FIELD(chamber, temp)},
        {"complexSetExtruder", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(complexSetExtruder, enable)},
        {"complexSetExtruder", "extraExtrude", SlicerKeyType::Float, 0, true, -100, 100, SlicerEnum::StopPos, QV_FIELD(complexSetExtruder, extraExtrude)},
        {"complexSetExtruder", "extrudeExtrudeSpeed", SlicerKeyType::Int, 10, true, 5, 200, SlicerEnum::StopPos, QV_FIELD(complexSetExtruder, extrudeExtrudeSpeed)},
        {"resetPlatTemp", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(resetPlatTemp, enable)},
        {"resetPlatTemp", "z", SlicerKeyType::Float, 0, true, 0, 300, SlicerEnum::StopPos, QV_FIELD(resetPlatTemp, z)},
        {"resetPlatTemp", "temp", SlicerKeyType::Int, 50, true, 0, 300, SlicerEnum::StopPos, QV_FIELD(resetPlatTemp, temp)},
        {"delay", "enable", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(delay, enable)},
        {"delay", "decelerateMM2", SlicerKeyType::Int, 50, true, PrintRange::kDecelerateArea.low, PrintRange::kDecelerateArea.high, SlicerEnum::StopPos, QV_FIELD(delay, decelerateMM2), true},
        {"delay", "decelerateRate", SlicerKeyType::Float, 1, true, 0.1, 5, SlicerEnum::StopPos, QV_FIELD(delay, decelerateRate)},
        {"delay", "decelerateDiffRatio", SlicerKeyType::Float, 1000, true, 1, 1000, SlicerEnum::StopPos, QV_FIELD(delay, decelerateDiffRatio)},
        {"delay", "delayMM2", SlicerKeyType::Int, 25, true, 0, 300, SlicerEnum::StopPos, QV_FIELD(delay, delayMM2)},
        {"delay", "maxDelayMsec", SlicerKeyType::Int, 3000, true, 1000, 6000, SlicerEnum::StopPos, QV_FIELD(delay, maxDelayMsec)},
        {"travel", "avoidCrossOutline", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(travel, avoidCrossOutline)},
        {"travel", "minCrossOutlineSpan", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(travel, minCrossOutlineSpan)},
        {"travel", "traveInsideThinwall", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(travel, traveInsideThinwall)},
        {"travel", "travelLift", SlicerKeyType::Enum, 1, false, 0, 0, SlicerEnum::TravelLift, QV_FIELD(travel, travelLift)},
        {"travel", "liftHeight", SlicerKeyType::Float, 1, true, PrintRange::kLiftHeight.low, PrintRange::kLiftHeight.high, SlicerEnum::StopPos, QV_FIELD(travel, liftHeight), true},
        {"travel", "minLiftDist", SlicerKeyType::Float, 10, true, 0, 1000, SlicerEnum::StopPos, QV_FIELD(travel, minLiftDist)},
        {"travel", "spiralizeLift", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(travel, spiralizeLift)},
        {"travel", "useCmdG0", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(travel, useCmdG0)},
        {"spiralize", "vaseMode", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(spiralize, vaseMode)},
        {"spiralize", "spiralizeMode", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(spiralize, spiralizeMode)},
        {"spiralize", "spiralizeStartLayer", SlicerKeyType::Int, 0, true, 0, 10000, SlicerEnum::StopPos, QV_FIELD(spiralize, spiralizeStartLayer)},
        {"spiralize", "extraRetractLen", SlicerKeyType::Float, 0, true, 0, 50, SlicerEnum::StopPos, QV_FIELD(spiralize, extraRetractLen)},
        {"spiralize", "extraExtrudeLen", SlicerKeyType::Float, 0, true, 0, 50, SlicerEnum::StopPos, QV_FIELD(spiralize, extraExtrudeLen)},
        {"spiralize", "extraRetractSpeed", SlicerKeyType::Int, 30, true, 5, 200, SlicerEnum::StopPos, QV_FIELD(spiralize, extraRetractSpeed)},
        {"spiralize", "extraExtrudeSpeed", SlicerKeyType::Int, 30, true, 5, 200, SlicerEnum::StopPos, QV_FIELD(spiralize, extraExtrudeSpeed)},
        {"preSetExtruder", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(preSetExtruder, enable)},
        {"preSetExtruder", "preLength", SlicerKeyType::Float, 100, true, 1, 1000, SlicerEnum::StopPos, QV_FIELD(preSetExtruder, preLength)},
        {"extrusionOfs", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(extrusionOfs, enable)},
        {"extrusionOfs", "ofsLen", SlicerKeyType::Float, 100, true, 10, 1000, SlicerEnum::StopPos, QV_FIELD(extrusionOfs, ofsLen)},
        {"extrusionOfs", "maxOfsRatio", SlicerKeyType::Float, 1.5, true, 1.1, 2, SlicerEnum::StopPos, QV_FIELD(extrusionOfs, maxOfsRatio)},
        {"extrusionOfs", "stepCnt", SlicerKeyType::Int, 10, true, 1, 100, SlicerEnum::StopPos, QV_FIELD(extrusionOfs, stepCnt)},
        {"wasteExtrude", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(wasteExtrude, enable)},
        {"wasteExtrude", "length", SlicerKeyType::Float, 10, true, 1, 1000, SlicerEnum::StopPos, QV_FIELD(wasteExtrude, length)},
        {"wasteExtrude", "speed", SlicerKeyType::Int, 50, true, 10, 300, SlicerEnum::StopPos, QV_FIELD(wasteExtrude, speed)},
        {"wasteExtrude", "minDistZ", SlicerKeyType::Float, 10, true, 1, 100, SlicerEnum::StopPos, QV_FIELD(wasteExtrude, minDistZ)},
        {"wasteExtrude", "minDistXy", SlicerKeyType::Float, 5, true, 1, 25, SlicerEnum::StopPos, QV_FIELD(wasteExtrude, minDistXy)},
        {"wasteWall", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(wasteWall, enable)},
        {"wasteWall", "length", SlicerKeyType::Float, 10, true, 1, 1000, SlicerEnum::StopPos, QV_FIELD(wasteWall, length)},
        {"wasteWall", "speed", SlicerKeyType::Int, 100, true, 10, 300, SlicerEnum::StopPos, QV_FIELD(wasteWall, speed)},
        {"wasteWall", "posX", SlicerKeyType::Float, 0, true, -1000, 1000, SlicerEnum::StopPos, QV_FIELD(wasteWall, posX)},
        {"wasteWall", "posY", SlicerKeyType::Float, -200, true, -1000, 1000, SlicerEnum::StopPos, QV_FIELD(wasteWall, posY)},
        {"wasteWall", "sizeX", SlicerKeyType::Float, 500, true, 0.1, 1000, SlicerEnum::StopPos, QV_FIELD(wasteWall, sizeX)},
        {"wasteWall", "sizeY", SlicerKeyType::Float, 1.6, true, 0.1, 1000, SlicerEnum::StopPos, QV_FIELD(wasteWall, sizeY)},
        {"wasteWall", "maxShellCnt", SlicerKeyType::Int, 1, true, 1, 100, SlicerEnum::StopPos, QV_FIELD(wasteWall, maxShellCnt)},
        {"dittoPrint", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(dittoPrint, enable)},
        {"dittoPrint", "mirror", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(dittoPrint, mirror)},
        {"dittoPrint", "extruderGap", SlicerKeyType::Float, 34, true, 0, 100, SlicerEnum::StopPos, QV_FIELD(dittoPrint, extruderGap)},
        {"voltage", "enable", SlicerKeyType::Bool, 1, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(voltage, enable)},
        {"voltage", "voltageX", SlicerKeyType::Int, 100, true, 80, 127, SlicerEnum::StopPos, QV_FIELD(voltage, voltageX)},
        {"voltage", "voltageY", SlicerKeyType::Int, 100, true, 80, 127, SlicerEnum::StopPos, QV_FIELD(voltage, voltageY)},
        {"voltage", "voltageZ", SlicerKeyType::Int, 40, true, 20, 100, SlicerEnum::StopPos, QV_FIELD(voltage, voltageZ)},
        {"voltage", "voltageA", SlicerKeyType::Int, 100, true, 60, 120, SlicerEnum::StopPos, QV_FIELD(voltage, voltageA)},
        {"voltage", "voltageB", SlicerKeyType::Int, 100, true, 60, 120, SlicerEnum::StopPos, QV_FIELD(voltage, voltageB)},
        {"acceleration", "enable", SlicerKeyType::Bool, 0, false, 0, 0, SlicerEnum::StopPos, QV_FIELD(acceleration, enable)},
        {"acceleration", "accX", SlicerKeyType::Int, 2000, true, PrintRange::kAcceleration.low, PrintRange::kAcceleration.high, SlicerEnum::StopPos, QV_FIELD(acceleration, accX), true},
        {"acceleration", "accY", SlicerKeyType::Int, 2000, true, PrintRange::kAcceleration.low, PrintRange::kAcceleration.high, SlicerEnum::StopPos, QV_FIELD(acceleration, accY), true},
        {"acceleration", "accZ", SlicerKeyType::Int, 200, true, PrintRange::kZAcceleration.low, PrintRange::kZAcceleration.high, SlicerEnum::StopPos, QV_FIELD(acceleration, accZ), true},
        {"acceleration", "accA", SlicerKeyType::Int, 4000, true, 10, 10000, SlicerEnum::StopPos, QV_FIELD(acceleration, accA)},
        {"acceleration", "accB", SlicerKeyType::Int, 4000, true, 10, 10000, SlicerEnum::StopPos, QV_FIELD(acceleration, accB)},
    };
    // The list is a function-local static built once on first call, so the returned reference
    // stays valid for the rest of the program.
    return keys;
}

#undef QV_FIELD

// Brings a settings object into line in two passes: first every row that has a range flag and
// lacks the trailing true is clamped to its bounds, then limits that tie fields together are
// applied. The second pass reads values the first pass has already clamped. Rows marked with the
// trailing true are left as they are, so this function does not replace calling
// typedSettingOutsideRange.
void clampSlicerSettings(SlicerSettings& s) {
    // Walks the rows in table order; each row is independent in this pass, so the order only
    // matters for the limits that follow the loop.
    for (const SlicerKeyInfo& info : slicerSettingKeys()) {
        // A typed value is refused outside its range, never moved into it (see
        // typedSettingOutsideRange).
        if (!info.clamped || info.typed) continue;
        // Points into s itself, so writes through it change the caller's settings in place.
        void* field = info.field(s);
        // Only Float and Int rows are clamped here; a Bool or Enum row that reached this point
        // would fall through both branches unchanged.
        if (info.type == SlicerKeyType::Float) {
            // The cast relies on the row naming a float field, as QV_FIELD's contract requires.
            float& v = *static_cast<float*>(field);
            // A value that is not a number takes the key's default: "nan" in the file would
            // stop the slicer, and no range holds it.
            if (v != v) v = static_cast<float>(info.defaultValue);
            // For example, infill.density read as 1.4 becomes 1, and shell.innerOverlapRatio read
            // as -0.2 becomes 0.
            clampField(v, info.low, info.high);
        } else if (info.type == SlicerKeyType::Int) {
            // For example, infill.solidCombineCnt read as 7 becomes 4 and read as 0 becomes 1,
            // because its bounds are 1 to 4.
            clampField(*static_cast<int*>(field), info.low, info.high);
        }
    }
    // Keeps the first prime tower's inner size at least 0.4 below its outer size. With outerSize0
    // 20 and innerSize0 19.8, the gap 0.2 is too small, so innerSize0 becomes 19.6. This runs
    // after clamping, so the outer size is at least 10 here and the new inner size is at least
    // 9.6, inside its own 0 to 100 bounds.
    if (s.primeTower.outerSize0 - s.primeTower.innerSize0 < 0.4f) s.primeTower.innerSize0 = s.primeTower.outerSize0 - 0.4f;
    // The same 0.4 gap rule for the second tower; the two towers are limited separately, so one
    // may be corrected while the other is left alone.
    if (s.primeTower.outerSize1 - s.primeTower.innerSize1 < 0.4f) s.primeTower.innerSize1 = s.primeTower.outerSize1 - 0.4f;
    // Caps lineSupport.deltaZ at one and a half layer heights. With layerHeight 0.18 the cap is
    // 0.27, so a deltaZ of 0.4 drops to 0.27 while the default 0.2 stays. layerHeight carries the
    // trailing true and is not clamped above, so the cap uses the value as read.
    if (s.lineSupport.deltaZ > s.top.layerHeight * 1.5f) s.lineSupport.deltaZ = s.top.layerHeight * 1.5f;
    // Vase mode overrides three fields after clamping. Each forced value lies inside its own row's
    // bounds, so the order of these steps cannot leave a field out of range.
    if (s.spiralize.vaseMode) {
        // One shell, zero infill density and a sparse combine count of 1 are set whatever the file
        // held, so the file values for these three fields are lost while vaseMode is set.
        s.shell.count = 1;
        s.infill.density = 0.0f;
        s.infill.sparseCombineCnt = 1;
    }
}

// Checks each row marked with the trailing true against its bounds and returns a message for the
// first one that fails, in table order. An empty result means every such field passed. Nothing is
// changed or clamped, so the caller decides what to do with a bad value.
std::string typedSettingOutsideRange(const SlicerSettings& settings) {
    // The row accessors take a non-const SlicerSettings, hence the cast; the loop below only reads
    // through the pointers it gets.
    SlicerSettings& s = const_cast<SlicerSettings&>(settings);  // the accessors only point into it
    // Stops at the first failing row, so when several fields are bad only one is named per call,
    // and fixing it reveals the next.
    for (const SlicerKeyInfo& info : slicerSettingKeys()) {
        // Rows without the trailing true are skipped here because clampSlicerSettings handles them
        // instead.
        if (!info.typed) continue;
        // The pointer still lands inside the caller's object; it is only read, through const
        // casts.
        const void* field = info.field(s);
        // Int fields are widened to float so that a single range test serves both types; rows that
        // are neither Float nor Int are read as int.
        const float v = info.type == SlicerKeyType::Float ? *static_cast<const float*>(field)
                                                          : static_cast<float>(*static_cast<const int*>(field));
        // The test itself is withinRange from value_ranges.h, fed the row's low and high bounds.
        if (withinRange(v, ValueRange{info.low, info.high})) continue;
        // A fresh stream per failure; a failure ends the call with a return, so at most one
        // message is built.
        std::ostringstream text;
        // The classic locale fixes the decimal point as a dot and drops digit grouping, so the
        // message reads the same whatever global locale the program has set.
        text.imbue(std::locale::classic());
        // Rows with a section get it as a prefix and a dot; top-level rows get none. A
        // retract.lengthT0 of 9 would read as retract.lengthT0 = 9 lies outside, followed by that
        // row's PrintRange bounds.
        text << (*info.section ? std::string(info.section) + "." : std::string()) << info.key << " = " << v
             << " lies outside " << info.low << " to " << info.high;
        // Returns at once; later rows are not checked in this call.
        return text.str();
    }
    // Reached only when every marked row passed.
    return "";
}

// Fills all ten name tables under the lock. fillTable skips tables that already have entries, so
// later calls change nothing. Until this has run, every table is empty and both lookup functions
// throw for any input.
void initSlicerEnumNames() {
    // The same shared instance the lookups use, so names filled here are the ones they see.
    EnumTables& t = enumTables();
    // Held across all ten fills, so a lookup on another thread waits for the whole set rather than
    // seeing some tables filled and others empty.
    std::lock_guard<std::mutex> lock(t.mutex);
    // Two names, stored as 0 and 1 in this order.
    fillTable(t.tables[0], {"center", "homing"});
    // Three names, stored as 0, 1 and 2.
    fillTable(t.tables[1], {"tamsinel", "halcyor3", "pellamont406"});
    // Four names; their position in the list fixes the int stored for each, so reordering them
    // changes the meaning of values already saved.
    fillTable(t.tables[2], {"closestPoint", "concaveAngle", "concaveOrConvex", "random"});
    // Three names, stored as 0 to 2 in list order.
    fillTable(t.tables[3], {"seam", "flat", "QV"});
    // Four names, 0 to 3; line appears first and so is stored as 0.
    fillTable(t.tables[4], {"line", "triangle", "hexagon", "3dInfill"});
    // Three names, 0 to 2; triangle and hexagon also appear in the table above, where they hold
    // different values.
    fillTable(t.tables[5], {"triangle", "hexagon", "sineWave"});
    // Two names, 0 and 1.
    fillTable(t.tables[6], {"polyline", "triangle"});
    // Five names, 0 to 4, the longest list in the set.
    fillTable(t.tables[7], {"alwaysOn", "alwaysOff", "raftBasePrinted", "toPresetHeight", "printingRaftTop"});
    // Two names, 0 and 1; the same two names head the tables just above and just below, with the
    // same values there.
    fillTable(t.tables[8], {"alwaysOn", "alwaysOff"});
    // Three names, 0 to 2; the first two match the table above, and whenCrossOutline adds value 2.
    fillTable(t.tables[9], {"alwaysOn", "alwaysOff", "whenCrossOutline"});
}

// Maps an int value to its name in the given table. The returned reference points into the shared
// table, which the shown code never erases, so it stays valid after the lock is released.
const std::string& slicerEnumName(SlicerEnum table, int value) {
    EnumTables& t = enumTables();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The bimap's at throws std::out_of_range when the value is absent, which happens for any
    // value before initSlicerEnumNames runs and for a value past the end of the list, such as 4 in
    // a four-name table.
    return t.tables[static_cast<std::size_t>(table)].left.at(value);
}

// Maps a name to its int value in the given table; names are matched exactly, including case.
int slicerEnumValue(SlicerEnum table, const std::string& name) {
    EnumTables& t = enumTables();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Throws std::out_of_range for a name the table lacks, including any name before
    // initSlicerEnumNames has run, so callers reading names from a file must catch it or check the
    // name first.
    return t.tables[static_cast<std::size_t>(table)].right.at(name);
}

}  // namespace qv
