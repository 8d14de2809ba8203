// qvslicer end to end: real letter bodies through the job's files and command line, sliced
// by the engine, checked by an independent reader of the G-code against the layer loops.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <fstream>
#include <map>
#include <unordered_set>
#include <sstream>

#include "platform/file_utils.h"
#include "platform/process/child_process.h"
#include "slicing/gcode_parser.h"
#include "slicing/job_files.h"
#include "slicing/job_settings.h"
#include "slicing/layer_files.h"
#include "slicing/slicer_command.h"
#include "slice_job_fixture.h"
#include "testkit/print_check.h"
#include "testkit/process.h"
#include "tools/qvslicer/gcode_rewrite.h"
#include "tools/qvslicer/purge_spot.h"
#include "tools/qvslicer/qvslicer.h"

namespace qv {
namespace {

using slicingtest::jobOver;
using slicingtest::letterBody;
using slicingtest::rectPath;
using slicingtest::SliceRun;
using slicingtest::sliceJob;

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

// ---- The job ---------------------------------------------------------------------------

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

TEST(Qvslicer, LayerLoopLettersPrintTheirBodiesAtTheirLayerTops) {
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

    // Every extrusion within half a path width of its body's material (the mesh, not the
    // loops: a ring's inner loop lies half a pen width short of the wall's inner face), and
    // each layer's plastic in proportion to what it holds.
    std::vector<testkit::TriangleSoup> bodies;
    for (const ModelItem& m : job.models) bodies.push_back(testkit::soupOf(m.mainMesh));
    testkit::PrintCheckOptions options;
    options.pathWidth = job.penWidth;
    const testkit::PrintCheck check = testkit::checkPrintAgainstBodies(testkit::readPrintedLayers(readAll(run.gcodePath)),
                                                                       bodies, options);
    EXPECT_GT(check.points, 1000u);
    EXPECT_EQ(check.outside, 0u) << check.describe(0.9, 1.35);
    for (const testkit::LayerCheck& l : check.layers) {
        EXPECT_GE(l.ratio, 0.9) << l.top;
        EXPECT_LE(l.ratio, 1.35) << l.top;
    }
    for (const Segment& s : g.extrusions) EXPECT_LE(std::max(std::fabs(s.x0), std::fabs(s.x1)), 300.0);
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
    job.params.wasteLength = 0.0f;  // the bands alone: no purge beside the body at the change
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

    // The system's own reader takes the file: one layer per ".gp" layer, with both
    // extruders' points.
    GcodeParser parser;
    std::vector<GcodeLayer> layers;
    ASSERT_EQ(parser.loadGcodeFile(run.gcodePath, layers), 0);
    EXPECT_EQ(layers.size(), loops.size());
    bool extruder0 = false, extruder1 = false;
    for (const GcodeLayer& layer : layers)
        for (const GcodePath& path : layer)
            for (const GcodePoint& p : path.points) {
                extruder0 = extruder0 || p.extruderCode == kExtruder0Code;
                extruder1 = extruder1 || p.extruderCode == kExtruder1Code;
            }
    EXPECT_TRUE(extruder0 && extruder1);
}

// Distance from (x, y) to the nearest edge of the loops (mm).
double distanceToLoops(const std::vector<std::vector<std::pair<double, double>>>& loops, double x, double y) {
    double best = 1e30;
    for (const auto& loop : loops)
        for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
            const double ax = loop[i].first, ay = loop[i].second, dx = loop[i + 1].first - ax, dy = loop[i + 1].second - ay;
            const double len2 = dx * dx + dy * dy;
            const double t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
        }
    return best;
}

TEST(Qvslicer, StlBodiesAndTheBrim) {
    // Slicer mode 1: the body as its STL, and the program's brim loops beside it, 2 mm
    // outside the outline; the engine draws none of its own (it would be 5 mm wide).
    SKIP_WITHOUT_ENGINE();
    testkit::TempDir dir;
    SliceJob job = jobOver({letterBody({rectPath(-10, -10, 10, 10)}, 4.0f)}, dir);
    job.params.slicerMode = 1;
    job.params.brim = true;
    SliceRun run = sliceJob(job, true);
    ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
    EXPECT_TRUE(std::filesystem::exists(job.modelFilePath(0, ".brim")));
    expectMonotoneProgressAndEnd(run);
    const GcodeSummary g = summarize(readAll(run.gcodePath));
    // The brim: first-layer extrusions outside the body, all within the drawn loop's line.
    bool brimSeen = false;
    double farthest = 0.0;
    for (const Segment& s : g.extrusions)
        if (s.z < 0.3 && (std::fabs(s.x0) > 10.5 || std::fabs(s.y0) > 10.5)) {
            brimSeen = true;
            farthest = std::max({farthest, std::fabs(s.x0), std::fabs(s.y0)});
        }
    EXPECT_TRUE(brimSeen);
    EXPECT_LT(farthest, 12.0 + job.penWidth / 2.0 + 0.05) << "the program's 2 mm brim, not the engine's";
}

// A print speed above the outer walls' limit (215 mm/s typed, the outer walls at most
// 200): the short loop round a small hole (28 mm, short enough for the engine's small-loop
// speed) is an outer wall too and is laid at the outer walls' speed, not at the inner walls'
// 215 mm/s. Every line the engine marks as an outer wall, each at the feed it is laid at.
TEST(Qvslicer, AShortLoopIsLaidAtTheOuterWallsSpeed) {
    SKIP_WITHOUT_ENGINE();
    testkit::TempDir dir;
    SliceJob job = jobOver({letterBody({rectPath(-50, -30, 50, 30), rectPath(-4, -3, 4, 3)}, 2.0f)}, dir);
    job.params.printSpeed = 215.0f;
    SliceRun run = sliceJob(job, true);
    ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
    double fastestOuter = 0.0, feed = 0.0, x = 0.0, y = 0.0;
    bool outer = false, holeLaid = false;
    std::istringstream in(readAll(run.gcodePath));
    for (std::string l; std::getline(in, l);) {
        if (l.rfind(";TYPE:", 0) == 0) outer = l == ";TYPE:External perimeter";
        l = l.substr(0, l.find(';'));
        if (l.rfind("G1 ", 0) != 0 && l.rfind("G0 ", 0) != 0) continue;
        feed = word(l, 'F', feed);
        const double nx = word(l, 'X', x), ny = word(l, 'Y', y);
        if (outer && l.find(" E") != std::string::npos && (nx != x || ny != y)) {
            fastestOuter = std::max(fastestOuter, feed);
            if (std::fabs(nx) < 6.0 && std::fabs(ny) < 5.0) holeLaid = true;
        }
        x = nx, y = ny;
    }
    EXPECT_TRUE(holeLaid) << "the hole's loop is an outer wall";
    EXPECT_EQ(fastestOuter, 60.0 * 200.0);
}

TEST(Qvslicer, TheLastLayerOfARidgeIsThickEnoughForALine) {
    // A roof 20 mm long over a base 2 x half width, rising r per unit of half width to its
    // ridge at 3 mm: measured from its faces, and the last layer it gets.
    auto roof = [](float half) {
        qvslicer::TriangleMesh m;
        m.vertices = {{-10, -half, 0}, {10, -half, 0}, {10, half, 0}, {-10, half, 0}, {-10, 0, 3}, {10, 0, 3}};
        m.faces = {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {3, 4, 5}, {3, 5, 2}, {0, 4, 3}, {1, 2, 5}};
        return m;
    };
    const qvslicer::SectionMeasure base = qvslicer::measureSection(roof(1.5f), 0.75f);
    EXPECT_NEAR(base.area, 20.0 * 2.25, 1e-3);             // 2 x 1.5 x (1 - 0.25) wide
    EXPECT_NEAR(base.perimeter, 2 * 20.0 + 2 * 2.25, 1e-3);
    const float pen = 0.6f, minWidth = 0.4f * pen, most = 0.8f * pen;
    // r = 1: a 0.25 mm layer is already 0.25 mm wide at its middle.
    EXPECT_NEAR(qvslicer::lastLayerThickness(roof(3.0f), 3.0f, 0.25f, minWidth, most), 0.25f, 1e-4);
    // r = 5/3: 0.6 t wide at the middle of a layer t thick: 0.41 mm (0.40 but for the ends
    // of the ridge, which the average counts).
    EXPECT_NEAR(qvslicer::lastLayerThickness(roof(1.8f), 3.0f, 0.25f, minWidth, most), 0.41f, 0.006);
    // r = 6: nothing up to the thickest layer is enough; the thickest.
    EXPECT_NEAR(qvslicer::lastLayerThickness(roof(0.5f), 3.0f, 0.25f, minWidth, most), most, 1e-4);
}

TEST(Qvslicer, TheDrawnBrimIsPrintedAroundTheOutlineAndInsideTheHole) {
    SKIP_WITHOUT_ENGINE();
    testkit::TempDir dir;
    IntPath hole = rectPath(-6, -6, 6, 6);
    std::reverse(hole.begin(), hole.end());
    SliceJob job = jobOver({letterBody({rectPath(-12, -12, 12, 12), hole}, 3.0f)}, dir);
    job.params.slicerMode = 0;
    job.params.brim = true;
    SliceRun run = sliceJob(job, true);
    ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
    // The first layer's loops of the layer file: the outline and the drawn brim loops, which
    // run 2 mm outside the outline and 2 mm inside the hole, tied to the body by small V's.
    const std::vector<LoopLayer> loops = readLoops(dir.file("Task01_07_0.gp"));
    ASSERT_FALSE(loops.empty());
    // The brim loops are the first layer's loops that the second layer does not have.
    ASSERT_GE(loops.size(), 2u);
    std::vector<std::vector<std::pair<double, double>>> outerBrim, holeBrim;
    for (const auto& loop : loops.front().loops) {
        if (std::find(loops[1].loops.begin(), loops[1].loops.end(), loop) != loops[1].loops.end()) continue;
        double reach = 0.0;
        for (const auto& p : loop) reach = std::max({reach, std::fabs(p.first), std::fabs(p.second)});
        if (reach > 12.0) outerBrim.push_back(loop);
        else if (reach < 6.0) holeBrim.push_back(loop);
    }
    ASSERT_FALSE(outerBrim.empty());
    ASSERT_FALSE(holeBrim.empty());
    const GcodeSummary g = summarize(readAll(run.gcodePath));
    const double z0 = g.layerTops.at(0);
    std::size_t alongOuter = 0, alongHole = 0, elsewhereOutside = 0;
    const double reach = job.penWidth / 2.0 + 0.05;
    for (const Segment& s : g.extrusions) {
        const double mx = (s.x0 + s.x1) / 2.0, my = (s.y0 + s.y1) / 2.0;
        const bool inBody = std::max(std::fabs(mx), std::fabs(my)) < 12.0 + reach &&
                            std::max(std::fabs(mx), std::fabs(my)) > 6.0 - reach;
        if (s.z > z0 + 1e-3) {
            EXPECT_TRUE(inBody) << "above the first layer, only the body: " << mx << ", " << my;
            continue;
        }
        if (distanceToLoops(outerBrim, mx, my) < reach) ++alongOuter;
        else if (distanceToLoops(holeBrim, mx, my) < reach) ++alongHole;
        else if (!inBody) ++elsewhereOutside;
    }
    EXPECT_GT(alongOuter, 20u) << "the brim around the outline";
    EXPECT_GT(alongHole, 10u) << "the brim inside the hole";
    EXPECT_EQ(elsewhereOutside, 0u) << "no brim of the engine's own beside the drawn one";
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

// The engine's G-code is rewritten in stretches side by side; whatever the stretches, the
// text is the one pass over the whole: tool changes whose E carries from stretches before,
// E reset mid-layer, heights with and without their layer top, line ends of both kinds.
TEST(QvslicerGcode, StretchesSideBySideGiveTheOnePassText) {
    const std::string engine =
        "; generated by the engine on a Tuesday\nG28 ; home\nG1 Z5 F3000\nG92 E0\nG1 X1 Y1 E2.5\n"
        ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 X10 Y0 E3.25\nG1 X10 Y10 E4\nT1\nG1 X0 Y10 E1.5 ; tool 1\n"
        ";LAYER_CHANGE\r\n;Z:0.6\r\n;HEIGHT:0.3\r\nG1 X5 Y5 E2.75\r\n;HEIGHT:0.2\r\nG1 X6 Y5 E3\r\nT0\r\nG1 X7 Y5 E4.5\r\n"
        ";LAYER_CHANGE\n;HEIGHT:0.25\nG92 E0\nG1 X1 Y2 E0.75 ;  E in a comment ;LAYER_CHANGE\nG28 X0\nG0 X3 Y3\n"
        ";LAYER_CHANGE\n;Z:1.2\nG1 X2 Y2 E1\n;HEIGHT:0.35\nT1\nT0\nG1 X4 Y4 E2\n"
        ";LAYER_CHANGE\n;Z:1.5\n;HEIGHT:0.3\nG1 X4 Y5 E2.5";
    const std::map<long long, double> thicknessAt{{600, 0.28}, {1200, 0.6}};
    const std::string whole = qvslicer::rewriteGcode(engine, thicknessAt);
    // The one pass itself: the stamp and a later homing gone, E from 0 after each tool change.
    EXPECT_EQ(whole.find("generated by"), std::string::npos);
    EXPECT_EQ(whole.find("G28 X0"), std::string::npos);
    for (const char* part : {"M108 T1\nG92 E0\nG1 X0 Y10 E1.50000 ; tool 1\n", ";layer:0.280\nG1 X5 Y5 E2.75000\nG1 X6",
                             "M108 T0\nG92 E0\nG1 X7 Y5 E0.50000\n", ";layer:0.250\nG92 E0\nG1 X1 Y2 E0.75000 ;",
                             "G1 X2 Y2 E1.00000\n;layer:0.600\nM108 T1\nG92 E0\nM108 T0\nG92 E0\nG1 X4 Y4 E1.00000\n",
                             ";layer:0.300\nG1 X4 Y5 E1.50000\n"})
        EXPECT_NE(whole.find(part), std::string::npos) << part << " in\n" << whole;
    for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{7}, std::size_t{60}, std::size_t{200}, std::size_t{1} << 20}) {
        SCOPED_TRACE(pieceBytes);
        const std::vector<std::string> stretches = qvslicer::rewriteGcodeInPieces(engine, thicknessAt, pieceBytes);
        std::string joined;
        for (const std::string& piece : stretches) joined += piece;
        const std::size_t pieces = stretches.size();
        EXPECT_EQ(joined, whole);
        if (pieceBytes == 1) {
            EXPECT_EQ(pieces, 6u) << "one stretch before the first layer and one a layer";
        }
    }
}

