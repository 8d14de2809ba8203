#include "slicing/job_settings.h"

#include <algorithm>
#include <memory>

#include "builders/body_params.h"
#include "slicing/slicer_config_file.h"
#include "slicing/value_ranges.h"

namespace qv {

namespace {

int truncated(float v) { return static_cast<int>(v); }

void fillWaste(const SliceJob& job, SlicerSettings& s) {
    const PrintParams& p = job.params;
    if (p.wasteMode == 1) {
        s.wasteExtrude.enable = false;
        if (p.wasteLength < 1.0f) {
            s.wasteWall.enable = false;
            return;
        }
        s.wasteWall.enable = true;
        s.wasteWall.speed = truncated(p.printSpeed * p.colorChangeSpeedRatio);
        int hx = 300;
        int hy = 300;
        if (job.printerSelected) {
            hx = job.buildVolume[0] / 2;
            hy = job.buildVolume[1] / 2;
        }
        s.wasteWall.length = p.wasteLength;
        s.wasteWall.sizeX = std::clamp(job.plateWidth, 100.0f, 500.0f);
        s.wasteWall.sizeY = job.penWidth * 10.0f;
        s.wasteWall.posX = p.wasteWallX - static_cast<float>(hx);
        if (s.wasteWall.posX - s.wasteWall.sizeX / 2.0f < -static_cast<float>(hx - 5))
            s.wasteWall.posX = s.wasteWall.sizeX / 2.0f - static_cast<float>(hx - 5);
        else if (s.wasteWall.posX + s.wasteWall.sizeX / 2.0f > static_cast<float>(hx - 5))
            // Kept on the bed at its right edge as at its left (a wall at X 600 of a 230 mm
            // bed would lie 370 mm beyond it).
            s.wasteWall.posX = static_cast<float>(hx - 5) - s.wasteWall.sizeX / 2.0f;
        s.wasteWall.posY = p.wasteWallY - static_cast<float>(hy);
        if (s.wasteWall.posY + s.wasteWall.sizeY > static_cast<float>(hy))
            s.wasteWall.posY = static_cast<float>(hy) - s.wasteWall.sizeY;
        else if (s.wasteWall.posY < 0.0f)
            s.wasteWall.posY = 0.0f;
    } else {
        s.wasteWall.enable = false;
        if (p.wasteLength < 1.0f) {
            s.wasteExtrude.enable = false;
            return;
        }
        s.wasteExtrude.enable = true;
        s.wasteExtrude.speed = 15;
        s.wasteExtrude.length = p.wasteLength;
        s.wasteExtrude.minDistZ = p.wasteHeight;
        s.wasteExtrude.minDistXy = p.wasteOffset;
    }
}

}  // namespace

void fillSlicerSettings(const SliceJob& job, SlicerSettings& s) {
    const PrintParams& p = job.params;
    const float w = job.penWidth;

    // Steeple and slope bodies have no constant wall thickness to keep.
    bool roofOrSlope = false;
    for (std::size_t i = 0; i < job.task.modelIndices.size(); ++i) {
        const std::int32_t kind = job.modelAt(i).profileKind;
        if (kind == kProfileSteepleArc || kind == kProfileSteepleTriangle || kind == kProfileSlope) roofOrSlope = true;
    }

    s.top.platTemp = p.platformTemp;
    s.top.rightTemp = s.top.leftTemp = p.extruderTemp;

    fillWaste(job, s);

    if (p.slicerMode == 1) {
        // With layer loops the brim is drawn into the layer files instead.
        s.brim.enable = p.brim;
        s.brim.extruderId = 0;
        s.brim.margin = w * 2.0f;
        s.brim.speed = 60;
        s.brim.excludeInterior = false;
        s.brim.spaceToModel = w * 0.5f;
    }
    if (p.meshShape > -1) {
        s.holeInfill.enable = true;
        s.holeInfill.shape = p.meshShape;
        s.holeInfill.density = p.density;
    }

    s.top.lineNumber = false;
    s.top.precision = 0.1f;
    s.fan.state = 3;  // toPresetHeight
    s.top.pathWidth = w;
    s.top.platPartition = true;
    s.top.combinedExtruder = true;
    // The speeds the engine gets are taken as typed, fractions included.
    s.top.baseSpeed = p.printSpeed;
    s.top.layerHeight = p.layerHeight;
    s.top.travelSpeed = 280;
    s.top.firstLayerHeight = p.quality == 2 ? 0.22f : 0.27f;

    if (!p.fan) s.fan.state = 1;  // alwaysOff
    s.fan.turnOnHeight = s.top.firstLayerHeight;
    s.top.travelZSpeed = p.zSpeed;

    s.spiralize.spiralizeMode = true;
    s.spiralize.spiralizeStartLayer = 1;
    s.spiralize.extraExtrudeLen = p.retractLength + 1.25f;
    s.spiralize.extraExtrudeSpeed = truncated(std::min(p.retractSpeed * 0.5f, 30.0f));
    s.spiralize.extraRetractLen = p.retractLength;
    s.spiralize.extraRetractSpeed = truncated(p.retractSpeed);

    s.shell.startMode = 2;  // concaveOrConvex
    // The outer walls' limit follows the print speed; the settings' clamp keeps it at most
    // kOuterWallSpeedMost, which the dialog says for a faster print speed.
    s.shell.outerMaxSpeed = p.printSpeed;
    s.shell.outerSpeedRatio = 1.0f;
    // The top layers likewise, at most kTopLayerSpeedMost (said by the dialog too).
    s.infill.topMaxSpeed = static_cast<int>(PrintRange::kTopLayerSpeedMost);
    s.shell.hangOuterSpeedRatioQV = p.hangSpeedRatio;
    s.shell.count = 3;
    s.shell.fixedThicknessPart = !roofOrSlope;
    s.shell.firstExtrusionRatio = p.firstLayerExtrude / 100.0f;
    s.shell.shellPlanType = 2;  // QV
    s.shell.maxConcaveAngle = 175.0f;
    s.shell.maxThinwallRatio = 1.35f;

    s.liningShell.enable = p.lining;
    s.liningShell.topDisableThickness = job.task.furtherBuildValues[0];
    s.liningShell.bottomDisableThickness = job.task.furtherBuildValues[1];

    s.travel.travelLift = 2;  // whenCrossOutline
    s.travel.avoidCrossOutline = true;
    if (p.zValue < 0.1f) {
        s.travel.liftHeight = 0.0f;
        s.travel.travelLift = 1;  // alwaysOff
    } else {
        s.travel.liftHeight = p.zValue;
        s.travel.travelLift = 2;
    }
    s.travel.minCrossOutlineSpan = false;
    s.travel.traveInsideThinwall = false;
    s.travel.spiralizeLift = false;
    s.travel.useCmdG0 = true;

    s.preExtrude.length0 = s.preExtrude.length1 = 360.0f;
    s.preExtrude.pathWidth = 1.5f;
    s.preExtrude.speed = 40;
    s.preExtrude.maxSquaredSize = 10.0f;
    s.delay.enable = true;
    s.delay.decelerateMM2 = truncated(p.decelerate);
    s.delay.decelerateDiffRatio = 1.0f;
    // A print speed of 0 (refused by the job before anything is written) keeps the ratio's
    // default instead of dividing by zero.
    if (s.top.baseSpeed != 0.0f) s.delay.decelerateRate = (s.top.baseSpeed - 15.0f) / s.top.baseSpeed;
    s.infill.shape = 0;  // line
    s.infill.density = 0.95f;
    s.infill.solidCombineCnt = 1;
    s.infill.sparseCombineCnt = 1;
    s.extrusionOfs.enable = false;

    s.speed.bottomLayerMax = 30;
    s.speed.firstLayerMax = p.firstLayerSpeed;
    s.speed.firstLayerMaxTravel = 70;
    s.speed.secondLayerMax = 50;
    s.speed.accelerateStart = true;
    s.speed.startSpeedRatio = p.startSpeedRatio;
    s.speed.accelerateDist = truncated(p.startDistance);
    s.speed.decelerateInfillEnd = true;
    s.speed.infillEndSpeedRatio = 0.8f;
    s.speed.infillEndLen = 20;
    s.speed.decelerateZExtruder = true;
    s.speed.zExtruderIntfcSpeedRatio = p.colorChangeSpeedRatio;
    s.top.travelSpeed = p.travelSpeed;
    s.acceleration.enable = true;
    s.acceleration.accX = s.acceleration.accY = truncated(p.acceleration);
    s.acceleration.accZ = truncated(p.zAcceleration);
    s.top.extrusionRatio = p.extrudeRatio;

    s.retract.interiorEnable = true;
    s.retract.insideEnableDistRatio = 5;
    s.retract.outsideEnableDistRatio = 4;
    s.retract.lengthT0 = s.retract.lengthT1 = p.retractLength;
    // Whole mm/s (the dialog takes no fraction): the engine rounds a retraction speed.
    s.retract.retractSpeedT0 = s.retract.retractSpeedT1 = truncated(p.retractSpeed);
    s.retract.overExtrudeT0 = s.retract.overExtrudeT1 = p.exLength;
    s.retract.extrudeSpeedT0 = s.retract.extrudeSpeedT1 = truncated(p.exSpeed);
    s.retract.changeExtruderEnable = false;
    s.retract.useCmdG2 = true;
    s.retract.lengthE0 = s.retract.lengthE1 = p.retractExtrudeLength;
    s.retract.retractSpeedE0 = s.retract.retractSpeedE1 = truncated(p.retractSpeed);
    s.retract.extrudeSpeedE0 = s.retract.extrudeSpeedE1 = truncated(p.exSpeed);
}

void writeSlicerConfigFile(const std::string& path, const SlicerSettings& settings) {
    initSlicerEnumNames();
    auto file = std::make_shared<slicerConfig::DiskFile>(path);
    writeSlicerConfig(file, settings);
    // Not synced to the disk: the slicer reads it at once, and the next job writes it anew;
    // a sync made the person wait up to a tenth of a second for the disk.
    if (!file->flushWritten()) throw std::runtime_error("fail to write file " + path);
    file->close();
}

void fillAndWriteSlicerSettings(const SliceJob& job, SlicerSettings& settings) {
    fillSlicerSettings(job, settings);
    // Clamped once, here: the layer files and the package header read the same values the
    // slicer is told, not the unclamped ones.
    clampSlicerSettings(settings);
    writeSlicerConfigFile(job.writablePath + kSlicerConfigName, settings);
}

}  // namespace qv
