#pragma once
// The print settings of one slicing run, as the print-parameter dialog hands them to the
// print screen. A plain value, copied whole; the slicing job reads every field from its copy.
// The defaults are those of a fresh settings store (percentages already divided by 100).

#include <cstdint>
#include <string>

namespace qv {

struct PrintParams {
    std::string printerType;
    std::string material = "PLA";
    std::int32_t quality = 1;             // 0 low, 1 middle, 2 high
    std::int32_t platformTemp = 55;
    std::int32_t extruderTemp = 220;
    std::int32_t slicerMode = 0;          // 0 layer-loop files, 1 STL files
    std::int32_t meshShape = -1;          // -1 none, 0 triangle, 1 hexagon, 2 sine
    std::int32_t wasteMode = 1;           // 1 waste wall, 0 waste extrusion
    float density = 0.07f;
    float colorChangeSpeedRatio = 0.6f;
    float zAcceleration = 500.0f;
    bool lining = false;
    bool brim = true;
    float extrudeRatio = 1.2f;
    float retractSpeed = 300.0f;
    float retractLength = 10.0f;
    float exSpeed = 200.0f;
    float exLength = 0.0f;
    float retractExtrudeLength = 1.3f;
    float startSpeedRatio = 0.6f;
    float printSpeed = 50.0f;
    float layerHeight = 0.25f;
    float travelSpeed = 220.0f;
    float acceleration = 2000.0f;
    float zValue = 0.4f;
    float zSpeed = 40.0f;
    float firstLayerExtrude = 120.0f;
    float firstLayerSpeed = 20.0f;
    float startDistance = 20.0f;
    float hangSpeedRatio = 0.6f;
    float decelerate = 200.0f;
    float wasteLength = 230.0f;
    float wasteHeight = 5.0f;
    float wasteOffset = 10.0f;
    float wasteWallX = 0.0f;
    float wasteWallY = 580.0f;
    bool fan = true;
    std::string fileName;                 // without extension, no leading or trailing blanks
};

}  // namespace qv