// A line ends at its line feed, and the carriage returns before it belong to its end: the
// cuts between stretches, the line reader and the read-ahead of a layer's area all read a
// layer change ending in two of them as a layer change, so the first layer's material is
// given back before the next layer and the stretches give the one pass's text.
TEST(QvslicerGcode, EveryPartOfTheRewriteReadsLineEndsOneWay) {
    auto engine = [](const std::string& end) {
        std::string text = "G28 ; home\nG92 E0\n;LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 X0 Y0 F6000\nG1 F1200\n"
                           "G1 X40 Y0 E4\n;LAYER_CHANGE\n;Z:0.6\n;HEIGHT:0.3\nG1 X40 Y40 E8\n"
                           ";LAYER_CHANGE\n;Z:0.9\n;HEIGHT:0.3\nG1 X40 Y44 E9\n";
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + end.size()))
            text.replace(at, 1, end);
        return text;
    };
    qvslicer::FirstLayerExtrusion first;
    first.scale = 1.1;
    first.tops = {300};
    qvslicer::LayingSpeeds speeds;
    speeds.slowArea = 10.0;  // the third layer's 4 mm of line cover 2 mm2
    speeds.slowRate = 0.5;
    speeds.lineWidth = 0.5;
    const std::string plain = qvslicer::rewriteGcode(engine("\n"), {}, first, speeds);
    ASSERT_NE(plain.find("G1 X40 Y0 E4.40000\nG92 E4.00000\n;layer:0.300\n"), std::string::npos)
        << plain;
    for (const char* end : {"\r\n", "\r\r\n"}) {
        const std::string text = engine(end);
        EXPECT_EQ(qvslicer::rewriteGcode(text, {}, first, speeds), plain) << ::testing::PrintToString(std::string(end));
        for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{40}, std::size_t{1} << 20}) {
            std::string joined;
            for (const std::string& piece : qvslicer::rewriteGcodeInPieces(text, {}, pieceBytes, first, speeds)) joined += piece;
            EXPECT_EQ(joined, plain) << ::testing::PrintToString(std::string(end)) << " " << pieceBytes;
        }
    }
}

// Every run of lines laid after a travel starts at the start ratio of its speed and reaches it
// in even steps over the start distance, each line cut where a step ends; a layer whose lines
// cover less than the slow-down area lays them at the slow-down rate. The head's position
// and feed at a stretch's start come from the stretches before it: the second layer's first
// line starts where the first layer ended.
TEST(QvslicerGcode, RunsStartSlowAndSmallLayersSlowDown) {
    const std::string engine =
        "G28 ; home\nG92 E0\n"
        ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 Z.3 F600\nG1 X0 Y0 F6000\nG1 F1200\nG1 X8 Y0 E1\nG1 X8 Y4 E1.5\n"
        ";LAYER_CHANGE\n;Z:0.6\n;HEIGHT:0.3\nG1 X8 Y12 E2.5\nG1 X0 Y12 F6000\nG1 F1200\nG1 X0 Y112 E12.5\n";
    qvslicer::LayingSpeeds speeds;
    speeds.startRatio = 0.5;
    speeds.startDistance = 8.0;  // steps of 2 mm
    speeds.slowArea = 10.0;      // the first layer's 12 mm of lines cover 6 mm2, the second's 54
    speeds.slowRate = 0.5;
    speeds.slowestFeed = 300.0;
    speeds.lineWidth = 0.5;
    const std::string whole = qvslicer::rewriteGcode(engine, {}, {}, speeds);
    const std::string expected =
        "G28 ; home\nG92 E0\n;layer:0.300\nG1 Z.3 F600\nG1 X0 Y0 F6000\nG1 F600\n"
        "G1 X2.000 Y0.000 E0.25000 F300\nG1 X4.000 Y0.000 E0.50000 F375\nG1 X6.000 Y0.000 E0.75000 F450\n"
        "G1 X8.000 Y0.000 E1.00000 F525\nG1 F600\nG1 X8 Y4 E1.50000\n"
        ";layer:0.300\nG1 X8.000 Y6.000 E1.75000 F600\nG1 X8.000 Y8.000 E2.00000 F750\n"
        "G1 X8.000 Y10.000 E2.25000 F900\nG1 X8.000 Y12.000 E2.50000 F1050\nG1 X0 Y12 F6000\nG1 F1200\n"
        "G1 X0.000 Y14.000 E2.70000 F600\nG1 X0.000 Y16.000 E2.90000 F750\nG1 X0.000 Y18.000 E3.10000 F900\n"
        "G1 X0.000 Y20.000 E3.30000 F1050\nG1 X0.000 Y112.000 E12.50000 F1200\n";
    EXPECT_EQ(whole, expected);
    for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{40}, std::size_t{1} << 20}) {
        std::string joined;
        for (const std::string& piece : qvslicer::rewriteGcodeInPieces(engine, {}, pieceBytes, {}, speeds)) joined += piece;
        EXPECT_EQ(joined, whole) << pieceBytes;
    }
    // The defaults change nothing.
    EXPECT_EQ(qvslicer::rewriteGcode(engine), qvslicer::rewriteGcode(engine, {}, {}, qvslicer::LayingSpeeds{}));
    EXPECT_NE(qvslicer::rewriteGcode(engine).find("G1 X8 Y0 E1.00000\nG1 X8 Y4 E1.50000\n"), std::string::npos);
}

// The slow-down of a small layer stops at the slowest feed (5 mm/s, the printer's least, as
// the slicer settings give it): a line slowed below it is laid at it, and a line the engine
// already laid slower keeps its own feed rather than being sped up to it.
TEST(QvslicerGcode, ASmallLayersSlowDownStopsAtTheSlowestFeed) {
    qvslicer::LayingSpeeds speeds;
    speeds.slowArea = 10.0;  // the layer's 8 mm of line, 0.5 mm wide, cover 4 mm2
    speeds.slowRate = 0.5;
    speeds.slowestFeed = 5.0 * 60.0;
    speeds.lineWidth = 0.5;
    const struct {
        int engineFeed;  // mm/min
        int laidFeed;
    } cases[] = {
        {1200, 600},  // 20 mm/s halved
        {720, 360},   // 12 mm/s: 6, above the floor
        {600, 300},   // 10 mm/s: exactly the floor
        {480, 300},   // 8 mm/s: 4 would be below it
        {302, 300},
        {300, 300},   // at the floor already
        {240, 240},   // 4 mm/s as the engine laid it: never slowed further, never sped up
    };
    for (const auto& c : cases) {
        const std::string engine = ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 X0 Y0 F6000\nG1 F" +
                                   std::to_string(c.engineFeed) + "\nG1 X8 Y0 E1\n";
        const std::string laid = qvslicer::rewriteGcode(engine, {}, {}, speeds);
        EXPECT_NE(laid.find("G1 F" + std::to_string(c.laidFeed) + "\nG1 X8 Y0 E1.00000\n"), std::string::npos)
            << c.engineFeed << " mm/min laid as\n" << laid;
    }
}

// The first layer's extrusion, which the engine cannot set apart: every line laid in a body's
// first layer (E forward while moving) gets the scaled material, retractions and refills
// stay, a tool change or the engine's own "G92" starts the count anew, and after the layer
// "G92" gives E back its engine value. A second body printed after the first has a first
// layer of its own.
TEST(QvslicerGcode, TheFirstLayersExtrusionIsScaledAndGivenBack) {
    const std::string engine =
        "G28 ; home\nG92 E0\nG1 X1 Y1 E2.5\n"
        ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 E1.5 F2400\nG1 X5 Y5\nG1 E2.5 F2400\nG1 X10 Y5 E4.5\n"
        "G1 X10 Y10 E5.5 ; laid\nT1\nG1 X0 Y10 E1\n"
        ";LAYER_CHANGE\n;Z:0.6\n;HEIGHT:0.3\nG1 X5 Y5 E2\n"
        ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 X6 Y6 E4\nG92 E0\nG1 X7 Y6 E1\n"
        ";LAYER_CHANGE\n;Z:0.6\n;HEIGHT:0.3\nG1 X7 Y7 E2\n";
    qvslicer::FirstLayerExtrusion first;
    first.scale = 1.5;
    first.tops = {300};
    const std::string whole = qvslicer::rewriteGcode(engine, {}, first);
    EXPECT_EQ(whole,
              "G28 ; home\nG92 E0\nG1 X1 Y1 E2.50000\n"
              ";layer:0.300\nG1 E1.50000 F2400\nG1 X5 Y5\nG1 E2.50000 F2400\nG1 X10 Y5 E5.50000\n"
              "G1 X10 Y10 E7.00000 ; laid\nM108 T1\nG92 E0\nG1 X0 Y10 E1.50000\n"
              "G92 E1.00000\n;layer:0.300\nG1 X5 Y5 E2.00000\n"
              ";layer:0.300\nG1 X6 Y6 E5.00000\nG92 E0\nG1 X7 Y6 E1.50000\n"
              "G92 E1.00000\n;layer:0.300\nG1 X7 Y7 E2.00000\n");
    for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{7}, std::size_t{60}, std::size_t{1} << 20}) {
        std::string joined;
        for (const std::string& piece : qvslicer::rewriteGcodeInPieces(engine, {}, pieceBytes, first)) joined += piece;
        EXPECT_EQ(joined, whole) << pieceBytes;
    }
    // At 100 % nothing changes and nothing is added.
    first.scale = 1.0;
    EXPECT_EQ(qvslicer::rewriteGcode(engine, {}, first), qvslicer::rewriteGcode(engine));
    EXPECT_EQ(qvslicer::rewriteGcode(engine).find("G92 E1"), std::string::npos);
}

