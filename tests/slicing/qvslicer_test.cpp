// qvslicer end to end: real letter bodies through the job's files and command line, sliced
// by the engine, checked by an independent reader of the G-code against the layer loops.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/file_utils.h"
#include "slicing/job_files.h"
#include "slicing/job_settings.h"
#include "slicing/layer_files.h"
#include "slicing/slicer_command.h"
#include "slice_job_fixture.h"
#include "testkit/process.h"
#include "tools/qvslicer/qvslicer.h"

namespace qv {
namespace {

using slicingtest::jobOver;
using slicingtest::letterBody;
using slicingtest::rectPath;

const std::string kQvslicer = std::string(QV_BINARY_DIR) + "/qvslicer";

bool engineAvailable() { return std::filesystem::exists("/usr/bin/prusa-slicer"); }

#define SKIP_WITHOUT_ENGINE()                                                                  \
    if (!engineAvailable()) GTEST_SKIP() << "prusa-slicer is not installed (scripts/packages.txt)"

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- An independent reader of the dialect and of the layer-loop files -----------------

struct Segment {
    double x0, y0, x1, y1, z, e;
    int tool;
};

struct GcodeSummary {
    std::vector<double> layerTops;         // Z of each ";layer:" block
    std::vector<Segment> extrusions;
    std::vector<std::pair<int, double>> toolChanges;  // tool, Z of the next layer
    bool g92AfterEveryToolChange = true;
    bool homingOutsideStart = false;
    int layerDescents = 0;  // layers whose top lies below the previous layer's
};

double word(const std::string& line, char w, double fallback) {
    const std::size_t semi = line.find(';');
    for (std::size_t i = 1; i < line.size() && i < semi; ++i)
        if (line[i] == w && line[i - 1] == ' ') return std::strtod(line.c_str() + i + 1, nullptr);
    return fallback;
}

GcodeSummary summarize(const std::string& text) {
    GcodeSummary s;
    std::istringstream in(text);
    std::string line, previous;
    double x = 0, y = 0, z = 0, e[2] = {0, 0};
    int tool = 0;
    bool layerSeen = false, pendingTool = false;
    int pendingToolNumber = 0;
    bool expectG92 = false;
    while (std::getline(in, line)) {
        if (expectG92) {
            if (line.rfind("G92 E0", 0) != 0) s.g92AfterEveryToolChange = false;
            expectG92 = false;
        }
        if (line.rfind(";layer:", 0) == 0) {
            layerSeen = true;
            s.layerTops.push_back(-1);
            continue;
        }
        if (line.rfind("M108 T", 0) == 0) {
            tool = line[6] == '1' ? 1 : 0;
            expectG92 = true;
            if (layerSeen) {
                pendingTool = true;
                pendingToolNumber = tool;
            }
            continue;
        }
        if (line.rfind("G28", 0) == 0 && layerSeen) s.homingOutsideStart = true;
        if (line.rfind("G92", 0) == 0) {
            const double v = word(line, 'E', NAN);
            if (!std::isnan(v)) e[tool] = v;
            continue;
        }
        if (line.rfind("G0 ", 0) == 0 || line.rfind("G1 ", 0) == 0) {
            const double nz = word(line, 'Z', z);
            if (nz != z && !s.layerTops.empty() && s.layerTops.back() < 0) {
                s.layerTops.back() = nz;
                if (s.layerTops.size() > 1 && nz < s.layerTops[s.layerTops.size() - 2]) ++s.layerDescents;
            }
            z = nz;
            const double nx = word(line, 'X', x), ny = word(line, 'Y', y), ne = word(line, 'E', e[tool]);
            if (ne > e[tool] + 1e-9 && (nx != x || ny != y)) {
                s.extrusions.push_back({x, y, nx, ny, z, ne - e[tool], tool});
                // A tool change belongs to the layer of the first extrusion after it.
                if (pendingTool) {
                    s.toolChanges.push_back({pendingToolNumber, z});
                    pendingTool = false;
                }
            }
            x = nx;
            y = ny;
            e[tool] = ne;
        }
    }
    return s;
}

struct LoopLayer {
    double z;
    std::vector<std::vector<std::pair<double, double>>> loops;
};

std::vector<LoopLayer> readLoops(const std::string& path) {
    std::vector<LoopLayer> out;
    std::istringstream in(readAll(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("layer:", 0) == 0) {
            out.push_back({std::strtod(line.c_str() + line.find("z:") + 2, nullptr), {}});
        } else if (line.rfind("loopFlag:", 0) == 0) {
            std::vector<std::pair<double, double>> loop;
            std::istringstream pts(line.substr(line.find("loopPnts:") + 9));
            std::string pt;
            while (std::getline(pts, pt, ';'))
                if (!pt.empty()) loop.push_back({std::strtod(pt.c_str(), nullptr), std::strtod(pt.c_str() + pt.find(',') + 1, nullptr)});
            out.back().loops.push_back(loop);
        }
    }
    return out;
}

bool insideEvenOdd(const LoopLayer& l, double px, double py) {
    bool in = false;
    for (const auto& loop : l.loops)
        for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
            const auto [xi, yi] = loop[i];
            const auto [xj, yj] = loop[j];
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
        }
    return in;
}

double distanceToLoops(const LoopLayer& l, double px, double py) {
    double best = 1e30;
    for (const auto& loop : l.loops)
        for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
            const double ax = loop[i].first, ay = loop[i].second, bx = loop[i + 1].first, by = loop[i + 1].second;
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(px - ax - t * dx, py - ay - t * dy));
        }
    return best;
}

