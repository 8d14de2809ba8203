#pragma once
// Print jobs for the slicing tests: real letter bodies from the builders, a task over them,
// and the job's folder in a temporary directory.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "builders/model3d_base.h"
#include "platform/file_utils.h"
#include "slicing/job_files.h"
#include "slicing/job_settings.h"
#include "slicing/layer_files.h"
#include "slicing/print_param_store.h"
#include "slicing/slice_job.h"
#include "slicing/slicer_command.h"
#include "testkit/fixture_block.h"
#include "testkit/process.h"
#include "testkit/temp_dir.h"

namespace qv::slicingtest {

inline IntPath rectPath(double x0, double y0, double x1, double y1) {
    auto u = [](double v) { return static_cast<long long>(std::llround(v * 1000.0)); };
    return {{u(x0), u(y0)}, {u(x1), u(y0)}, {u(x1), u(y1)}, {u(x0), u(y1)}};
}

// A plain letter body built from one outline; all ten bands on extruder 1 unless changed.
inline ModelItem letterBody(const IntPaths& letter, float height = 20.0f, std::int32_t upMode = kUpPlain) {
    BodyParams params = qv::testkit::fixtureBlock();
    params.letterHeight = height;
    params.upMode = upMode;
    std::vector<ModelItem> out;
    EXPECT_TRUE(buildLetterModels({letter}, out, params));
    EXPECT_EQ(out.size(), 1u);
    ModelItem item = out.empty() ? ModelItem{} : out.front();
    for (int i = 0; i < 10; ++i) {
        item.layerBands.tops[i] = 1.0f;
        item.layerBands.extruders[i] = 1;
    }
    return item;
}

// A job over the given bodies, all in the task in order, files in dir.
// The pen width of jobOver's jobs (mm).
inline constexpr float kJobPen = 0.6f;

inline SliceJob jobOver(std::vector<ModelItem> models, const testkit::TempDir& dir) {
    SliceJob job;
    job.models = std::move(models);
    for (std::size_t i = 0; i < job.models.size(); ++i) job.task.modelIndices.push_back(static_cast<std::int32_t>(i));
    job.task.name = "Task01";
    job.task.suffix = "07";
    job.task.gcodeFileName = "sign.g";
    job.task.committed = 1;
    for (int i = 0; i < 10; ++i) {
        job.task.bandHeights[i] = 20.0f;
        job.task.bandExtruders[i] = 1;
    }
    job.writablePath = dir.path();
    job.penWidth = kJobPen;
    return job;
}

// Print settings with every value the dialog takes at the lower (or upper) end of its range,
// filled as the dialog fills its record: the temperatures, the density (with a hole-fill
// shape that uses it) and every advanced row.
inline PrintParams paramsAtEnds(bool upper) {
    PrintParams p;
    p.platformTemp = static_cast<std::int32_t>(upper ? PrintRange::kPlatformTemp.high : PrintRange::kPlatformTemp.low);
    p.extruderTemp = static_cast<std::int32_t>(upper ? PrintRange::kExtruderTemp.high : PrintRange::kExtruderTemp.low);
    p.meshShape = 0;
    p.density = upper ? kDensityMax : kDensityMin;
    for (int row = 0; row < kAdvancedRowCount; ++row)
        setAdvancedValue(p, row, upper ? kAdvancedRows[row].maxVal : kAdvancedRows[row].minVal);
    return p;
}

// One run of qvslicer (built next to the tests) over a job's files, written as the slicing
// job writes them.
struct SliceRun {
    testkit::ProcessResult process;
    std::string gcodePath;
    std::vector<std::string> progressLines;
};

inline SliceRun sliceJob(SliceJob& job, bool plate = false, const std::vector<std::string>& env = {}) {
    FileUtils::getInstance()->setWritablePath(job.writablePath);
    EXPECT_TRUE(writeModelStls(job));
    SlicerSettings settings;
    fillAndWriteSlicerSettings(job, settings);
    std::string error;
    if (job.params.slicerMode == 0) {
        EXPECT_TRUE(writeLayerFiles(job, settings, error)) << error;
    }
    EXPECT_TRUE(writeBrimFiles(job, settings, error)) << error;
    SliceRun run;
    run.gcodePath = job.writablePath + job.task.baseName() + ".g";
    const SlicerCommand cmd = plate ? buildPlateSlicerCommand(job, job.writablePath + kSlicerConfigName, run.gcodePath)
                                    : buildSlicerCommand(job, job.writablePath + kSlicerConfigName, run.gcodePath);
    std::vector<std::string> args = cmd.args;
    args[0] = std::string(QV_BINARY_DIR) + "/qvslicer";
    run.process = testkit::runProcess(args, env);
    std::istringstream out(run.process.output);
    std::string line;
    while (std::getline(out, line)) run.progressLines.push_back(line);
    FileUtils::getInstance()->setWritablePath("");
    return run;
}

}  // namespace qv::slicingtest