// A change's rules small enough to read in full: a quarter of the speed on a new colour's
// first layer, a purge of one chord of a 1 mm circle at (50, -40), 5 mm above the layer,
// rising and coming down at 10 mm/s.
qvslicer::ToolChangeRules smallPurgeRules() {
    qvslicer::ToolChangeRules rules;
    rules.interfaceSpeed = 0.25;
    rules.purgeLength = 0.15;  // one chord
    rules.purgeRadius = 1.0;
    rules.purgeLift = 5.0;
    rules.purgeSpeed = 20.0;
    rules.spotX = 50.0;
    rules.spotY = -40.0;
    rules.ePerMm = 0.1;
    rules.travelSpeed = 100.0;
    rules.zSpeed = 10.0;
    return rules;
}

// A change of extruder: the new tool's lines in a layer it did not print in below get the
// colour-change share of their feed rates; after each change but the start's choice the
// purge is laid at its spot above the layer, a tool the engine retracted at an earlier change
// primed before it and retracted after; E counts from 0 after the purge; the head goes back
// to where it left the print and down to the engine's height. Stretches side by side give
// the same text.
TEST(QvslicerGcode, AChangeOfExtruderSlowsTheNewColourAndPurges) {
    const std::string engine =
        "G28 ; home\nT1\nG92 E0\n"
        ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 Z0.3 F9000\nG1 F1200\nG1 X1 Y1 E2\n"
        ";LAYER_CHANGE\n;Z:0.6\n;HEIGHT:0.3\nG1 Z0.6 F9000\nG1 E1 F2400\nG92 E0\nG1 Z1 F9000\nT0\nG92 E0\nG1 X2 Y2\n"
        "G1 Z0.6\nG1 F1200\nG1 X3 Y3 E1\n"
        ";LAYER_CHANGE\n;Z:0.9\n;HEIGHT:0.3\nG1 Z0.9 F9000\nG1 F1200\nG1 X4 Y4 E2\nG1 E0.5 F2400\nT1\nG92 E0\n"
        "G1 E3 F2400\nG1 F1200\nG1 X5 Y5 E4\n"
        ";LAYER_CHANGE\n;Z:1.2\n;HEIGHT:0.3\nG1 Z1.2 F9000\nG1 F1200\nG1 X6 Y6 E5\n";
    qvslicer::ToolChangeRules rules = smallPurgeRules();
    rules.primeSpeed = 30.0;
    rules.toolchangeRetract[0] = 2.0;
    rules.toolchangeRetract[1] = 3.0;
    const std::string whole = qvslicer::rewriteGcode(engine, {}, {}, {}, rules);
    const std::string purge = "G1 Z{z} F600\nG1 X51.000 Y-40.000 F6000\n{prime}G1 X50.989 Y-39.850 E{e} F1200\n{back}"
                              "G92 E0\nG1 X{from} F6000\nG1 Z{nozzle} F600\n";
    auto with = [&](std::string text, std::initializer_list<std::pair<const char*, const char*>> words) {
        for (const auto& [w, v] : words) text.replace(text.find(w), std::string(w).size(), v);
        return text;
    };
    for (const std::string& part :
         {std::string("T1\n"), std::string(";layer:0.300\nG1 Z0.3 F9000\nG1 F1200\n"),
          // The first change: T0 new to the layer, never left before: no priming.
          "M108 T0\nG92 E0\n" + with(purge, {{"{z}", "5.600"}, {"{prime}", ""}, {"{e}", "0.01500"}, {"{back}", ""},
                                             {"{from}", "1.000 Y1.000"}, {"{nozzle}", "1.000"}}) +
              // The travel after the purge at the engine's feed again.
              "G92 E0\nG1 F9000\nG1 X2 Y2\nG1 Z0.6\nG1 F300\nG1 X3 Y3 E1.00000\n",
          // T0 printed in the layer below: its own speed.
          std::string(";layer:0.300\nG1 Z0.9 F9000\nG1 F1200\nG1 X4 Y4 E2.00000\n"),
          // T1 comes back: retracted by its 3 mm when it was left, primed and retracted again.
          "M108 T1\nG92 E0\n" + with(purge, {{"{z}", "5.900"}, {"{prime}", "G1 E3.00000 F1800\n"}, {"{e}", "3.01500"},
                                             {"{back}", "G1 E0.01500 F1800\n"},
                                             {"{from}", "4.000 Y4.000"}, {"{nozzle}", "0.900"}}) +
              "G92 E0\nG1 E3.00000 F2400\nG1 F300\nG1 X5 Y5 E4.00000\n",
          std::string(";layer:0.300\nG1 Z1.2 F9000\nG1 F1200\n")})
        EXPECT_NE(whole.find(part), std::string::npos) << part << " in\n" << whole;
    EXPECT_EQ(whole.find("M108 T1\nG92 E0\nG1 Z"), whole.rfind("M108 T1\nG92 E0\nG1 Z")) << "no purge at the start";
    for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{40}, std::size_t{1} << 20}) {
        std::string joined;
        for (const std::string& piece : qvslicer::rewriteGcodeInPieces(engine, {}, pieceBytes, {}, {}, rules)) joined += piece;
        EXPECT_EQ(joined, whole) << pieceBytes;
    }
    // Without a purge and at the full speed, a change is the change alone.
    EXPECT_EQ(qvslicer::rewriteGcode(engine, {}, {}, {}, qvslicer::ToolChangeRules{}), qvslicer::rewriteGcode(engine));
}

// The purge's way out, round and back rises over a body it crosses that stands taller than
// the purge's lift above the layer: a finished 12 mm body when the bodies are printed one
// after another, one no taller than printed so far, and not at all for one off the way.
TEST(QvslicerGcode, ThePurgeRisesOverTheBodiesItsWayCrosses) {
    // The body's last layer, the head over to the next body, that body's first layer.
    auto engine = [](double before, double y) {
        std::ostringstream s;
        s << "G28\nT0\nG92 E0\n;LAYER_CHANGE\n;Z:" << before << "\n;HEIGHT:0.3\nG1 Z" << before
          << " F600\nG1 X35 Y" << y << " F6000\nG1 X36 Y" << y << " E1 F1200\nG1 Z" << before + 0.4
          << " F600\nG1 X20 Y0 F6000\n"
          << ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 Z0.3 F600\nG1 X20 Y0 F6000\nG1 X21 Y0 E2 F1200\nT1\nG92 E0\nG1 X22 Y0 E1 F1200\n";
        return s.str();
    };
    const struct {
        const char* name;
        double before;     // the layer top printed before the change's layer (at 0.3 mm)
        double y0, y1;     // the body's footprint: x 30 to 40, y y0 to y1
        const char* rise;  // the purge's height
    } cases[] = {
        {"a finished body on the way", 12, -5, 5, "G1 Z17.000 F600\n"},
        {"a body printed to 2.7 mm on the way", 2.7, -5, 5, "G1 Z7.700 F600\n"},
        {"a finished body off the way", 12, 30, 40, "G1 Z5.300 F600\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvslicer::ToolChangeRules rules = smallPurgeRules();
        rules.spotX = 50.0;
        rules.spotY = 0.0;
        const IntPaths footprint = {{{30000, std::llround(c.y0 * 1000)}, {40000, std::llround(c.y0 * 1000)},
                                     {40000, std::llround(c.y1 * 1000)}, {30000, std::llround(c.y1 * 1000)}}};
        rules.bodies = qvslicer::standingBodies({footprint}, {12.0});
        const std::string text = engine(c.before, (c.y0 + c.y1) / 2.0);
        const std::string whole = qvslicer::rewriteGcode(text, {}, {}, {}, rules);
        const std::size_t change = whole.find("M108 T1\nG92 E0\n");
        ASSERT_NE(change, std::string::npos) << whole;
        EXPECT_EQ(whole.compare(change + 15, std::string(c.rise).size(), c.rise), 0) << whole.substr(change);
        // Back over the way it came, then down to the layer.
        EXPECT_NE(whole.find("G92 E0\nG1 X21.000 Y0.000 F6000\nG1 Z0.300 F600\nG92 E0\nG1 X22 Y0"),
                  std::string::npos)
            << whole.substr(change);
        for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{40}}) {
            std::string joined;
            for (const std::string& piece : qvslicer::rewriteGcodeInPieces(text, {}, pieceBytes, {}, {}, rules)) joined += piece;
            EXPECT_EQ(joined, whole) << pieceBytes;
        }
    }
}

// The engine goes from one body to the next at the height of the last one: a travel lower
// than a body printed before it (6 mm, at x 10 to 20), across it or wholly over it, rises 2 mm
// over it at the Z speed, comes back down and gives the engine's feed again. On a plate, where nothing stands
// taller than the layer below, and beside the body, the engine's text is left as it is.
TEST(QvslicerGcode, ATravelLowerThanAFinishedBodyGoesOverIt) {
    auto engine = [](double firstTop, double fromX, double toX, double toY) {
        std::ostringstream s;
        s << "G28\nT0\nG92 E0\n;LAYER_CHANGE\n;Z:" << firstTop << "\n;HEIGHT:0.3\nG1 Z" << firstTop
          << " F600\nG1 X15 Y0 F6000\nG1 X16 Y0 E1 F1200\nG1 Z" << firstTop + 0.4 << " F600\nG1 X0 Y0 F13200\n"
          << ";LAYER_CHANGE\n;Z:3\n;HEIGHT:0.3\nG1 Z3 F600\nG1 X" << fromX << " Y0 E2 F1200\nG1 Z3.4 F600\n"
          << "G1 X" << toX << " Y" << toY << " F13200\n;LAYER_CHANGE\n;Z:3.3\n;HEIGHT:0.3\nG1 Z3.3 F600\nG1 X0 Y1 E3 F1200\n";
        return s.str();
    };
    qvslicer::ToolChangeRules rules;
    rules.zSpeed = 10.0;
    rules.bodies = qvslicer::standingBodies({{{{10000, -5000}, {20000, -5000}, {20000, 5000}, {10000, 5000}}}}, {6.0});
    const struct {
        const char* name;
        double firstTop, fromX, toX, toY;
        bool rises;
    } cases[] = {
        {"one after another, through the finished body", 6.0, 1, 30, 0, true},
        {"one after another, wholly inside the finished body's zone", 6.0, 12, 18, 0, true},
        {"one after another, beside it", 6.0, 1, 0, 40, false},
        {"on a plate, the body at the layer below", 2.7, 1, 30, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = engine(c.firstTop, c.fromX, c.toX, c.toY);
        const std::string whole = qvslicer::rewriteGcode(text, {}, {}, {}, rules);
        std::ostringstream travelLine;
        travelLine << "G1 X" << c.toX << " Y" << c.toY << " F13200\n";
        const std::string travel = travelLine.str();
        EXPECT_NE(whole.find("G1 Z3.4 F600\n" + (c.rises ? "G1 Z8.000 F600\n" + travel + "G1 Z3.400 F600\nG1 F13200\n"
                                                          : travel)),
                  std::string::npos)
            << whole;
        if (!c.rises) {
            EXPECT_EQ(whole, qvslicer::rewriteGcode(text)) << "the engine's text as it is";
        }
        for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{40}}) {
            std::string joined;
            for (const std::string& piece : qvslicer::rewriteGcodeInPieces(text, {}, pieceBytes, {}, {}, rules)) joined += piece;
            EXPECT_EQ(joined, whole) << pieceBytes;
        }
    }
}