// ---- The job ---------------------------------------------------------------------------

struct SliceRun {
    testkit::ProcessResult process;
    std::string gcodePath;
    std::vector<std::string> progressLines;
};

SliceRun sliceJob(SliceJob& job, bool plate = false, const std::vector<std::string>& env = {}) {
    FileUtils::getInstance()->setWritablePath(job.writablePath);
    EXPECT_TRUE(writeModelStls(job));
    SlicerSettings settings;
    fillAndWriteSlicerSettings(job, settings);
    std::string error;
    if (job.params.slicerMode == 0) {
        EXPECT_TRUE(writeLayerFiles(job, settings, error)) << error;
    }
    SliceRun run;
    run.gcodePath = job.writablePath + job.task.baseName() + ".g";
    const SlicerCommand cmd = plate ? buildPlateSlicerCommand(job, job.writablePath + kSlicerConfigName, run.gcodePath)
                                    : buildSlicerCommand(job, job.writablePath + kSlicerConfigName, run.gcodePath);
    std::vector<std::string> args = cmd.args;
    args[0] = kQvslicer;
    run.process = testkit::runProcess(args, env);
    std::istringstream out(run.process.output);
    std::string line;
    while (std::getline(out, line)) run.progressLines.push_back(line);
    FileUtils::getInstance()->setWritablePath("");
    return run;
}

void expectMonotoneProgressAndEnd(const SliceRun& run) {
    float last = -1.0f;
    bool finished = false;
    for (const std::string& l : run.progressLines) {
        float v = 0.0f;
        if (l.rfind("progress:", 0) == 0) {
            v = std::strtof(l.c_str() + 9, nullptr);
            EXPECT_GE(v, last);
            if (v >= 1.0f) {
                EXPECT_TRUE(std::filesystem::exists(run.gcodePath)) << "progress 1 before the file";
            }
            last = v;
        }
        if (l == "export finished") finished = true;
    }
    EXPECT_TRUE(finished) << run.process.output;
    EXPECT_FLOAT_EQ(last, 1.0f);
}

