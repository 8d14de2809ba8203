// Slicer settings taken from a print job.

#include <gtest/gtest.h>

#include <stdexcept>

#include "slicing/job_settings.h"
#include "slice_job_fixture.h"

namespace qv {
namespace {

using slicingtest::jobOver;
using slicingtest::letterBody;
using slicingtest::rectPath;

SlicerSettings settingsFor(const SliceJob& job) {
    SlicerSettings s;
    fillSlicerSettings(job, s);
    return s;
}

TEST(JobSettings, WasteWallPlacement) {
    testkit::TempDir dir;
    SliceJob job = jobOver({letterBody({rectPath(0, 0, 20, 20)})}, dir);
    job.penWidth = 0.6f;
    job.plateWidth = 60.0f;  // narrower than the wall's 100 mm minimum
    job.params.wasteMode = 1;
    job.params.wasteWallX = 0.0f;
    job.params.wasteWallY = 580.0f;
    SlicerSettings s = settingsFor(job);
    EXPECT_TRUE(s.wasteWall.enable);
    EXPECT_FALSE(s.wasteExtrude.enable);
    EXPECT_FLOAT_EQ(s.wasteWall.sizeX, 100.0f);
    EXPECT_FLOAT_EQ(s.wasteWall.posX, -245.0f);  // -300 would put the left edge beyond -295
    EXPECT_FLOAT_EQ(s.wasteWall.sizeY, 6.0f);
    EXPECT_FLOAT_EQ(s.wasteWall.posY, 280.0f);
    EXPECT_EQ(s.wasteWall.speed, 30);  // 50 mm/s x 0.6

    job.params.wasteWallY = 598.0f;  // would pass the far edge
    EXPECT_FLOAT_EQ(settingsFor(job).wasteWall.posY, 300.0f - 6.0f);

    job.printerSelected = true;
    job.buildVolume[0] = 301;  // halves truncate
    job.buildVolume[1] = 200;
    job.params.wasteWallX = 150.0f;
    job.params.wasteWallY = 50.0f;
    s = settingsFor(job);
    EXPECT_FLOAT_EQ(s.wasteWall.posX, 150.0f - 150.0f + 0.0f);
    EXPECT_FLOAT_EQ(s.wasteWall.posY, 0.0f);  // 50 - 100 is negative

    // The far right end of the dialog's range on a 301 mm bed: the wall's right edge is kept
    // 5 mm inside the bed, as its left edge is.
    job.params.wasteWallX = 600.0f;
    EXPECT_FLOAT_EQ(settingsFor(job).wasteWall.posX, 145.0f - 50.0f);
}

TEST(JobSettings, ParameterRows) {
    testkit::TempDir dir;
    SliceJob job = jobOver({letterBody({rectPath(0, 0, 20, 20)})}, dir);
    struct Row {
        const char* what;
        void (*set)(SliceJob&);
        bool (*check)(const SlicerSettings&);
    };
    const Row rows[] = {
        {"short waste length disables both",
         [](SliceJob& j) { j.params.wasteLength = 0.5f; },
         [](const SlicerSettings& s) { return !s.wasteWall.enable && !s.wasteExtrude.enable; }},
        {"waste extrusion mode",
         [](SliceJob& j) { j.params.wasteMode = 0; },
         [](const SlicerSettings& s) {
             return !s.wasteWall.enable && s.wasteExtrude.enable && s.wasteExtrude.speed == 15 &&
                    s.wasteExtrude.length == 230.0f && s.wasteExtrude.minDistZ == 5.0f && s.wasteExtrude.minDistXy == 10.0f;
         }},
        {"low lift turns lifting off",
         [](SliceJob& j) { j.params.zValue = 0.05f; },
         [](const SlicerSettings& s) { return s.travel.travelLift == 1 && s.travel.liftHeight == 0.0f; }},
        {"lift height kept",
         [](SliceJob& j) { j.params.zValue = 0.4f; },
         [](const SlicerSettings& s) { return s.travel.travelLift == 2 && s.travel.liftHeight == 0.4f; }},
        {"extra extrusion speed capped at 30",
         [](SliceJob& j) { j.params.retractSpeed = 100.0f; },
         [](const SlicerSettings& s) { return s.spiralize.extraExtrudeSpeed == 30 && s.spiralize.extraRetractSpeed == 100; }},
        {"extra extrusion speed half the retraction speed",
         [](SliceJob& j) { j.params.retractSpeed = 40.0f; },
         [](const SlicerSettings& s) { return s.spiralize.extraExtrudeSpeed == 20; }},
        {"brim only for STL slicing",
         [](SliceJob& j) { j.params.slicerMode = 1; },
         [](const SlicerSettings& s) { return s.brim.enable && s.brim.margin == 0.6f * 2.0f && s.brim.spaceToModel == 0.3f; }},
        {"no brim section with layer loops",
         [](SliceJob& j) { j.params.slicerMode = 0; },
         [](const SlicerSettings& s) { return !s.brim.enable; }},
        {"hole fill",
         [](SliceJob& j) { j.params.meshShape = 2; },
         [](const SlicerSettings& s) { return s.holeInfill.enable && s.holeInfill.shape == 2 && s.holeInfill.density == 0.07f; }},
        {"fan off",
         [](SliceJob& j) { j.params.fan = false; },
         [](const SlicerSettings& s) { return s.fan.state == 1 && s.fan.turnOnHeight == 0.27f; }},
        {"high quality first layer",
         [](SliceJob& j) { j.params.quality = 2; },
         [](const SlicerSettings& s) { return s.top.firstLayerHeight == 0.22f; }},
        // The speeds the engine gets are taken with their fractions; the outer walls' limit
        // follows the print speed (the clamp then says where it stops, see below).
        {"fractional speeds as typed",
         [](SliceJob& j) {
             j.params.printSpeed = 60.5f;
             j.params.travelSpeed = 150.5f;
             j.params.firstLayerSpeed = 10.5f;
         },
         [](const SlicerSettings& s) {
             return s.top.baseSpeed == 60.5f && s.shell.outerMaxSpeed == 60.5f && s.top.travelSpeed == 150.5f &&
                    s.speed.firstLayerMax == 10.5f && s.delay.decelerateRate == 45.5f / 60.5f;
         }},
        {"zero base speed keeps the rate's default",
         [](SliceJob& j) { j.params.printSpeed = 0.0f; },
         [](const SlicerSettings& s) { return s.top.baseSpeed == 0.0f && s.delay.decelerateRate == SlicerSettings{}.delay.decelerateRate; }},
        {"first-layer extrusion as a ratio",
         [](SliceJob& j) { j.params.firstLayerExtrude = 150.0f; },
         [](const SlicerSettings& s) { return s.shell.firstExtrusionRatio == 1.5f; }},
        {"build values into the lining",
         [](SliceJob& j) {
             j.task.furtherBuildValues[0] = 1.5f;
             j.task.furtherBuildValues[1] = 2.5f;
         },
         [](const SlicerSettings& s) {
             return s.liningShell.topDisableThickness == 1.5f && s.liningShell.bottomDisableThickness == 2.5f;
         }},
        {"plain bodies keep a fixed wall", [](SliceJob&) {}, [](const SlicerSettings& s) { return s.shell.fixedThicknessPart; }},
        {"a slope body frees the wall",
         [](SliceJob& j) { j.models[0].profileKind = kProfileSlope; },
         [](const SlicerSettings& s) { return !s.shell.fixedThicknessPart; }},
    };
    for (const Row& r : rows) {
        SliceJob j = job;
        r.set(j);
        EXPECT_TRUE(r.check(settingsFor(j))) << r.what;
    }
}

TEST(JobSettings, ClampedOnceForEveryReader) {
    testkit::TempDir dir;
    SliceJob job = jobOver({letterBody({rectPath(0, 0, 20, 20)})}, dir);
    job.params.retractSpeed = 300.0f;  // the spiral's own retract speed, taken from it, stops at 200
    SlicerSettings s;
    fillAndWriteSlicerSettings(job, s);
    // The layer files and the package read this record: it must hold what the slicer is told.
    EXPECT_EQ(s.spiralize.extraRetractSpeed, 200);
    EXPECT_EQ(s.retract.retractSpeedT0, 300) << "the typed value as typed";
    // The outer walls' limit follows the print speed up to the most they take.
    job.params.printSpeed = 250.0f;
    fillAndWriteSlicerSettings(job, s);
    EXPECT_EQ(s.top.baseSpeed, 250.0f);
    EXPECT_EQ(s.shell.outerMaxSpeed, static_cast<float>(PrintRange::kOuterWallSpeedMost));
    EXPECT_TRUE(std::filesystem::exists(dir.file("config-fdm.cfg")));
    // A typed value outside its range is never written in its range's stead.
    testkit::TempDir other;
    SliceJob outside = jobOver({letterBody({rectPath(0, 0, 20, 20)})}, other);
    outside.params.layerHeight = 1.0f;
    SlicerSettings t;
    EXPECT_THROW(fillAndWriteSlicerSettings(outside, t), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(other.file("config-fdm.cfg")));
}

TEST(JobSettings, IndexOutsideTheModelListThrows) {
    testkit::TempDir dir;
    SliceJob job = jobOver({letterBody({rectPath(0, 0, 20, 20)})}, dir);
    job.task.modelIndices.push_back(5);
    SlicerSettings s;
    EXPECT_THROW(fillSlicerSettings(job, s), std::out_of_range);
}

}  // namespace
}  // namespace qv