// A change of extruder with the speeds of laying: the purge's line keeps its own speed and
// starts no run; the new colour's first layer, small as well, lays at the slower of the
// colour-change share and the small layer's rate (never both) and its run rises to that;
// the layer above is the colour's own again and rises to the full speed. Stretches side by
// side give the same text.
TEST(QvslicerGcode, ARampAndAPurgeTogether) {
    const std::string engine =
        "G28 ; home\nT0\nG92 E0\n"
        ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 Z.3 F600\nG1 X0 Y0 F6000\nG1 F1200\nG1 X40 Y0 E4\n"
        ";LAYER_CHANGE\n;Z:0.6\n;HEIGHT:0.3\nG1 Z.6 F600\nG1 E3 F2400\nT1\nG92 E0\nG1 X0 Y10 F6000\nG1 F1200\n"
        "G1 X8 Y10 E1\nG1 X8 Y12 E1.25\n"
        ";LAYER_CHANGE\n;Z:0.9\n;HEIGHT:0.3\nG1 Z.9 F600\nG1 F1200\nG1 X8 Y40 E8.25\n";
    qvslicer::LayingSpeeds speeds;
    speeds.startRatio = 0.5;
    speeds.startDistance = 8.0;  // steps of 2 mm
    speeds.slowArea = 10.0;      // the layers' lines cover 20, 5 and 14 mm2
    speeds.slowRate = 0.5;
    speeds.slowestFeed = 300.0;
    speeds.lineWidth = 0.5;
    const qvslicer::ToolChangeRules rules = smallPurgeRules();
    const std::string whole = qvslicer::rewriteGcode(engine, {}, {}, speeds, rules);
    const std::string expected =
        "G28 ; home\nM108 T0\nG92 E0\nG92 E0\n"
        ";layer:0.300\nG1 Z.3 F600\nG1 X0 Y0 F6000\nG1 F1200\n"
        "G1 X2.000 Y0.000 E0.20000 F600\nG1 X4.000 Y0.000 E0.40000 F750\nG1 X6.000 Y0.000 E0.60000 F900\n"
        "G1 X8.000 Y0.000 E0.80000 F1050\nG1 X40.000 Y0.000 E4.00000 F1200\n"
        ";layer:0.300\nG1 Z.6 F600\nG1 E3.00000 F2400\nM108 T1\nG92 E0\n"
        // The purge at its own speed, not cut into a rising run.
        "G1 Z5.600 F600\nG1 X51.000 Y-40.000 F6000\nG1 X50.989 Y-39.850 E0.01500 F1200\nG92 E0\n"
        "G1 X40.000 Y0.000 F6000\nG1 Z0.600 F600\n"
        "G92 E0\nG1 X0 Y10 F6000\n"
        // min(1200 x 0.5, 1200 x 0.25) = 300, the run rising from half of it.
        "G1 F300\nG1 X2.000 Y10.000 E0.25000 F150\nG1 X4.000 Y10.000 E0.50000 F187.5\n"
        "G1 X6.000 Y10.000 E0.75000 F225\nG1 X8.000 Y10.000 E1.00000 F262.5\nG1 F300\nG1 X8 Y12 E1.25000\n"
        ";layer:0.300\nG1 Z.9 F600\nG1 F1200\n"
        "G1 X8.000 Y14.000 E1.75000 F600\nG1 X8.000 Y16.000 E2.25000 F750\nG1 X8.000 Y18.000 E2.75000 F900\n"
        "G1 X8.000 Y20.000 E3.25000 F1050\nG1 X8.000 Y40.000 E8.25000 F1200\n";
    EXPECT_EQ(whole, expected);
    for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{40}, std::size_t{1} << 20}) {
        std::string joined;
        for (const std::string& piece : qvslicer::rewriteGcodeInPieces(engine, {}, pieceBytes, {}, speeds, rules))
            joined += piece;
        EXPECT_EQ(joined, whole) << pieceBytes;
    }
}

// Each stretch starts from the state the lines before it leave: the tool it starts with (a
// stretch that starts on T1 and changes to T0 in its layer has both laying there), the start
// code still running when the first layer comes in a stretch of its own, a line kind set in
// the stretch before, what a first layer's scaling added when a tool comes back in it, a
// refill's or a travel's feed that the next stretch's lines are laid at, where the head came
// back to after a purge when the lines after it give no Y, the body a layer is laid in when
// its first line laid gives X only. With every rule of speed, purge, first layer and bodies
// standing on, the stretches give the one pass's text at every size, and the one pass is right.
TEST(QvslicerGcode, StretchesNeverGuessTheStateTheyStartIn) {
    const std::string layer1 = ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\n", layer2 = ";LAYER_CHANGE\n;Z:0.6\n;HEIGHT:0.3\n",
                      layer3 = ";LAYER_CHANGE\n;Z:0.9\n;HEIGHT:0.3\n";
    struct Case {
        const char* name;
        std::string engine;
        std::vector<std::string> found, absent;  // in the one pass
    };
    const Case cases[] = {
        {"a stretch starting on T1",
         "G28 ; home\nT0\nG92 E0\n" + layer1 +
             "G1 Z.3 F3000\nG1 X0 Y0 F6000\nG1 F1200\nG1 X40 Y0 E4\nT1\nG92 E0\nG1 X0 Y10 F6000\nG1 F1200\nG1 X40 Y10 E4\n" +
             layer2 + "G1 Z.6 F3000\nG1 X0 Y20 F6000\nG1 F1200\nG1 X40 Y20 E8\nT0\nG1 X0 Y30 F6000\nG1 F1200\nG1 X40 Y30 E8\n" +
             layer3 + "G1 Z.9 F3000\nG1 X0 Y40 F6000\nG1 F1200\nG1 X40 Y40 E12\nT1\nG1 X0 Y50 F6000\nG1 F1200\nG1 X40 Y50 E12\n",
         // Both tools lay in every layer: no new colour's share (600) anywhere; T0 in the
         // third layer rises to its full 1200.
         {";layer:0.300\nG1 Z.9 F3000\nG1 X0 Y40 F6000\nG1 F1200\nG1 X2.000 Y40.000 E4.20000 F900\n"},
         {"F600\n"}},
        {"the first layer after a start code that lays",
         "G28 ; home\nT0\nG92 E0\nG1 Z5 F3000\nG1 X1 Y1 E2.5 F1200\nT1\nG92 E0\n" + layer1 +
             "G1 Z.3 F3000\nG1 X0 Y0 F6000\nG1 F1200\nG1 X40 Y0 E4\n",
         // The print's first layer is no new colour's: T1 at its own speed, and no purge.
         {"G1 F1200\nG1 X2.000 Y0.000 E0.30000 F900\n"},
         {"F600\n", "F6000\nG1 X51"}},
        {"a line kind set in the stretch before",
         "G28 ; home\nG92 E0\n" + layer1 + "G1 X0 Y0 F6000\n;TYPE:Overhang perimeter\nG1 F3000\nG1 X40 Y0 E4\n" + layer2 +
             ";TYPE:Perimeter\nG1 X40 Y40 E8\n" + layer3 + "G1 X0 Y40 E12\n",
         // The third layer's wall is no overhang: 3000, rising from 2250.
         {";layer:0.300\nG1 X38.000 Y40.000 E8.20000 F2250\n"},
         {}},
        {"a first layer's tool coming back",
         "G28 ; home\nT0\nG92 E0\n" + layer1 +
             "G1 X0 Y0 F6000\nG1 F1200\nG1 X40 Y0 E4\nT1\nG92 E0\nG1 X0 Y10 F6000\nG1 F1200\nG1 X40 Y10 E4\nT0\n"
             "G1 E5 F2400\nG1 F1200\nG1 X40 Y20 E9\n" +
             layer2 + "G1 X0 Y20 E13\n",
         // T0's last line adds half as much again of its 4 mm, given back before the next layer.
         {"G1 X40.000 Y20.000 E7.00000 F1200\nG92 E5.00000\n;layer:0.300\n"},
         {}},
        {"a refill's feed laid in the next stretch",
         "G28 ; home\nG92 E0\n" + layer1 + "G1 X0 Y0 F6000\nG1 F1200\nG1 X40 Y0 E4\nG1 E3 F2400\nG1 X0 Y4 F6000\nG1 E4 F1800\n" +
             layer2 + "G1 X8 Y4 E5\nG1 X8 Y8 E6\n" + layer3 + "G1 X0 Y20\nG1 X0 Y28 E7\n",
         // The refill's 1800 is a speed of laying from the second layer on: in the small third
         // layer the move without a feed of its own goes at 1260 too.
         {";layer:0.300\nG1 F1260\nG1 X0 Y20\n"},
         {}},
        {"a stretch's first line laid at a travel's feed",
         "G28 ; home\nG92 E0\n" + layer1 + "G1 X0 Y0 F6000\nG1 F1200\nG1 X40 Y0 E4\n" + layer2 +
             "G1 X0 Y4 F6000\nG1 X8 Y4 E5\n" + layer3 + "G1 X0 Y20\nG1 X0 Y28 E6\n",
         // The travel's 6000 is a speed of laying once a line is laid at it: in the small third
         // layer the move without a feed of its own goes at 4200.
         {";layer:0.300\nG1 F4200\nG1 X0 Y20\n"},
         {}},
        {"lines without Y after a purge",
         "G28 ; home\nT0\nG92 E0\n" + layer1 + "G1 X0 Y5 F6000\nG1 F1200\nG1 X40 Y5 E4\n" + layer2 +
             "T1\nG92 E0\nG1 X32 E1\n" + layer3 + "G1 X20 E2\n",
         // The head came back from the purge to y 5 and stays there.
         {"M108 T1\nG92 E0\nG1 Z5.600 F720\n", ";layer:0.300\nG1 X30.000 Y5.000 E"},
         {"Y-39.850 E1", "Y-39.850 E2"}},
        {"a body found by a line that gives X only",
         "G28 ; home\nT0\nG92 E0\n" + layer1 + "G1 Z0.3 F600\nG1 X101 Y0 F6000\nG1 X109 Y0 E1 F1200\n" + layer2 +
             "G1 Z0.6 F600\nG1 E1.5 F2400\nG1 X101 E2.5 F1200\nG1 Z1 F600\nG1 X90 Y0 F6000\n" + layer1 +
             "G1 Z0.3 F600\nG1 X91 Y0 E3 F1200\nG1 X120 Y0 F6000\n",
         // The body at x 100 to 110 stands 0.6 mm tall: the travel across it at 0.3 rises over it.
         {"G1 Z2.600 F720\nG1 X120 Y0 F6000\nG1 Z0.300 F720\n"},
         {}},
    };
    qvslicer::LayingSpeeds speeds;
    speeds.startRatio = 0.75;
    speeds.startDistance = 8.0;  // steps of 2 mm
    speeds.slowArea = 10.0;
    speeds.slowRate = 0.7;
    speeds.slowestFeed = 300.0;
    speeds.lineWidth = 0.5;
    speeds.overhangFeed = 1800.0;
    qvslicer::ToolChangeRules change = smallPurgeRules();
    change.interfaceSpeed = 0.5;
    change.zSpeed = 12.0;  // the purge's rises at F720, apart from a new colour's share (600)
    // Bodies printed one after another: one at x 100 to 110, off every other case's way.
    change.bodies = qvslicer::standingBodies({{{{100000, -5000}, {110000, -5000}, {110000, 5000}, {100000, 5000}}}}, {6.0});
    change.toolchangeRetract[0] = 2.0;
    change.toolchangeRetract[1] = 3.0;
    qvslicer::FirstLayerExtrusion first;
    first.scale = 1.5;
    first.tops = {300};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = qvslicer::rewriteGcode(c.engine, {}, first, speeds, change);
        for (const std::string& part : c.found) EXPECT_NE(whole.find(part), std::string::npos) << part << " in\n" << whole;
        for (const std::string& part : c.absent) EXPECT_EQ(whole.find(part), std::string::npos) << part << " in\n" << whole;
        for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{40}, std::size_t{1} << 20}) {
            std::string joined;
            for (const std::string& piece : qvslicer::rewriteGcodeInPieces(c.engine, {}, pieceBytes, first, speeds, change))
                joined += piece;
            EXPECT_EQ(joined, whole) << pieceBytes;
        }
    }
}