TEST(Qvslicer, LayerLoopLettersSliceInsideTheirRegionsAtTheirLayerTops) {
    SKIP_WITHOUT_ENGINE();
    testkit::TempDir dir;
    // A plain letter with a hole and a step-top letter, one after the other.
    SliceJob job = jobOver({letterBody({rectPath(-40, -10, -20, 10), rectPath(-34, 4, -26, -4)}, 6.0f),
                            letterBody({rectPath(10, -10, 40, 10)}, 8.0f, kUpStep)},
                           dir);
    job.wordForWord = true;
    job.params.brim = false;
    job.params.layerHeight = 0.3f;
    job.params.extrudeRatio = 1.0f;
    SliceRun run = sliceJob(job);
    ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
    expectMonotoneProgressAndEnd(run);
    const GcodeSummary g = summarize(readAll(run.gcodePath));
    EXPECT_FALSE(g.homingOutsideStart);
    EXPECT_EQ(g.layerDescents, 1) << "objects one after the other: one return to the bed";

    const std::vector<LoopLayer> a = readLoops(dir.file("Task01_07_0.gp"));
    const std::vector<LoopLayer> b = readLoops(dir.file("Task01_07_1.gp"));
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Layer tops: the first object's then the second's, each exactly as listed.
    std::vector<double> expected;
    for (const auto& l : a) expected.push_back(l.z);
    for (const auto& l : b) expected.push_back(l.z);
    ASSERT_EQ(g.layerTops.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(g.layerTops[i], expected[i], 1e-3) << i;

    // Every extrusion inside its layer's region, clear of the boundary; within the bed.
    std::size_t checked = 0, outside = 0;
    for (const Segment& s : g.extrusions) {
        EXPECT_LE(std::max(std::fabs(s.x0), std::fabs(s.x1)), 300.0);
        const std::vector<LoopLayer>& loops = s.x1 < -5 ? a : b;
        auto layer = std::find_if(loops.begin(), loops.end(), [&](const LoopLayer& l) { return std::fabs(l.z - s.z) < 1e-3; });
        ASSERT_NE(layer, loops.end()) << "extrusion at z " << s.z << " outside every layer";
        for (double t : {0.0, 0.5, 1.0}) {
            const double px = s.x0 + (s.x1 - s.x0) * t, py = s.y0 + (s.y1 - s.y0) * t;
            ++checked;
            if (!insideEvenOdd(*layer, px, py) || distanceToLoops(*layer, px, py) < 0.15) ++outside;
        }
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_EQ(outside, 0u);

    // Filament per millimetre as the engine's own flow formula gives it (rounded rectangle).
    std::vector<double> ratios;
    const double w = job.penWidth;
    for (const Segment& s : g.extrusions) {
        const double len = std::hypot(s.x1 - s.x0, s.y1 - s.y0);
        if (len < 2.0 || s.z < 0.5) continue;
        ratios.push_back(s.e / len);
    }
    ASSERT_FALSE(ratios.empty());
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    const double h = 0.3;
    const double expectedPerMm = h * (w - h * (1.0 - M_PI / 4.0)) / (M_PI * 1.75 * 1.75 / 4.0);
    EXPECT_NEAR(ratios[ratios.size() / 2] / expectedPerMm, 1.0, 0.02);
}

TEST(Qvslicer, ExtruderBandsChangeToolsAtTheirHeights) {
    SKIP_WITHOUT_ENGINE();
    testkit::TempDir dir;
    ModelItem body = letterBody({rectPath(-15, -10, 15, 10)}, 6.0f);
    for (int i = 0; i < 10; ++i) {
        body.layerBands.tops[i] = 0.1f * static_cast<float>(i + 1);
        body.layerBands.extruders[i] = i < 5 ? 1 : 0;
    }
    SliceJob job = jobOver({body}, dir);
    job.wordForWord = true;
    job.params.brim = false;
    SliceRun run = sliceJob(job);
    ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
    const GcodeSummary g = summarize(readAll(run.gcodePath));
    EXPECT_TRUE(g.g92AfterEveryToolChange);
    // One change, to extruder 0, at the first layer whose middle lies at or above the band's
    // 3 mm (half of 6 mm): that layer holds more of the new band than of the old.
    ASSERT_EQ(g.toolChanges.size(), 1u);
    EXPECT_EQ(g.toolChanges[0].first, 0);
    const std::vector<LoopLayer> loops = readLoops(dir.file("Task01_07_0.gp"));
    std::map<double, double> middleOfTop;
    double bottom = 0, firstChanged = 0;
    for (const auto& l : loops) {
        middleOfTop[std::round(l.z * 1000.0) / 1000.0] = (bottom + l.z) / 2.0;
        if (firstChanged == 0 && (bottom + l.z) / 2.0 >= 3.0) firstChanged = l.z;
        bottom = l.z;
    }
    EXPECT_NEAR(g.toolChanges[0].second, firstChanged, 1e-3);
    for (const Segment& s : g.extrusions) {
        const double middle = middleOfTop.at(std::round(s.z * 1000.0) / 1000.0);
        EXPECT_EQ(s.tool, middle < 3.0 ? 1 : 0) << s.z;
    }
}

TEST(Qvslicer, StlBodiesAndTheBrim) {
    SKIP_WITHOUT_ENGINE();
    testkit::TempDir dir;
    SliceJob job = jobOver({letterBody({rectPath(-10, -10, 10, 10)}, 4.0f)}, dir);
    job.params.slicerMode = 1;
    job.params.brim = true;
    SliceRun run = sliceJob(job, true);
    ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
    expectMonotoneProgressAndEnd(run);
    const GcodeSummary g = summarize(readAll(run.gcodePath));
    // The brim: first-layer extrusions outside the body.
    bool brimSeen = false;
    for (const Segment& s : g.extrusions)
        if (s.z < 0.3 && (std::fabs(s.x0) > 10.5 || std::fabs(s.y0) > 10.5)) brimSeen = true;
    EXPECT_TRUE(brimSeen);

    // Layer loops with a drawn brim: the drawn loops are dropped and the engine draws its own.
    testkit::TempDir dir2;
    SliceJob gp = jobOver({letterBody({rectPath(-10, -10, 10, 10)}, 4.0f)}, dir2);
    gp.params.slicerMode = 0;
    gp.params.brim = true;
    SliceRun run2 = sliceJob(gp, true);
    ASSERT_EQ(run2.process.exitCode, 0) << run2.process.output;
    const GcodeSummary g2 = summarize(readAll(run2.gcodePath));
    for (const Segment& s : g2.extrusions)
        if (s.z > 0.35) {
            EXPECT_LT(std::max(std::fabs(s.x0), std::fabs(s.y0)), 10.0) << "above the first layer";
        }
}

TEST(Qvslicer, FailuresLeaveNoGcode) {
    SKIP_WITHOUT_ENGINE();
    struct Case {
        const char* name;
        std::string fault;
        bool outOfBounds;
    };
    const Case cases[] = {
        {"no output", "QVSLICER_FAULT=no-output", false},
        {"garbage", "QVSLICER_FAULT=garbage", false},
        {"engine failure", "QVSLICER_FAULT=fail-engine", false},
        {"model outside the bed", "", true},
    };
    for (const Case& c : cases) {
        testkit::TempDir dir;
        SliceJob job = jobOver({letterBody({rectPath(0, 0, 20, 20)}, 4.0f)}, dir);
        if (c.outOfBounds) {
            job.buildVolume[0] = 30;  // the body reaches x 20, beyond half of 30
            job.buildVolume[1] = 30;
        }
        std::vector<std::string> env;
        if (!c.fault.empty()) env.push_back(c.fault);
        SliceRun run = sliceJob(job, false, env);
        EXPECT_FALSE(std::filesystem::exists(run.gcodePath)) << c.name;
        EXPECT_EQ(run.process.output.find("export finished"), std::string::npos) << c.name;
        EXPECT_EQ(run.process.output.find("progress:1\n"), std::string::npos) << c.name;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().string().find(".work-"), std::string::npos) << c.name;
    }
}

TEST(QvslicerArguments, ParsingTable) {
    qvslicer::ModelArg m;
    std::string error;
    ASSERT_TRUE(qvslicer::parseModelArgument(
        "file:/a b/c:d.gp*extruder:0*type:model*format:gp*sequence:3*preExtrudeLen0:650*preExtrudeLen1:70*decShellZ:18"
        "*zExtruders:0,0;2.5,1;*holePoints:1.5,-2;*brimExtruder:0",
        m, error))
        << error;
    EXPECT_EQ(m.file, "/a b/c:d.gp");
    EXPECT_EQ(m.extruder, 0);
    EXPECT_EQ(m.sequence, 3);
    ASSERT_EQ(m.zExtruders.size(), 2u);
    EXPECT_FLOAT_EQ(m.zExtruders[1].z, 2.5f);
    ASSERT_EQ(m.holePoints.size(), 1u);
    EXPECT_TRUE(m.brim);
    for (const char* bad : {"extruder:1", "file:x*extruder:one", "file:x*colour:red", "file:x*zExtruders:1;2",
                            "file:x*format:obj", "file:x*sequence"}) {
        qvslicer::ModelArg b;
        EXPECT_FALSE(qvslicer::parseModelArgument(bad, b, error)) << bad;
    }
    qvslicer::Arguments a;
    EXPECT_FALSE(qvslicer::parseArguments({"-G", "g", "--config"}, a, error));
    EXPECT_FALSE(qvslicer::parseArguments({"-G", "g", "--config", "c", "--maxsize", "10x10"}, a, error));
    EXPECT_TRUE(qvslicer::parseArguments({"-G", "g", "--config", "c", "--maxsize", "10x20x30"}, a, error));
}

TEST(QvslicerLayerFile, DrawnBrimLoopsAreToldApartFromOutlines) {
    auto hole = [](IntPath p) {
        std::reverse(p.begin(), p.end());
        return p;
    };
    qvslicer::GpLayer layer;
    layer.loops = {rectPath(0, 0, 20, 20),         // outer outline
                   hole(rectPath(5, 5, 15, 15)),   // its hole
                   rectPath(-2, -2, 22, 22),       // brim around the outline
                   hole(rectPath(7, 7, 13, 13)),   // brim inside the hole
                   rectPath(30, 0, 40, 10)};       // another piece
    const std::vector<bool> brim = qvslicer::brimLoopsOfFirstLayer(layer);
    EXPECT_EQ(brim, (std::vector<bool>{false, false, true, true, false}));
}

}  // namespace
}  // namespace qv