// Only the two extruders are tools: a change to any other is found (the run refuses such
// G-code) and never read as one of the two. A tool line is read as the printer reads it:
// blanks before it skipped, its number with leading zeros.
TEST(QvslicerGcode, OnlyTheTwoExtrudersAreTools) {
    struct Case {
        const char* gcode;
        const char* unknown;
    };
    const Case cases[] = {
        {"T0\nG1 X1 Y1 E1\nT1\n", ""},
        {"T1 ; left\r\nT0\r\n", ""},
        {"G1 X1 Y1 E1 ; T2\nTEMP\n", ""},
        {"T01\nT00 ; right\n", ""},
        {"T0\nT2\nG1 X1 Y1 E1\n", "T2"},
        {"T1\nT10 ; tenth\n", "T10 ; tenth"},
        {"T1\nT3\r\n", "T3"},
        {"T0\n T2\n", " T2"},
        {"T0\n\tT2 ; tab\n", "\tT2 ; tab"},
        {"T1\nT02\n", "T02"},
        {"T1\nT2X\n", "T2X"},
        {"T1\nT3\r\r\n", "T3"},
        {"T0\nN10 T2\n", "N10 T2"},
        {"T0\nT 2\n", "T 2"},
        {"T0\nt2\n", "t2"},
        {"N10 T1\nt0\nT 1\nn7 t01\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(qvslicer::unknownToolChange(c.gcode), c.unknown) << c.gcode;
    // Given to the rewrite all the same, the line stays as it stands: no change to tool 0.
    EXPECT_EQ(qvslicer::rewriteGcode("T1\nG1 X1 Y1 E1\nT2\nG1 X2 Y1 E2\n"),
              "M108 T1\nG92 E0\nG1 X1 Y1 E1.00000\nT2\nG1 X2 Y1 E2.00000\n");
    // The lines the printer reads as a change and as moves are changes and moves: T0's E
    // counts from 0 again when it comes back.
    EXPECT_EQ(qvslicer::rewriteGcode("T0\nG1 X1 Y1 E5\n T01\n G1 X2 Y1 E2\n\tT0\n G1 X3 Y1 E6\n"),
              "M108 T0\nG92 E0\nG1 X1 Y1 E5.00000\nM108 T1\nG92 E0\nG1 X2 Y1 E2.00000\nM108 T0\nG92 E0\n"
              "G1 X3 Y1 E1.00000\n");
    // Line numbers, lower case and blanks before the number are the printer's to read too.
    EXPECT_EQ(qvslicer::rewriteGcode("N10 T1\nG1 X1 Y1 E1\nt0\nG1 X2 Y1 E2\nT 1\n"),
              "M108 T1\nG92 E0\nG1 X1 Y1 E1.00000\nM108 T0\nG92 E0\nG1 X2 Y1 E2.00000\nM108 T1\nG92 E0\n");
}

// A move (G0 to G3) or a setting of the E axis (G92) is rewritten only as written plainly: the
// upper-case command first on the line (blanks before it aside) with its number as the engine
// writes it, then words of an upper-case letter and a number, each after a blank, up to the
// comment. Any other way of writing one (a line number, lower case, leading zeros, tabs,
// words run together) is found, and the run refuses it, rather than left for the printer to
// read otherwise than the rewrite did.
TEST(QvslicerGcode, MovesTheRewriteDoesNotReadAsThePrinterAreFound) {
    const struct {
        const char* gcode;
        const char* unreadable;
    } cases[] = {
        {"G1 F1200\nG1 X1 Y1 E1 ; a\ttab, g1 x2\n  G1  X1 Y-.5 E1 \nG0 X5\r\nG28 X0\nG92 E0\nM104 S200\n", ""},
        {"G1 F1200\nG2 X1 Y1 I1 J0 E1\nG1\nG1 ; nothing\nG92.1\nG280\n", ""},
        {"G1 F1200\nG01 X1 Y1 E1\n", "G01 X1 Y1 E1"},
        {"G1 F1200\nG1\tX1 Y1 E1\n", "G1\tX1 Y1 E1"},
        {"G1 F1200\nG1 X1\tY1 E1\n", "G1 X1\tY1 E1"},
        {"G1 F1200\nN10 G1 X1 Y1 E1\n", "N10 G1 X1 Y1 E1"},
        {"G1 F1200\ng1 x1 y1 e1\n", "g1 x1 y1 e1"},
        {"G1 F1200\nG1 X1 Y1 e1\n", "G1 X1 Y1 e1"},
        {"G1 F1200\nG1 X1Y1 E1\n", "G1 X1Y1 E1"},
        {"G1 F1200\nG1 X1 E+1\n", "G1 X1 E+1"},
        {"G1 F1200\nG 1 X1 Y1\n", "G 1 X1 Y1"},
        {"G1 F1200\nG3 X1 Y1 I1 J0 E1*57\n", "G3 X1 Y1 I1 J0 E1*57"},
        {"G1 F1200\nN5 G92 E0\n", "N5 G92 E0"},
        {"G1 F1200\ng92 e0\r\r\n", "g92 e0"},
    };
    for (const auto& c : cases) EXPECT_EQ(qvslicer::unreadableMove(c.gcode), c.unreadable) << c.gcode;
}

// The lines the engine marks as an overhanging wall are laid no faster than the overhangs'
// speed, whatever feed the engine gives them (a short loop's overhang comes at the loop's
// speed); the lines after them get the engine's feed back. The mark holds across a layer
// change, so stretches side by side give the same text.
TEST(QvslicerGcode, OverhangingWallsAreLaidNoFasterThanTheirSpeed) {
    const std::string engine =
        "G28 ; home\nG92 E0\n"
        ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\n;TYPE:External perimeter\nG1 F3000\nG1 X1 Y0 E1\n"
        ";TYPE:Overhang perimeter\nG1 X2 Y0 E2\nG1 X3 Y0 E3 F1200\nG1 F3000\nG1 X4 Y0 E4\n"
        ";LAYER_CHANGE\n;Z:0.6\n;HEIGHT:0.3\nG1 X5 Y0 E5\n;TYPE:Perimeter\nG1 X6 Y0 E6\n";
    qvslicer::LayingSpeeds speeds;
    speeds.overhangFeed = 1800.0;
    const std::string whole = qvslicer::rewriteGcode(engine, {}, {}, speeds);
    EXPECT_EQ(whole,
              "G28 ; home\nG92 E0\n;layer:0.300\n;TYPE:External perimeter\nG1 F3000\nG1 X1 Y0 E1.00000\n"
              ";TYPE:Overhang perimeter\nG1 F1800\nG1 X2 Y0 E2.00000\nG1 X3 Y0 E3.00000 F1200\nG1 F1800\n"
              "G1 X4 Y0 E4.00000\n;layer:0.300\nG1 F1800\nG1 X5 Y0 E5.00000\n;TYPE:Perimeter\nG1 F3000\nG1 X6 Y0 E6.00000\n");
    for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{40}, std::size_t{1} << 20}) {
        std::string joined;
        for (const std::string& piece : qvslicer::rewriteGcodeInPieces(engine, {}, pieceBytes, {}, speeds)) joined += piece;
        EXPECT_EQ(joined, whole) << pieceBytes;
    }
    EXPECT_EQ(qvslicer::rewriteGcode(engine, {}, {}, qvslicer::LayingSpeeds{}), qvslicer::rewriteGcode(engine));
}

// A feed the engine gives on a refill after a retraction (or on a travel) and not again on
// the lines laid after it, because the laying speed is the same, is a speed of laying: the
// overhang cap, a small layer's slow-down, a new colour's share and a rising run govern
// those lines as they govern lines that carry their own feed.
TEST(QvslicerGcode, LinesLaidAtTheRefillsFeedFollowTheSpeedRules) {
    const std::string engine =
        "G28 ; home\nT0\nG92 E0\n"
        ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 X0 Y0 F6000\nG1 F1800\nG1 X100 Y0 E10\n"
        ";LAYER_CHANGE\n;Z:0.6\n;HEIGHT:0.3\nT1\nG92 E0\n;TYPE:Overhang perimeter\nG1 E-0.8 F2400\nG1 X0 Y4 F6000\n"
        "G1 E0 F1800\nG1 X8 Y4 E1\nG1 X8 Y8 E2\n";
    const std::string refill = "G1 X0 Y4 F6000\nG1 E0.00000 F1800\n";
    struct Case {
        const char* rule;
        qvslicer::LayingSpeeds speeds;
        double interfaceSpeed;
        std::string laid;  // what follows the refill
    };
    qvslicer::LayingSpeeds overhang, small, rising;
    overhang.overhangFeed = 600.0;
    small.slowArea = 10.0;  // the second layer's 12 mm of line, 0.5 mm wide, cover 6 mm2
    small.slowRate = 0.5;
    small.lineWidth = 0.5;
    rising = overhang;
    rising.startRatio = 0.5;
    rising.startDistance = 8.0;  // steps of 2 mm
    const Case cases[] = {
        {"overhang cap", overhang, 1.0, "G1 F600\nG1 X8 Y4 E1.00000\nG1 X8 Y8 E2.00000\n"},
        {"small layer", small, 1.0, "G1 F900\nG1 X8 Y4 E1.00000\nG1 X8 Y8 E2.00000\n"},
        {"new colour", {}, 0.25, "G1 F450\nG1 X8 Y4 E1.00000\nG1 X8 Y8 E2.00000\n"},
        {"rising to the cap", rising, 1.0,
         "G1 X2.000 Y4.000 E0.25000 F300\nG1 X4.000 Y4.000 E0.50000 F375\nG1 X6.000 Y4.000 E0.75000 F450\n"
         "G1 X8.000 Y4.000 E1.00000 F525\nG1 F600\nG1 X8 Y8 E2.00000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        qvslicer::ToolChangeRules change;
        change.interfaceSpeed = c.interfaceSpeed;
        const std::string whole = qvslicer::rewriteGcode(engine, {}, {}, c.speeds, change);
        EXPECT_NE(whole.find(refill + c.laid), std::string::npos) << whole;
        for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{40}, std::size_t{1} << 20}) {
            std::string joined;
            for (const std::string& piece : qvslicer::rewriteGcodeInPieces(engine, {}, pieceBytes, {}, c.speeds, change))
                joined += piece;
            EXPECT_EQ(joined, whole) << pieceBytes;
        }
    }
    // No rule, no feed added.
    EXPECT_NE(qvslicer::rewriteGcode(engine).find(refill + "G1 X8 Y4 E1.00000\n"), std::string::npos);
}

// An arc leaves the head at its end (X and Y as given, the one not given unchanged; a full
// circle where it began): the run rising after it starts there.
TEST(QvslicerGcode, AnArcMovesTheHeadToItsEnd) {
    const struct {
        const char* arc;
        const char* firstPiece;
    } cases[] = {
        {"G2 X10 Y0 I5 J0 E1", "G1 X12.000 Y0.000 E"},
        {"G3 X10 I5 E1", "G1 X12.000 Y0.000 E"},
        {"G3 Y6 J3 E1", "G1 X2.000 Y6.000 E"},
        {"G2 I5 J0 E1", "G1 X2.000 Y0.000 E"},
        {"G2 X10 Y0 I5 J0", "G1 X12.000 Y0.000 E"},  // a travel on an arc
    };
    qvslicer::LayingSpeeds speeds;
    speeds.startRatio = 0.5;
    speeds.startDistance = 8.0;
    for (const auto& c : cases) {
        const std::string engine = std::string(";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 X0 Y0 F6000\nG1 F1200\n") + c.arc +
                                   "\nG1 X20 E3\nG1 X30 E4\n";
        const std::string whole = qvslicer::rewriteGcode(engine, {}, {}, speeds);
        EXPECT_NE(whole.find(c.firstPiece), std::string::npos) << c.arc << " gives\n" << whole;
        for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{1} << 20}) {
            std::string joined;
            for (const std::string& piece : qvslicer::rewriteGcodeInPieces(engine, {}, pieceBytes, {}, speeds)) joined += piece;
            EXPECT_EQ(joined, whole) << pieceBytes;
        }
    }
}

// The feed the printer lays each line at (a G1, G2 or G3 that moves E forward): the last
// feed given on any move, as the printer keeps it.
std::vector<double> laidFeeds(const std::string& text) {
    std::vector<double> feeds;
    std::istringstream in(text);
    std::string line;
    double feed = NAN, e = 0.0;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line[0] != 'G' || line[1] < '0' || line[1] > '3' || line[2] != ' ') continue;
        feed = word(line, 'F', feed);
        const double ne = word(line, 'E', e);
        const bool moves = line[1] >= '2' || !std::isnan(word(line, 'X', NAN)) || !std::isnan(word(line, 'Y', NAN));
        if (ne > e && moves) feeds.push_back(feed);
        e = ne;
    }
    return feeds;
}

// An arc's feed is the engine's feed from there on, as it is for a straight line: the arc
// and the lines after it are laid at the rules' speed for it (here a small layer's half),
// never at the arc's feed as it stands.
TEST(QvslicerGcode, AnArcsFeedIsKeptToTheRulesForTheLinesAfterIt) {
    const std::string engine =
        ";LAYER_CHANGE\n;Z:0.3\n;HEIGHT:0.3\nG1 X0 Y0 F6000\nG1 F1200\nG1 X10 Y0 E1\nG2 X20 Y0 I5 J0 E2 F1800\n"
        "G1 X30 Y0 E3\nG3 X40 Y0 I5 J0 E4\nG1 X45 Y0 F6000\nG3 X50 Y0 I2.5 J0 F2400\nG1 X60 Y0 E5\n";
    qvslicer::LayingSpeeds speeds;
    speeds.slowArea = 100.0;  // the layer's 60 mm of line, 0.5 mm wide, cover 30 mm2
    speeds.slowRate = 0.5;
    speeds.lineWidth = 0.5;
    const std::vector<double> asGiven = laidFeeds(engine);
    ASSERT_EQ(asGiven, (std::vector<double>{1200, 1800, 1800, 1800, 2400}));
    const std::string whole = qvslicer::rewriteGcode(engine, {}, {}, speeds);
    EXPECT_EQ(laidFeeds(whole), (std::vector<double>{600, 900, 900, 900, 1200})) << whole;
    for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{1} << 20}) {
        std::string joined;
        for (const std::string& piece : qvslicer::rewriteGcodeInPieces(engine, {}, pieceBytes, {}, speeds)) joined += piece;
        EXPECT_EQ(joined, whole) << pieceBytes;
    }
    // Without a rule the feeds are the engine's.
    EXPECT_EQ(laidFeeds(qvslicer::rewriteGcode(engine)), asGiven);
}

// The purge's spot: beside the print where a side has room (right first), else the spot on
// the bed that keeps the distance from the bodies' own outlines nearest to the print, else
// the one that keeps the most. Checked by sampling the purge's line round its circle against
// every outline's sides.
TEST(QvslicerPurge, TheSpotKeepsClearOfEveryBodyWhereTheBedHasRoom) {
    constexpr double kGap = 5.0, kRadius = 5.0, kWidth = 0.5, kHalf = 50.0;  // a 100 mm bed
    const double away = kGap + kRadius + kWidth / 2.0;
    using Outline = std::vector<std::pair<double, double>>;  // mm, counter-clockwise
    auto box = [](double x0, double y0, double x1, double y1) { return Outline{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; };
    struct Case {
        const char* name;
        std::vector<Outline> bodies;
        bool clear;
        double x, y;     // the spot expected (NaN: any clear spot)
        double within;   // of it, mm
        double kept;     // the distance kept when not clear, mm
    };
    const double any = std::nan("");
    const Case cases[] = {
        {"room on the right", {box(-10, -5, 10, 5)}, true, 10 + away, 0, 1e-3, 0},
        {"room on the left only", {box(0, -5, 40, 5)}, true, -away, 0, 1e-3, 0},
        {"room behind only", {box(-45, -40, 45, 0), box(-10, 0, 10, 10)}, true, 0, 10 + away, 1e-3, 0},
        // A plus from edge to edge: no side has room, each quarter has, nearest the middle.
        {"a plus over the bed", {box(-50, -2, 50, 2), box(-2, -50, 2, 50)}, true, any, any, 0, 0},
        // Letters over the whole width in two rows, a gap between the rows too narrow: the
        // front right corner is free.
        {"a free corner",
         {box(-50, 10, 50, 50), box(-50, -50, 50, -45), box(-50, -45, -20, 10), box(-20, -45, 0, -30)},
         true, any, any, 0, 0},
        // An L over the whole bed: its box leaves no room, its open corner does.
        {"an L's open room", {{{-50, -50}, {50, -50}, {50, -30}, {-30, -30}, {-30, 50}, {-50, 50}}}, true, any, any, 0, 0},
        // A slot of 20 mm between two halves: the circle (10.5 mm across) keeps 4.75 mm
        // from both at the slot's middle line.
        {"no room", {box(-50, -50, 50, -10), box(-50, 10, 50, 50)}, false, any, 0, 0.01, 4.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IntPaths> outlines;
        for (const Outline& o : c.bodies) {
            IntPath p;
            for (const auto& [x, y] : o) p.push_back({std::llround(x * 1000.0), std::llround(y * 1000.0)});
            outlines.push_back({p});
        }
        const qvslicer::PurgeSpot spot = qvslicer::purgeSpotBeside(outlines, kGap, kRadius, kWidth, kHalf, kHalf);
        EXPECT_EQ(spot.clear, c.clear);
        if (!std::isnan(c.x)) {
            EXPECT_NEAR(spot.x, c.x, c.within);
        }
        if (!std::isnan(c.y)) {
            EXPECT_NEAR(spot.y, c.y, c.within);
        }
        // The whole line on the bed.
        EXPECT_LE(std::fabs(spot.x) + kRadius + kWidth, kHalf + 1e-6);
        EXPECT_LE(std::fabs(spot.y) + kRadius + kWidth, kHalf + 1e-6);
        // The distance from the line to the outlines' sides (the centre lies outside them all).
        double nearest = HUGE_VAL;
        for (int k = 0; k < 360; ++k) {
            const double px = spot.x + kRadius * std::cos(k * M_PI / 180.0), py = spot.y + kRadius * std::sin(k * M_PI / 180.0);
            for (const Outline& o : c.bodies)
                for (std::size_t i = 0; i < o.size(); ++i) {
                    const auto [ax, ay] = o[i];
                    const auto [bx, by] = o[(i + 1) % o.size()];
                    const double t = std::clamp(((px - ax) * (bx - ax) + (py - ay) * (by - ay)) /
                                                    ((bx - ax) * (bx - ax) + (by - ay) * (by - ay)),
                                                0.0, 1.0);
                    nearest = std::min(nearest, std::hypot(px - ax - t * (bx - ax), py - ay - t * (by - ay)) - kWidth / 2.0);
                }
        }
        if (c.clear) {
            EXPECT_GE(nearest, kGap - 1e-3);
            EXPECT_GE(spot.kept, kGap - 1e-3);
        } else {
            EXPECT_NEAR(nearest, c.kept, 0.1);
            EXPECT_NEAR(spot.kept, nearest, 0.01) << "the distance said is the distance kept";
        }
    }
    // Nearest the print: in the plus, the quarter's corner at the middle, not a bed corner.
    const IntPaths bar = {{{-50000, -2000}, {50000, -2000}, {50000, 2000}, {-50000, 2000}}};
    const IntPaths post = {{{-2000, -50000}, {2000, -50000}, {2000, 50000}, {-2000, 50000}}};
    const qvslicer::PurgeSpot plus = qvslicer::purgeSpotBeside({bar, post}, kGap, kRadius, kWidth, kHalf, kHalf);
    EXPECT_LE(std::hypot(plus.x, plus.y), std::hypot(2 + away, 2 + away) + 1.5);
}

// The line that says a purge kept less than asked: the distance said is the distance kept
// rounded down to a tenth, never more than was kept; with brims the line says that the
// distances are measured from the brims too (they lie 2 mm outside the letters).
TEST(QvslicerPurge, TheWarningSaysTheDistanceKeptNeverMore) {
    for (const double kept : {0.0, 0.04, 0.96, 2.35, 9.99, 16.04, 18.31}) {
        for (const bool brims : {false, true}) {
            SCOPED_TRACE(std::to_string(kept) + (brims ? " with brims" : ""));
            const std::string line = qvslicer::purgeKeptWarning({12.5, -3.25, false, kept}, 25.0, brims);
            ASSERT_EQ(line.rfind("purge kept ", 0), 0u) << line;
            const double said = std::strtod(line.c_str() + 11, nullptr);
            EXPECT_LE(said, kept) << line;
            EXPECT_GT(said, kept - 0.1 - 1e-9) << line;
            EXPECT_NE(line.find(" of 25 mm from the bodies"), std::string::npos) << line;
            EXPECT_EQ(line.find("from the bodies and their brims") != std::string::npos, brims) << line;
            EXPECT_NE(line.find("laid at X 12.5 Y -3.25"), std::string::npos) << line;
        }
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
    qvslicer::GpLoops layer;
    layer.paths = {rectPath(0, 0, 20, 20),         // outer outline
                   hole(rectPath(5, 5, 15, 15)),   // its hole
                   rectPath(-2, -2, 22, 22),       // brim around the outline
                   hole(rectPath(7, 7, 13, 13)),   // brim inside the hole
                   rectPath(30, 0, 40, 10)};       // another piece
    const std::vector<bool> brim = qvslicer::brimLoopsOfFirstLayer(layer);
    EXPECT_EQ(brim, (std::vector<bool>{false, false, true, true, false}));
}

// A layer-loop file of the given text, read back.
bool readGpText(const testkit::TempDir& dir, const std::string& text, std::vector<qvslicer::GpLayer>& layers,
                std::string& error) {
    return qvslicer::readGpFile(dir.write("t.gp", text), layers, error);
}

std::string squareLoop(double half) {
    std::ostringstream s;
    s << "loopFlag:1,loopPnts:" << -half << ',' << -half << ';' << half << ',' << -half << ';' << half << ',' << half << ';'
      << -half << ',' << half << ';' << -half << ',' << -half << ";\r\n";
    return s.str();
}

TEST(QvslicerLayerFile, RepeatedLayersShareTheirLoopsInsteadOfCopyingThem) {
    // 1,000 layers that repeat a loop of 5,000 points: read as one loop set, not 1,000 copies
    // of it (5 million points), and built into one prism.
    testkit::TempDir dir;
    std::ostringstream text;
    constexpr int kLayers = 1000, kPoints = 5000;
    text << "version:1.0\r\nlayerNum:" << kLayers << "\r\nlayer:0,z:0.3,loopNum:1,useLastLayer:0\r\nloopFlag:1,loopPnts:";
    for (int k = 0; k <= kPoints; ++k) {
        const double a = 2.0 * M_PI * (k % kPoints) / kPoints;
        text << 20.0 * std::cos(a) << ',' << 20.0 * std::sin(a) << ';';
    }
    text << "\r\n";
    for (int j = 1; j < kLayers; ++j) text << "layer:" << j << ",z:" << 0.3 + 0.2 * j << ",loopNum:1,useLastLayer:1\r\n";
    std::vector<qvslicer::GpLayer> layers;
    std::string error;
    ASSERT_TRUE(readGpText(dir, text.str(), layers, error)) << error;
    ASSERT_EQ(layers.size(), static_cast<std::size_t>(kLayers));
    EXPECT_EQ(layers.front().paths().size(), 1u);
    for (const qvslicer::GpLayer& l : layers) ASSERT_EQ(l.loops.get(), layers.front().loops.get());
    qvslicer::TriangleMesh mesh;
    ASSERT_TRUE(qvslicer::stairStepMesh(layers, qvslicer::LoopRules{}, mesh, error)) << error;
    float top = 0.0f;
    for (const Vec3& v : mesh.vertices) top = std::max(top, v.z);
    EXPECT_FLOAT_EQ(top, layers.back().z);
    EXPECT_LE(mesh.vertices.size(), 2u * kPoints) << "one prism";
}

TEST(QvslicerLayerFile, HeightsThatDoNotRiseAreRefusedWithTheLayerNamed) {
    struct Row {
        const char* name;
        std::string layers;
        const char* message;
    };
    auto layer = [](int j, const char* z) {
        return "layer:" + std::to_string(j) + ",z:" + z + ",loopNum:1,useLastLayer:0\r\n" + squareLoop(5);
    };
    const Row rows[] = {
        {"going down", layer(0, "0.3") + layer(1, "0.6") + layer(2, "0.5"),
         "layer 2 lies at z 0.5, not above the layer before it (z 0.6)"},
        {"standing still", layer(0, "0.3") + layer(1, "0.3"), "layer 1 lies at z 0.3, not above the layer before it"},
        {"at the bed", layer(0, "0"), "layer 0 lies at z 0, not above the bed"},
        {"below the bed", layer(0, "-0.2"), "layer 0 lies at z -0.2, not above the bed"},
        {"not a number", layer(0, "nan"), "bad layer line"},
    };
    for (const Row& row : rows) {
        testkit::TempDir dir;
        std::vector<qvslicer::GpLayer> layers;
        std::string error;
        EXPECT_FALSE(readGpText(dir, "version:1.0\r\n" + row.layers, layers, error)) << row.name;
        EXPECT_NE(error.find(row.message), std::string::npos) << row.name << ": " << error;
    }
}

TEST(QvslicerConfig, EveryValuePassedOnMustBeAFiniteNumberInRange) {
    struct Row {
        const char* key;
        const char* value;
        bool ok;
    };
    const Row rows[] = {
        {"layerHeight", "0.25", true},   {"layerHeight", "nan", false},     {"layerHeight", "inf", false},
        {"layerHeight", "-0.2", false},  {"layerHeight", "0.9", false},     {"layerHeight", "0.25mm", false},
        {"pathWidth", "1e40", false},    {"extrusionRatio", "1", true},     {"shell.count", "11", false},
        {"infill.density", "1.5", false}, {"retract.lengthT1", "NaN", false}, {"platTemp", "60", true},
        // Both ends of a range whose ends no float holds exactly are inside; what lies beyond is not.
        {"layerHeight", "0.4", true},    {"layerHeight", "0.1", true},      {"layerHeight", "0.40001", false},
        {"layerHeight", "0.09999", false}, {"platTemp", "-5", false},       {"platTemp", "0", true},
    };
    for (const Row& row : rows) {
        const std::string key = std::string(row.key).find('.') == std::string::npos ? "." + std::string(row.key) : row.key;
        qvslicer::Config config{{".pathWidth", "0.6"}};
        config[key] = row.value;
        std::string error;
        EXPECT_EQ(qvslicer::checkConfig(config, error), row.ok) << row.key << " = " << row.value;
        if (!row.ok) {
            EXPECT_NE(error.find(std::string(row.key) + " = " + row.value), std::string::npos) << error;
        }
    }
}

// Every value the dialog takes reaches the configuration file as typed, and qvslicer's own
// check passes it: all at the lower ends of their ranges, then all at the upper ends.
TEST(QvslicerConfig, TheEndsOfEveryPrintRangeAreWrittenAsTypedAndPass) {
    for (bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "upper ends" : "lower ends");
        testkit::TempDir dir;
        SliceJob job = slicingtest::jobOver({}, dir);
        job.params = slicingtest::paramsAtEnds(upper);
        EXPECT_EQ(printValueOutsideRange(job.params).captionWord, std::string());
        SlicerSettings filled;
        fillSlicerSettings(job, filled);
        SlicerSettings settings;
        fillAndWriteSlicerSettings(job, settings);
        qvslicer::Config config;
        std::string error;
        ASSERT_TRUE(qvslicer::readConfig(dir.file(kSlicerConfigName), config, error)) << error;
        EXPECT_TRUE(qvslicer::checkConfig(config, error)) << error;
        for (const SlicerKeyInfo& info : slicerSettingKeys()) {
            if (!info.typed) continue;
            const std::string key = std::string(info.section) + "." + info.key;
            const void* field = info.field(filled);
            const float typed = info.type == SlicerKeyType::Float ? *static_cast<const float*>(field)
                                                                  : static_cast<float>(*static_cast<const int*>(field));
            EXPECT_EQ(std::strtof(config.at(key).c_str(), nullptr), typed) << key << " = " << config.at(key);
        }
        EXPECT_EQ(config.at(".layerHeight"), upper ? "0.4" : "0.1");
        EXPECT_EQ(config.at(".platTemp"), upper ? "200" : "0");
    }
}

// Area (mm^2) of oriented paths: holes subtract.
double materialArea(const IntPaths& paths) {
    double a = 0.0;
    for (const IntPath& p : paths) a += ClipperLib::Area(p);
    return a / 1e6;
}

IntPath reversed(IntPath p) {
    std::reverse(p.begin(), p.end());
    return p;
}

TEST(QvslicerLayerFile, LoopsBecomeMaterialByTheirFlags) {
    // Without the body's mesh the loops say where the material is: a ring record's inner
    // loop winds against its outer one and lies half a path width short of the wall's inner
    // face, so the ring reaches half a path width further into the hollow (never into a
    // counter, two levels further in); a board laid twice (two records at one height) is
    // still a board; a filled area with spiralize is one path width of wall.
    const IntPath outer = rectPath(-10, -10, 10, 10), inset = reversed(rectPath(-9, -9, 9, 9));
    const IntPath island = rectPath(-6, -6, 6, 6), counter = reversed(rectPath(-5, -5, 5, 5));
    struct Row {
        const char* name;
        std::vector<int> flags;
        IntPaths loops;
        bool spiralize;
        double area;
        bool counterKnown = false;  // the counter is among the loops known as the letter's outline
    };
    const Row rows[] = {
        {"ring", {1, 1}, {outer, inset}, true, 400.0 - 17.7 * 17.7},
        {"ring around a counter", {1, 1, 1, 1}, {outer, inset, island, counter}, true,
         400.0 - 17.7 * 17.7 + 12.3 * 12.3 - 100.0},
        {"board whose counter another layer shows", {1, 1}, {outer, counter}, true, 300.0, true},
        // Nothing tells this counter from a hollow: it closes by half a path width.
        {"board whose counter no layer shows", {1, 1}, {outer, counter}, true, 400.0 - 9.7 * 9.7},
        {"board laid twice", {1, 1}, {outer, outer}, true, 400.0},
        {"board and ring at one height", {1, 1, 1}, {outer, outer, inset}, true, 400.0},
        {"thin wall", {0}, {outer}, true, 400.0 - 19.4 * 19.4},
        {"filled area without spiralize", {0}, {outer}, false, 400.0},
        {"mirrored ring", {1, 1}, {reversed(outer), reversed(inset)}, true, 400.0 - 17.7 * 17.7},
        {"ring beside a thin wall", {1, 1, 0}, {outer, inset, rectPath(20, -5, 30, 5)}, true,
         400.0 - 17.7 * 17.7 + 100.0 - 9.4 * 9.4},
    };
    for (const Row& row : rows) {
        qvslicer::GpLoops loops;
        loops.flags = row.flags;
        loops.paths = row.loops;
        qvslicer::LoopRules rules;
        rules.spiralize = row.spiralize;
        rules.pathWidth = 0.3f;
        const std::unordered_set<std::uint64_t> known = {qvslicer::loopKey(counter)};
        if (row.counterKnown) rules.outlineLoops = &known;
        EXPECT_NEAR(materialArea(qvslicer::layerMaterial(loops, rules)), row.area, 0.2) << row.name;
    }
}

TEST(QvslicerLayerFile, PrismsAreClosedWeldedAndFaceOutward) {
    // Three layers of a square with a hole, then two of the square alone: three prisms (the
    // first solid layer keeps a smaller hole), each a closed surface of its own whose caps
    // face down at the bottom and up at the top.
    testkit::TempDir dir;
    std::string text = "version:1.0\r\nlayerNum:5\r\n";
    const double tops[] = {0.3, 0.6, 0.9, 1.2, 1.5};
    for (int j = 0; j < 5; ++j) {
        text += "layer:" + std::to_string(j) + ",z:" + std::to_string(tops[j]) + ",loopNum:" + (j < 3 ? "2" : "1") +
                ",useLastLayer:0\r\n";
        text += squareLoop(10);
        if (j < 3) text += "loopFlag:1,loopPnts:-4,-4;-4,4;4,4;4,-4;-4,-4;\r\n";  // clockwise: the ring's inside
    }
    std::vector<qvslicer::GpLayer> layers;
    std::string error;
    ASSERT_TRUE(readGpText(dir, text, layers, error)) << error;
    qvslicer::TriangleMesh mesh;
    ASSERT_TRUE(qvslicer::stairStepMesh(layers, qvslicer::LoopRules{}, mesh, error)) << error;

    // Every directed edge once and its reverse once: closed, and the faces agree on outward.
    std::map<std::pair<int, int>, int> directed;
    for (const auto& f : mesh.faces)
        for (int k = 0; k < 3; ++k) ++directed[{f[k], f[(k + 1) % 3]}];
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
    testkit::TriangleSoup soup;
    soup.positions = mesh.vertices;
    for (const auto& f : mesh.faces) soup.triangles.push_back({f[0], f[1], f[2]});
    // The ring reaches half a path width (0.2 mm) into its hole; the first solid layer keeps
    // only what lies within half a path width of the ring below it (its bottom), so the
    // board closes the hole one layer later.
    EXPECT_NEAR(testkit::signedVolume(soup), (400.0 - 7.6 * 7.6) * 0.9 + (400.0 - 7.2 * 7.2) * 0.3 + 400.0 * 0.3, 1e-2);
    // Caps: flat faces at a prism's bottom point down, at its top up.
    for (const auto& f : mesh.faces) {
        const Vec3 a = mesh.vertices[f[0]], b = mesh.vertices[f[1]], c = mesh.vertices[f[2]];
        if (a.z != b.z || b.z != c.z) continue;
        const float nz = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        const bool bottom = std::fabs(a.z - 0.0f) < 1e-6f;
        // Where two prisms meet, a top and a bottom lie at one height.
        if (std::fabs(a.z - 0.9f) < 1e-6f || std::fabs(a.z - 1.2f) < 1e-6f) continue;
        EXPECT_EQ(nz > 0, !bottom) << "cap at z " << a.z;
    }
}

TEST(Qvslicer, TheEnginesOwnReasonIsTheErrorLine) {
    // A stand-in engine that fails the way the real one does: its reason among log lines.
    testkit::TempDir dir;
    SliceJob job = jobOver({letterBody({rectPath(-10, -10, 10, 10)}, 2.0f)}, dir);
    const std::string engine = dir.write("engine.sh", "#!/bin/sh\n"
                                                      "echo '10 => Processing triangulated mesh'\n"
                                                      "echo '[2026-01-01 00:00:00] [0x1] [trace] Loading'\n"
                                                      "echo 'Objects could not fit inside the print volume'\n"
                                                      "exit 1\n");
    ::chmod(engine.c_str(), 0755);
    SliceRun run = sliceJob(job, false, {"QVSLICER_ENGINE=" + engine});
    EXPECT_EQ(run.process.exitCode, 1);
    ASSERT_FALSE(run.progressLines.empty());
    EXPECT_EQ(run.progressLines.back(),
              "error: the slicing engine failed (exit 1): Objects could not fit inside the print volume");
}

// An engine whose G-code the printer cannot print as it is written: a change to a tool the
// printer does not have (a third extruder, also behind a blank), a move before any feed
// rate. The run fails with that line named and leaves no G-code, rather than printing it
// with one of the two tools or at a speed nobody chose.
TEST(Qvslicer, GcodeThePrinterCannotPrintAsWrittenIsRefused) {
    const struct {
        const char* gcode;  // as printf writes it
        const char* error;
    } cases[] = {
        {"T0\\n;LAYER_CHANGE\\n;Z:0.3\\n;HEIGHT:0.3\\nG1 X1 Y1 E1 F1200\\nT2\\nG1 X2 Y1 E2\\n",
         "the slicing engine's G-code changes to a tool the printer does not have: T2"},
        {"T0\\n;LAYER_CHANGE\\n;Z:0.3\\n;HEIGHT:0.3\\nG1 X1 Y1 E1 F1200\\n T2\\nG1 X2 Y1 E2\\n",
         "the slicing engine's G-code changes to a tool the printer does not have:  T2"},
        {"T0\\n;LAYER_CHANGE\\n;Z:0.3\\n;HEIGHT:0.3\\nG1 X1 Y1 E1\\nG1 X2 Y1 E2\\n",
         "the slicing engine's G-code moves the head before it gives any feed rate: G1 X1 Y1 E1"},
        {"T0\\n;LAYER_CHANGE\\n;Z:0.3\\n;HEIGHT:0.3\\nG1 X1 Y1 E1 F1200\\nG01 X2 Y1 E2\\n",
         "the slicing engine's G-code writes a move in a way qvslicer does not read as the printer does: G01 X2 Y1 E2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gcode);
        testkit::TempDir dir;
        SliceJob job = jobOver({letterBody({rectPath(-10, -10, 10, 10)}, 2.0f)}, dir);
        const std::string engine =
            dir.write("engine.sh", std::string("#!/bin/sh\nprintf '") + c.gcode + "' > engine.gcode\n");
        ::chmod(engine.c_str(), 0755);
        SliceRun run = sliceJob(job, false, {"QVSLICER_ENGINE=" + engine});
        EXPECT_EQ(run.process.exitCode, 1);
        ASSERT_FALSE(run.progressLines.empty());
        EXPECT_EQ(run.progressLines.back(), std::string("error: ") + c.error);
        EXPECT_FALSE(std::filesystem::exists(run.gcodePath));
        EXPECT_FALSE(std::filesystem::exists(run.gcodePath + ".part"));
    }
}

// A move before any feed rate is found wherever it stands (and only such a move): the
// feed is kept from line to line, so a feed on an earlier move or a line of its own serves
// every move after it.
TEST(QvslicerGcode, AMoveBeforeAnyFeedIsFound) {
    const struct {
        const char* gcode;
        const char* move;
    } cases[] = {
        {"G28 ; home\nG1 Z5 F3000\nG1 X1 Y1 E1\n", ""},
        {"G28\nG1 F1800\nG1 X1 Y1 E1\n", ""},
        {"G28\nG92 E0\nM104 S200\n;LAYER_CHANGE\nG1 X1 Y1 E1 F1200\nG0 X5 Y5\n", ""},
        {"G2 X10 Y0 I5 J0 E1 F1200\nG1 X2\n", ""},
        {"G28\n", ""},
        {"G28 ; home\nG1 X1 Y1 E1\nG1 X2 Y1 E2 F1200\n", "G1 X1 Y1 E1"},
        {"G92 E0\nG1 E-1 ; retract\n", "G1 E-1 ; retract"},
        {"G0 Z5\r\nG1 F3000\r\n", "G0 Z5"},
        {"T0\n  G1 X1 Y1 E1\n", "  G1 X1 Y1 E1"},
        {"G3 X10 Y0 I5 J0 E1\n", "G3 X10 Y0 I5 J0 E1"},
        {"G0 Z5\r\r\nG1 F3000\r\n", "G0 Z5"},
        {"G01 X1 Y1\nG1 F1200\n", "G01 X1 Y1"},
        {"G1\tX1 Y1\nG1 F1200\n", "G1\tX1 Y1"},
        {"N3 g1 x1 f1200\nG1 X2\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qvslicer::moveBeforeAnyFeed(c.gcode), c.move) << c.gcode;
}

// A box from (x0, y0, 0) to (x1, y1, z1) as a binary STL file, its faces turned outward.
void writeBoxStl(const std::string& path, float x0, float y0, float x1, float y1, float z1) {
    const float c[8][3] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0},
                           {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::string out(80, ' ');
    const std::uint32_t count = 12;
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& f : faces) {
        const float normal[3] = {0, 0, 0};
        out.append(reinterpret_cast<const char*>(normal), 12);
        for (int k : f) out.append(reinterpret_cast<const char*>(c[k]), 12);
        out.append(2, '\0');
    }
    std::ofstream(path, std::ios::binary) << out;
}

// The engine's own two-colour G-code, rewritten in stretches of the size a run uses and in
// one pass with every rule on, is the same text. Two slabs side by side, one for each
// extruder, with a gyroid infill: each layer is larger than a stretch, and the engine starts
// every other layer with the tool the layer before ended with, T1, and changes to T0 in it.
TEST(Qvslicer, TwoColourEngineGcodeInStretchesIsTheOnePass) {
    SKIP_WITHOUT_ENGINE();
    testkit::TempDir dir;
    SlicerSettings settings;
    settings.infill.shape = 3;  // the gyroid
    settings.infill.density = 0.4f;
    settings.infill.topSolidCnt = 1;
    settings.infill.bottomSolidCnt = 1;
    writeSlicerConfigFile(dir.file(kSlicerConfigName), settings);
    writeBoxStl(dir.file("left.stl"), -56, -28, -2, 28, 1.2f);
    writeBoxStl(dir.file("right.stl"), 2, -28, 56, 28, 1.2f);
    // The engine as it runs, its G-code kept where the test reads it.
    const std::string kept = dir.file("engine-kept.gcode");
    const std::string engine = dir.write("engine.sh", "#!/bin/sh\n/usr/bin/prusa-slicer \"$@\" || exit $?\n"
                                                      "cp engine.gcode '" + kept + "'\n");
    ::chmod(engine.c_str(), 0755);
    const testkit::ProcessResult r = testkit::runProcess(
        {kQvslicer, "-G", dir.file("sign.g"), "--config", dir.file(kSlicerConfigName), "--maxsize", "600x600x100", "--model",
         "file:" + dir.file("left.stl") + "*extruder:0*type:model*format:stl*sequence:0", "--model",
         "file:" + dir.file("right.stl") + "*extruder:1*type:model*format:stl*sequence:0"},
        {"QVSLICER_ENGINE=" + engine});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string text = readAll(kept);

    // What the case needs: layers larger than a stretch, one of them starting on T1 and
    // changing to T0.
    std::size_t largest = 0;
    bool startsOnT1 = false;
    int tool = 0;
    for (std::size_t at = text.find(";LAYER_CHANGE\n"); at != std::string::npos;) {
        const std::size_t next = text.find(";LAYER_CHANGE\n", at + 1);
        const std::string layer = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        largest = std::max(largest, layer.size());
        startsOnT1 = startsOnT1 || (tool == 1 && layer.find("\nT0\n") != std::string::npos);
        if (const std::size_t t = layer.rfind("\nT"); t != std::string::npos) tool = layer[t + 2] - '0';
        at = next;
    }
    EXPECT_GT(largest, qvslicer::kRewritePieceBytes);
    EXPECT_TRUE(startsOnT1);

    qvslicer::LayingSpeeds speeds;
    speeds.startRatio = 0.6;
    speeds.startDistance = 20.0;
    speeds.slowArea = 200.0;
    speeds.slowRate = 0.7;
    speeds.slowestFeed = 300.0;
    speeds.overhangFeed = 1200.0;
    speeds.lineWidth = 0.4;
    qvslicer::ToolChangeRules change;
    change.interfaceSpeed = 0.5;
    change.purgeLength = 60.0;
    change.purgeLift = 2.0;
    change.ePerMm = 0.03;
    change.spotX = 80.0;
    change.toolchangeRetract[0] = change.toolchangeRetract[1] = 1.3;
    qvslicer::FirstLayerExtrusion first;
    first.scale = 1.2;
    const std::size_t firstTop = text.find(";Z:");
    ASSERT_NE(firstTop, std::string::npos);
    first.tops = {std::llround(std::strtod(text.c_str() + firstTop + 3, nullptr) * 1000.0)};
    const std::string whole = qvslicer::rewriteGcode(text, {}, first, speeds, change);
    std::string joined;
    for (const std::string& piece : qvslicer::rewriteGcodeInPieces(text, {}, qvslicer::kRewritePieceBytes, first, speeds, change))
        joined += piece;
    const std::size_t differ =
        static_cast<std::size_t>(std::mismatch(whole.begin(), whole.end(), joined.begin(), joined.end()).first - whole.begin());
    EXPECT_EQ(differ, whole.size()) << "the stretches differ from the one pass at\n"
                                    << whole.substr(differ > 200 ? differ - 200 : 0, 400) << "\nagainst\n"
                                    << joined.substr(differ > 200 ? differ - 200 : 0, 400);
    EXPECT_EQ(joined.size(), whole.size());
}

TEST(Qvslicer, AStopEndsTheEngineBeforeQvslicerEnds) {
    // The engine takes its time to end after the stop; qvslicer must still outlast it.
    testkit::TempDir dir;
    SliceJob job = jobOver({letterBody({rectPath(-10, -10, 10, 10)}, 2.0f)}, dir);
    const std::string pidFile = dir.file("engine.pid");
    const std::string engine = dir.write("engine.sh", "#!/bin/sh\n"
                                                      "trap 'sleep 0.4; exit 0' TERM\n"
                                                      "echo $$ > '" + pidFile + "'\n"
                                                      "echo '10 => Slicing'\n"
                                                      "while :; do sleep 0.05; done\n");
    ::chmod(engine.c_str(), 0755);
    FileUtils::getInstance()->setWritablePath(job.writablePath);
    ASSERT_TRUE(writeModelStls(job));
    SlicerSettings settings;
    fillAndWriteSlicerSettings(job, settings);
    FileUtils::getInstance()->setWritablePath("");
    SlicerCommand cmd = buildSlicerCommand(job, dir.file(kSlicerConfigName), dir.file("out.g"));
    ::setenv("QVSLICER_ENGINE", engine.c_str(), 1);
    ChildProcess qv;
    ASSERT_TRUE(qv.start(kQvslicer, std::vector<std::string>(cmd.args.begin() + 1, cmd.args.end())));
    ::unsetenv("QVSLICER_ENGINE");
    pid_t enginePid = 0;
    for (int i = 0; i < 3000 && enginePid == 0; ++i) {
        std::ifstream in(pidFile);
        if (!(in >> enginePid)) enginePid = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(enginePid, 0);
    ::kill(qv.pid(), SIGTERM);
    ASSERT_TRUE(qv.waitForExit(10000));
    // The engine was qvslicer's child and was reaped by it: no such process any more.
    EXPECT_NE(::kill(enginePid, 0), 0) << "the engine outlived qvslicer";
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace qv
