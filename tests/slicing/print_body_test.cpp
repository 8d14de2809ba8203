// What reaches the printer is the designed body: typed words and one letter of every profile
// kind, built by the builders, written as the job writes them, sliced through qvslicer and
// the real engine, and the G-code checked against the bodies' meshes by an independent
// checker (testkit/print_check): every extruding move within half a path width of the
// body's material at its layer (so none in a hole or the hollow), the plastic of every
// layer in proportion to the cross-section, the whole print in proportion to the volume.
//
// Engine runs are slow (more so under the sanitizers), so every job is sliced once for the
// whole program and its G-code shared by the cases that look at it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "builders/model3d_base.h"
#include "document/loaders/text_outliner.h"
#include "geometry/polygon_ops.h"
#include "platform/file_utils.h"
#include "slicing/brim_loops.h"
#include "slicing/job_files.h"
#include "slicing/job_settings.h"
#include "slicing/layer_files.h"
#include "slicing/slicer_command.h"
#include "slice_job_fixture.h"
#include "testkit/print_check.h"
#include "testkit/process.h"
#include "testkit/fixture_block.h"

namespace qv {
namespace {

const std::string kQvslicer = std::string(QV_BINARY_DIR) + "/qvslicer";
const char* const kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr float kPen = 0.6f;

bool canSlice() { return std::filesystem::exists("/usr/bin/prusa-slicer") && std::filesystem::exists(kBoldFont); }

#define SKIP_WITHOUT_ENGINE() \
    if (!canSlice()) GTEST_SKIP() << "needs prusa-slicer and fonts-dejavu-core (scripts/packages.txt)"

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text's letters in DejaVu Sans Bold, scaled so that the line is `height` mm tall and
// centred on the origin.
OutlineSet typedLine(const std::string& text, double height) {
    TextOutliner outliner;
    OutlineSet set;
    EXPECT_TRUE(outliner.buildTextOutlines({kBoldFont, text, 72, 0}, set));
    long long x0 = 1LL << 60, x1 = -(1LL << 60), y0 = x0, y1 = x1;
    for (const auto& g : set)
        for (const auto& p : g)
            for (const auto& q : p) {
                x0 = std::min<long long>(x0, q.X), x1 = std::max<long long>(x1, q.X);
                y0 = std::min<long long>(y0, q.Y), y1 = std::max<long long>(y1, q.Y);
            }
    const double scale = height * 1000.0 / static_cast<double>(y1 - y0);
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    for (auto& g : set)
        for (auto& p : g)
            for (auto& q : p) {
                q.X = static_cast<long long>((static_cast<double>(q.X) - cx) * scale);
                q.Y = static_cast<long long>((static_cast<double>(q.Y) - cy) * scale);
            }
    return set;
}

BodyParams plainParams(float wall, int down) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.penWidth = kPen;
    p.wallWidth = wall;
    p.letterHeight = 6.0f;
    p.downMode = down;
    p.bottomBoardHeight = 1.2f;
    return p;
}

// Colours: one extruder for all, or the lower half on extruder 1 and the upper on 0.
void setBands(ModelItem& m, bool twoColours) {
    for (int i = 0; i < 10; ++i) {
        m.layerBands.tops[i] = 0.1f * static_cast<float>(i + 1);
        m.layerBands.extruders[i] = twoColours && i >= 5 ? 0 : 1;
    }
}

struct Sliced {
    std::string name;
    std::vector<ModelItem> bodies;
    std::string gcode;  // "" when the slice failed
    std::string output;
    SliceJob job;
    std::vector<ClipperLib::Paths> outlines;  // the letters' outlines, for the brim
};

// The ways a body reaches the engine.
enum class EnginePath {
    MeshBeside,  // layer loops with the body's mesh beside them (steeple and slope: STL)
    LoopsOnly,   // layer loops alone, no mesh beside them (steeple and slope: STL)
    PlainStl,    // slicer mode 1: every body as its STL
};

struct SliceOptions {
    float bandTop = 0.0f;  // the task's last band height (0: the tallest body's top, as the print screen takes it)
    bool brim = false;
    EnginePath path = EnginePath::MeshBeside;
    std::int32_t meshShape = -1;  // the hole fill: -1 none, else its shape
    float density = 0.07f;
    // A change of colour's purge: none (0), else its length in the mode chosen, with the
    // waste wall's place as typed.
    float wasteLength = 0.0f;
    std::int32_t wasteMode = 0;
    float wallX = 300.0f, wallY = 580.0f;
    std::int32_t bed = 600;  // mm, square; a bed other than the default is the chosen printer's
    std::int32_t bedDepth = 0;  // mm, when the bed is not square
    bool oneAfterAnother = false;  // word-for-word: the bodies printed one after another, in their order
    float wasteOffset = 10.0f;     // mm: the distance waste extrusion's purge keeps from the print
    bool engineBrim = false;       // the brim on without its loops given: the engine draws its own
};

// Slices the bodies as the print screen's job does in plate mode.
Sliced slice(const std::string& name, std::vector<ModelItem> bodies, bool twoColours, const std::string& folder,
             const SliceOptions& options = {}) {
    const float bandTop = options.bandTop;
    Sliced s;
    s.name = name;
    testkit::TempDir unused;
    s.job = slicingtest::jobOver(bodies, unused);
    s.job.writablePath = folder;
    s.job.penWidth = kPen;
    s.job.params.brim = options.brim;
    s.job.params.layerHeight = 0.25f;
    s.job.params.extrudeRatio = 1.0f;
    // By default the bodies alone: a change of colour purges nothing beside them.
    s.job.params.wasteLength = options.wasteLength;
    s.job.params.wasteMode = options.wasteMode;
    s.job.params.wasteWallX = options.wallX;
    s.job.params.wasteWallY = options.wallY;
    s.job.params.wasteOffset = options.wasteOffset;
    if (options.bed != 600 || options.bedDepth != 0) {
        s.job.printerSelected = true;
        s.job.buildVolume[0] = s.job.buildVolume[1] = options.bed;
        if (options.bedDepth != 0) s.job.buildVolume[1] = options.bedDepth;
    }
    s.job.params.slicerMode = options.path == EnginePath::PlainStl ? 1 : 0;
    s.job.params.meshShape = options.meshShape;
    s.job.params.density = options.density;
    float top = bandTop;
    if (top <= 0.0f)
        for (auto& m : s.job.models) top = std::max(top, meshBox(m.mainMesh)._max.z);
    for (int i = 0; i < 10; ++i) {
        s.job.task.bandHeights[i] = top * 0.1f * static_cast<float>(i + 1);
        s.job.task.bandExtruders[i] = twoColours && i >= 5 ? 0 : 1;
    }
    std::filesystem::create_directories(folder);
    FileUtils::getInstance()->setWritablePath(folder);
    EXPECT_TRUE(writeModelStls(s.job));
    SlicerSettings settings;
    fillAndWriteSlicerSettings(s.job, settings);
    std::string error;
    if (s.job.params.slicerMode == 0) {
        EXPECT_TRUE(writeLayerFiles(s.job, settings, error)) << error;
    }
    if (options.path == EnginePath::LoopsOnly)
        for (std::size_t i = 0; i < s.job.task.modelIndices.size(); ++i)
            if (std::filesystem::exists(s.job.modelFilePath(i, ".gp")))
                std::filesystem::remove(s.job.modelFilePath(i, ".stl"));
    EXPECT_TRUE(writeBrimFiles(s.job, settings, error)) << error;
    if (options.engineBrim)
        for (std::size_t i = 0; i < s.job.task.modelIndices.size(); ++i) std::filesystem::remove(s.job.modelFilePath(i, ".brim"));
    const std::string g = folder + s.job.task.baseName() + ".g";
    SlicerCommand cmd = options.oneAfterAnother ? buildSlicerCommand(s.job, folder + kSlicerConfigName, g)
                                                : buildPlateSlicerCommand(s.job, folder + kSlicerConfigName, g);
    cmd.args[0] = kQvslicer;
    const testkit::ProcessResult r = testkit::runProcess(cmd.args);
    FileUtils::getInstance()->setWritablePath("");
    s.output = r.output;
    if (r.exitCode == 0) s.gcode = readAll(g);
    s.bodies = std::move(s.job.models);
    if (const char* keep = std::getenv("QV_KEEP_GCODE")) std::ofstream(std::string(keep) + "/" + name + ".g") << s.gcode;
    return s;
}

std::vector<testkit::TriangleSoup> soups(const std::vector<ModelItem>& bodies) {
    std::vector<testkit::TriangleSoup> out;
    for (const ModelItem& m : bodies) out.push_back(testkit::soupOf(m.mainMesh));
    return out;
}

std::vector<ModelItem> buildLine(const OutlineSet& letters, const BodyParams& p, bool twoColours) {
    std::vector<ModelItem> models;
    std::vector<std::string> failures;
    EXPECT_TRUE(buildLetterModels(letters, models, p, &failures));
    for (const auto& f : failures) EXPECT_EQ(f, "");
    for (ModelItem& m : models) setBands(m, twoColours);
    return models;
}

void moveLetters(OutlineSet& set, long long dx, long long dy) {
    for (auto& g : set)
        for (auto& p : g)
            for (auto& q : p) {
                q.X += dx;
                q.Y += dy;
            }
}

// The checks of one sliced job: nothing printed outside the bodies' material (a hole or a
// hollow), every layer's plastic in proportion to its cross-section, the whole print in
// proportion to the bodies' volume.
// What a print may miss of the body: by default nothing beyond the engine's own rounding.
struct PrintBounds {
    double minRatio = 0.9;        // of every layer's cross-section
    double strayShare = 0.0;      // of the checked points, farther than half a path width from the material
    double strayReach = 0.0;      // mm: how far those may lie from it
};

// A change of colour's purge, when one is asked for: laid in the air at every change but
// the start's, its whole length each time, and nowhere over a body, where it would fall.
void expectPurgesBesideTheBodies(const Sliced& s, const testkit::PrintCheck& c) {
    std::size_t changes = 0;
    for (std::size_t at = s.gcode.find("M108 T"); at != std::string::npos; at = s.gcode.find("M108 T", at + 1)) ++changes;
    const bool purged = s.job.params.wasteLength >= 1.0f && changes > 1;
    EXPECT_EQ(c.purges, purged ? changes - 1 : 0u);
    if (purged) {
        EXPECT_NEAR(c.purgeLength, static_cast<double>(c.purges) * s.job.params.wasteLength, 0.01 * c.purges);
    }
    EXPECT_EQ(c.purgeOnBodies, 0u) << "of " << c.purgePoints << " points of the purges";
    EXPECT_EQ(c.movesThroughBodies, 0u) << c.throughBodies;
}

void expectThePrintIsTheBody(const Sliced& s, const PrintBounds& bounds = {}) {
    SCOPED_TRACE(s.name);
    ASSERT_FALSE(s.gcode.empty()) << s.output;
    testkit::PrintCheckOptions o;
    o.pathWidth = kPen;
    o.extrusionRatio = s.job.params.extrudeRatio;
    // With the brim on, the first layer may add its ring outside the letters' outlines
    // (and in their counters), never in a hollow.
    if (s.job.params.brim) o.brimOutlines = s.outlines;
    // With a hole fill chosen it is wanted in the hollows of the bodies open at the bed.
    if (s.job.params.meshShape >= 0)
        for (const ModelItem& m : s.bodies) o.holeFillPoints.push_back(m.interiorPoints);
    const testkit::PrintCheck c = testkit::checkPrintAgainstBodies(testkit::readPrintedLayers(s.gcode), soups(s.bodies), o);
    ASSERT_TRUE(c.error.empty()) << c.error;
    ASSERT_FALSE(c.layers.empty());
    EXPECT_GT(c.points, 10000u);
    EXPECT_LE(static_cast<double>(c.outside), bounds.strayShare * static_cast<double>(c.points))
        << c.describe(bounds.minRatio, 1.35);
    std::size_t outOfBand = 0;
    for (const testkit::LayerCheck& l : c.layers) {
        if (l.ratio < bounds.minRatio || l.ratio > 1.35) ++outOfBand;
        EXPECT_LE(l.worstOutside, bounds.strayReach) << "layer at z " << l.top;
    }
    EXPECT_EQ(outOfBand, 0u) << c.describe(bounds.minRatio, 1.35);
    EXPECT_LE(c.printed, 1.35 * c.meshVolume * o.extrusionRatio);
    EXPECT_GE(c.printed, 0.8 * c.meshVolume * o.extrusionRatio) << "a hollow print of a hollow body, not an empty one";
    expectPurgesBesideTheBodies(s, c);
}

TEST(PrintBody, QuorvelWithAOneMillimetreWallBetweenBoardsInOneColour) {
    SKIP_WITHOUT_ENGINE();
    BodyParams p = plainParams(1.0f, kDownBoard);
    p.upMode = kUpBoard;
    p.topBoardHeight = 1.2f;
    testkit::TempDir dir;
    const Sliced s = slice("QUORVEL", buildLine(typedLine("QUORVEL", 18.0), p, false), false, dir.path());
    expectThePrintIsTheBody(s);
}

TEST(PrintBody, BridgeLinesOverTheHollowFitTheirLayer) {
    // A closed box letter: the top board's first layer spans a 28 mm hollow. Its bridge
    // lines carry no more plastic than the layer holds (round lines as thick as the nozzle
    // would put in about 40 % more).
    SKIP_WITHOUT_ENGINE();
    BodyParams p = plainParams(1.0f, kDownBoard);
    p.upMode = kUpBoard;
    p.topBoardHeight = 1.2f;
    std::vector<ModelItem> models;
    ASSERT_TRUE(buildLetterModels({{slicingtest::rectPath(-15, -15, 15, 15)}}, models, p));
    testkit::TempDir dir;
    const Sliced s = slice("box", models, false, dir.path());
    expectThePrintIsTheBody(s);
    testkit::PrintCheckOptions o;
    o.pathWidth = kPen;
    const testkit::PrintCheck c = testkit::checkPrintAgainstBodies(testkit::readPrintedLayers(s.gcode), soups(s.bodies), o);
    bool bridged = false;
    for (std::size_t i = 1; i < c.layers.size(); ++i) {
        if (c.layers[i].top < 3.0 || c.layers[i].area < 2.0 * c.layers[i - 1].area) continue;
        bridged = true;
        EXPECT_LE(c.layers[i].ratio, 1.25) << "the bridge layer at z " << c.layers[i].top;
    }
    EXPECT_TRUE(bridged) << "a layer over the hollow";
}

TEST(PrintBody, TheHoleFillFillsTheHollowFromTheBedToTheTop) {
    // Two boxes under top boards: one open at the bed (its hollow holds its interior point)
    // and one closed by a bottom board (no point: its hollow stays empty), each sliced from
    // its mesh and from its layer loops alone, and as an STL.
    SKIP_WITHOUT_ENGINE();
    BodyParams open = plainParams(1.0f, kDownPlain), closed = plainParams(1.0f, kDownBoard);
    for (BodyParams* p : {&open, &closed}) {
        p->upMode = kUpBoard;
        p->topBoardHeight = 1.2f;
    }
    std::vector<ModelItem> models, other;
    ASSERT_TRUE(buildLetterModels({{slicingtest::rectPath(-30, -10, -4, 10), slicingtest::rectPath(-20, -4, -14, 4)}},
                                  models, open));
    ASSERT_TRUE(buildLetterModels({{slicingtest::rectPath(4, -10, 30, 10)}}, other, closed));
    models.insert(models.end(), other.begin(), other.end());
    ASSERT_EQ(models.size(), 2u);
    ASSERT_FALSE(models[0].interiorPoints.empty());
    ASSERT_TRUE(models[1].interiorPoints.empty());
    for (ModelItem& m : models) setBands(m, false);
    const float boardBottom = meshBox(models[0].mainMesh)._max.z - open.topBoardHeight;
    for (EnginePath path : {EnginePath::MeshBeside, EnginePath::LoopsOnly, EnginePath::PlainStl}) {
        SCOPED_TRACE(static_cast<int>(path));
        testkit::TempDir dir;
        SliceOptions options;
        options.path = path;
        options.meshShape = 1;
        options.density = 0.3f;
        const Sliced s = slice("holefill", models, false, dir.path(), options);
        // The bodies' own layers in proportion to their sections (the layer loops alone
        // miss where a board begins inside a layer, as they do without a fill).
        if (path != EnginePath::LoopsOnly) expectThePrintIsTheBody(s);
        testkit::PrintCheckOptions o;
        o.pathWidth = kPen;
        o.holeFillPoints = {models[0].interiorPoints, {}};
        const testkit::PrintCheck c = testkit::checkPrintAgainstBodies(testkit::readPrintedLayers(s.gcode), soups(s.bodies), o);
        ASSERT_TRUE(c.error.empty()) << c.error;
        // Nothing outside the bodies but the fill in the open box's hollow: none in the
        // closed box's hollow, the counter, above the board or beside the letters.
        EXPECT_EQ(c.outside, 0u) << c.describe(0.0, HUGE_VAL);
        // Every layer from the bed to the board's underside carries the fill at about the
        // density asked (the engine ties the lines together along the walls, which adds up
        // to half as much again in a hollow this narrow); the first layer's plastic is
        // scaled by the first-layer extrusion.
        std::size_t filled = 0;
        for (const testkit::LayerCheck& l : c.layers) {
            if (l.top - l.thickness / 2.0 >= boardBottom) continue;
            ++filled;
            ASSERT_GT(l.fillArea, 300.0) << "layer at z " << l.top;
            const double ratio = filled == 1 ? s.job.params.firstLayerExtrude / 100.0 : 1.0;
            const double density = l.fillPrinted / (l.fillArea * l.thickness * ratio);
            EXPECT_GT(density, 0.3) << "layer at z " << l.top;
            EXPECT_LT(density, 0.5) << "layer at z " << l.top;
        }
        // The board keeps its solid layers over the fill: no sparse lines in a layer whose
        // middle lies in it (the engine's line kinds; its layer top is the first Z after the
        // layer's mark). The layer loops alone lay a board that starts inside a layer one
        // layer later, and the fill reaches up to it.
        const double sparseBelow = boardBottom + (path == EnginePath::LoopsOnly ? s.job.params.layerHeight : 0.0f);
        std::istringstream in(s.gcode);
        double top = 0.0, thickness = 0.0;
        bool topRead = true;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(";layer:", 0) == 0) {
                thickness = std::strtod(line.c_str() + 7, nullptr);
                topRead = false;
            } else if (!topRead && line.rfind("G1 Z", 0) == 0) {
                top = std::strtod(line.c_str() + 4, nullptr);
                topRead = true;
            } else if (line.rfind(";TYPE:Internal infill", 0) == 0) {
                EXPECT_LT(top - thickness / 2.0, sparseBelow) << "sparse lines in the board at z " << top;
            }
        }
        EXPECT_GT(filled, 15u);
    }
}

TEST(PrintBody, HolesStayOpenOnEveryRunAndEveryRunIsTheSame) {
    // "689g&": letters whose holes the engine used to fill, thin walls (one line), no
    // bottom, two colours; three runs of the same job.
    SKIP_WITHOUT_ENGINE();
    const std::vector<ModelItem> bodies = buildLine(typedLine("689g&", 18.0), plainParams(0.6f, kDownPlain), true);
    // The same bytes are asked for: by default the engine runs on every processor.
    ::setenv("QVSLICER_SAME_BYTES", "1", 1);
    std::vector<Sliced> runs;
    for (int run = 0; run < 3; ++run) {
        testkit::TempDir dir;
        runs.push_back(slice("689g& run " + std::to_string(run + 1), bodies, true, dir.path()));
    }
    ::unsetenv("QVSLICER_SAME_BYTES");
    expectThePrintIsTheBody(runs[0]);
    // Compared whole, reported by the first line that differs.
    for (int run = 1; run < 3; ++run) {
        std::istringstream a(runs[0].gcode), b(runs[static_cast<std::size_t>(run)].gcode);
        std::string la, lb;
        int line = 0;
        bool same = true;
        while (same) {
            const bool moreA = static_cast<bool>(std::getline(a, la)), moreB = static_cast<bool>(std::getline(b, lb));
            ++line;
            if (!moreA && !moreB) break;
            same = moreA == moreB && la == lb;
        }
        EXPECT_TRUE(same) << "run " << run + 1 << " differs from run 1 at line " << line << ": '" << lb << "' for '" << la
                          << "'";
    }
    // Both extruders print: the colour bands reach the print.
    EXPECT_NE(runs[0].gcode.find("M108 T0"), std::string::npos);
    EXPECT_NE(runs[0].gcode.find("M108 T1"), std::string::npos);
}

TEST(PrintBody, OpenTwentyFourHoursWithAOneMillimetreWallWithoutBottomInTwoColours) {
    // Without a purge, and with waste extrusion's purge beside the letters at every change.
    SKIP_WITHOUT_ENGINE();
    const std::vector<ModelItem> bodies = buildLine(typedLine("OPEN 24h", 16.0), plainParams(1.0f, kDownPlain), true);
    for (const float waste : {0.0f, 230.0f}) {
        SCOPED_TRACE(waste);
        testkit::TempDir dir;
        SliceOptions options;
        options.wasteLength = waste;
        const Sliced s = slice(waste > 0.0f ? "OPEN 24h purged" : "OPEN 24h", bodies, true, dir.path(), options);
        expectThePrintIsTheBody(s);
        EXPECT_NE(s.gcode.find("M108 T0"), std::string::npos);
        EXPECT_NE(s.gcode.find("M108 T1"), std::string::npos);
    }
}

// One "O" per profile kind and for the plain profile's other top and bottom modes, each
// once standing on a bottom board and once without (or with its own bottom), each on a
// spot of its own on the plate, sliced together with the brim on through one path to the
// engine. The straight steeples are also checked alone: the last layer of a roof's ridge.
void everyKindThrough(EnginePath path, const char* name, const PrintBounds& bounds = {}) {
    struct Kind {
        const char* name;
        int kind, up, down;
    };
    const Kind kinds[] = {
        {"plain, board top, step bottom", kProfilePlain, kUpBoard, kDownStep},
        {"plain, step top, widened bottom", kProfilePlain, kUpStep, kDownWidened},
        {"plain, fillet top", kProfilePlain, kUpFillet, kDownPlain},
        {"plain, arched top", kProfilePlain, kUpArched, kDownPlain},
        {"lean", kProfileLean, kUpPlain, kDownPlain},
        {"up-bump", kProfileUpBump, kUpPlain, kDownPlain},
        {"side-bump arc", kProfileSideBumpArc, kUpPlain, kDownPlain},
        {"side-bump triangle", kProfileSideBumpTriangle, kUpPlain, kDownPlain},
        {"steeple arc", kProfileSteepleArc, kUpPlain, kDownPlain},
        {"steeple triangle", kProfileSteepleTriangle, kUpPlain, kDownPlain},
        {"slope", kProfileSlope, kUpPlain, kDownPlain},
    };
    std::vector<ModelItem> bodies;
    std::vector<ClipperLib::Paths> outlines;
    std::vector<std::size_t> straightSteeples;
    // One body of kind k, board or not, `size` mm tall, centred on (x, y).
    auto place = [&](const Kind& k, bool board, double size, double x, double y) {
        SCOPED_TRACE(std::string(k.name) + (board ? " on a board" : "") + " at " + std::to_string(size) + " mm");
        BodyParams p = plainParams(1.0f, board ? kDownBoard : k.down);
        p.kind = k.kind;
        p.upMode = k.up;
        p.letterHeight = 6.0f;
        p.upStepHeight = 1.5f;
        p.upStepWidth = 1.0f;
        p.downStepHeight = 1.5f;
        p.downStepWidth = 1.5f;
        p.filletRadius = 1.5f;
        p.upBumpHeight = 1.5f;
        p.sideBumpRadius = 1.5f;
        p.sideBumpLowerHeight = 2.0f;
        p.sideBumpUpperHeight = 2.0f;
        p.steepleValue = 3.0f;
        p.slopeHeight = 3.0f;
        if (k.kind == kProfileLean) {
            p.leanOn = 1;
            p.leanAngle = 5.0f;
        }
        // A fillet top on a board needs the height of both.
        if (board && k.up == kUpFillet) p.letterHeight = 10.0f;
        OutlineSet letter = typedLine("O", size);
        moveLetters(letter, static_cast<long long>(x * 1000.0), static_cast<long long>(y * 1000.0));
        // The arched top bends over the whole design's height in y.
        const double half = size / 2.0;
        p.contourBounds = Vec4(static_cast<float>(x - half), static_cast<float>(y - half), static_cast<float>(x + half),
                               static_cast<float>(y + half));
        const std::vector<ModelItem> built = buildLine(letter, p, false);
        ASSERT_EQ(built.size(), 1u);
        if (k.kind == kProfileSteepleTriangle) straightSteeples.push_back(bodies.size());
        bodies.push_back(built.front());
        ClipperLib::Paths outline;
        for (const auto& group : letter) outline.insert(outline.end(), group.begin(), group.end());
        outlines.push_back(std::move(outline));
    };
    for (std::size_t i = 0; i < 2 * std::size(kinds); ++i)
        place(kinds[i % std::size(kinds)], i >= std::size(kinds), 20.0,
              (static_cast<double>(i % 6) - 2.5) * 30.0, (static_cast<double>(i / 6) - 1.5) * 30.0);
    // A slope without a board whose hollow is wide enough to hold a brim loop (its open
    // top leaves the hollow uncovered from above), beyond the rows.
    place({"slope, wide hollow", kProfileSlope, kUpPlain, kDownPlain}, false, 60.0, 0.0, 110.0);
    testkit::TempDir dir;
    SliceOptions options;
    options.brim = true;
    options.path = path;
    Sliced s = slice(name, bodies, false, dir.path(), options);
    s.outlines = outlines;
    expectThePrintIsTheBody(s, bounds);

    // Each straight steeple alone: its moves (those near it) against its body; the last
    // layer, at the ridge, holds what the body has there.
    const std::vector<testkit::PrintedLayer> all = testkit::readPrintedLayers(s.gcode);
    for (std::size_t b : straightSteeples) {
        const AABB box = meshBox(s.bodies[b].mainMesh);
        std::vector<testkit::PrintedLayer> mine;
        for (const testkit::PrintedLayer& l : all) {
            testkit::PrintedLayer k = l;
            k.moves.clear();
            k.filament = 0.0;
            for (const testkit::PrintedMove& m : l.moves) {
                const double mx = (m.x0 + m.x1) / 2.0, my = (m.y0 + m.y1) / 2.0;
                if (mx > box._min.x - 4.0 && mx < box._max.x + 4.0 && my > box._min.y - 4.0 && my < box._max.y + 4.0) {
                    k.moves.push_back(m);
                    k.filament += m.filament;
                }
            }
            if (!k.moves.empty()) mine.push_back(std::move(k));
        }
        testkit::PrintCheckOptions o;
        o.pathWidth = kPen;
        o.brimOutlines = {s.outlines[b]};
        const testkit::PrintCheck c = testkit::checkPrintAgainstBodies(mine, {testkit::soupOf(s.bodies[b].mainMesh)}, o);
        ASSERT_TRUE(c.error.empty()) << c.error;
        ASSERT_FALSE(c.layers.empty());
        const testkit::LayerCheck& last = c.layers.back();
        EXPECT_NEAR(last.top, box._max.z, 0.01) << "the print reaches the ridge";
        EXPECT_GE(last.ratio, 0.9) << "the ridge's last layer, z " << last.top << "\n" << c.describe(0.9, 1.35);
        EXPECT_LE(last.ratio, 1.35) << "the ridge's last layer, z " << last.top << "\n" << c.describe(0.9, 1.35);
    }
}

TEST(PrintBody, EveryKindThroughLayerLoopsWithTheMeshBeside) {
    SKIP_WITHOUT_ENGINE();
    everyKindThrough(EnginePath::MeshBeside, "every kind, loops and mesh");
}

// Without the mesh beside them the loops are the body as its bands describe it, cut at
// each layer's top (see "The print is the body" in tools/qvslicer/README.md): a layer in
// which a bottom board ends is printed as the ring above it (the plate's layer at 1.27 mm
// holds 0.82 of its cross-section), and the step top's slanted ledge, a filled band whose
// loops move with height, leaves a few lines (0.013 % of the points) up to 0.81 mm beyond
// the body around 4 mm. The mesh paths above are held to the full bounds.
TEST(PrintBody, EveryKindThroughLayerLoopsAlone) {
    SKIP_WITHOUT_ENGINE();
    PrintBounds bounds;
    bounds.minRatio = 0.8;
    bounds.strayShare = 0.0005;
    bounds.strayReach = 1.0;
    everyKindThrough(EnginePath::LoopsOnly, "every kind, loops alone", bounds);
}

TEST(PrintBody, EveryKindThroughPlainStl) {
    SKIP_WITHOUT_ENGINE();
    everyKindThrough(EnginePath::PlainStl, "every kind, STL");
}

// The brim loops drawn around typed letters, checked without the engine: no stretch of a
// loop runs through a letter (a straight line from one tie to the next across a stroke,
// or through the middle of a counter), whatever point of its loop the offset starts at.
TEST(PrintBody, TheBrimLoopsOfTypedLettersNeverRunThroughALetter) {
    if (!std::filesystem::exists(kBoldFont)) GTEST_SKIP() << "needs fonts-dejavu-core";
    for (const auto& [text, height] : {std::pair{"O", 20.0}, std::pair{"aB0%Qe", 60.0}, std::pair{"aB0%Qe", 20.0}}) {
        SCOPED_TRACE(std::string(text) + " at " + std::to_string(height) + " mm");
        for (const auto& group : typedLine(text, height)) {
            const IntPaths outline = nestedOrientation(IntPaths(group.begin(), group.end()));
            LayerPathBuilder builder(outline);
            IntPaths brim;
            builder.buildLayerPaths(brim);
            EXPECT_FALSE(brim.empty());
            const std::vector<Contour> letter = contoursFromPaths(outline);
            for (const Contour& loop : contoursFromPaths(brim))
                for (std::size_t i = 0; i < loop.size(); ++i)
                    for (const Contour& o : letter)
                        for (std::size_t k = 0; k < o.size(); ++k)
                            EXPECT_FALSE(Vec2::getSegmentPoint(loop[i], loop[(i + 1) % loop.size()], o[k],
                                                               o[(k + 1) % o.size()], nullptr))
                                << "the loop from (" << loop[i].x << ", " << loop[i].y << ") to ("
                                << loop[(i + 1) % loop.size()].x << ", " << loop[(i + 1) % loop.size()].y
                                << ") crosses the letter";
        }
    }
}

// A purge at a change of colour is laid 5 mm above the layer, and the waste wall mode builds
// no wall: whatever place is typed for the wall, the purge never falls on the letters. The
// wall's place is kept to the back half of the bed, so anywhere in its front half it is the
// bed's centre line, through a centred sign: the purge goes beside the letters then. The
// purges are read from the G-code (every line laid more than 1 mm above its layer's top) and
// checked against the footprint of the bodies' faces seen from above.
TEST(PrintBody, AWallModePurgeNeverFallsOnTheLetters) {
    SKIP_WITHOUT_ENGINE();
    BodyParams p = plainParams(1.0f, kDownPlain);
    p.letterHeight = 3.0f;
    const std::vector<ModelItem> bodies = buildLine(typedLine("g&", 40.0), p, true);
    // The footprint, grown by half a line: where a purge's line would touch a body.
    std::vector<testkit::TriangleSoup> soups;
    for (const ModelItem& m : bodies) soups.push_back(testkit::soupOf(m.mainMesh));
    const ClipperLib::Paths footprint = testkit::footprintOf(soups);
    ClipperLib::Paths touched;
    ClipperLib::ClipperOffset grow;
    grow.AddPaths(footprint, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    grow.Execute(touched, kPen * 500.0);
    auto onTheLetters = [&](double x, double y) {
        const ClipperLib::IntPoint at(std::llround(x * 1000.0), std::llround(y * 1000.0));
        int winding = 0;
        for (const ClipperLib::Path& path : touched)
            if (ClipperLib::PointInPolygon(at, path) != 0) winding += ClipperLib::Orientation(path) ? 1 : -1;
        return winding > 0;
    };
    const struct {
        float wallX, wallY;
        bool wallsPlace;  // the purge falls at the wall's place (its middle 3 mm behind wallY - 300)
    } cases[] = {{300.0f, 0.0f, false}, {300.0f, 123.0f, false}, {300.0f, 300.0f, false}, {300.0f, 580.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("wall at " + std::to_string(c.wallX) + ", " + std::to_string(c.wallY));
        testkit::TempDir dir;
        SliceOptions options;
        options.wasteLength = 230.0f;
        options.wasteMode = 1;
        options.wallX = c.wallX;
        options.wallY = c.wallY;
        const Sliced s = slice("wall purge", bodies, true, dir.path(), options);
        ASSERT_FALSE(s.gcode.empty()) << s.output;
        std::istringstream in(s.gcode);
        double top = 0.0, x = 0.0, y = 0.0, z = 0.0, e = 0.0, laid = 0.0;
        std::size_t points = 0, onLetters = 0, awayFromWall = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(";layer:", 0) == 0) top += std::strtod(line.c_str() + 7, nullptr);
            if (line.rfind("M108", 0) == 0) e = 0.0;
            line = line.substr(0, line.find(';'));
            auto word = [&](char w, double was) {
                const std::size_t at = line.find(std::string(" ") + w);
                return at == std::string::npos ? was : std::strtod(line.c_str() + at + 2, nullptr);
            };
            if (line.rfind("G92", 0) == 0) e = word('E', e);
            if (line.rfind("G1 ", 0) != 0 && line.rfind("G0 ", 0) != 0) continue;
            const double nx = word('X', x), ny = word('Y', y), nz = word('Z', z), ne = word('E', e);
            if (ne > e && (nx != x || ny != y) && nz > top + 1.0) {
                const double length = std::hypot(nx - x, ny - y);
                laid += length;
                for (double t = 0.0; t <= 1.0; t += 0.25) {
                    const double px = x + t * (nx - x), py = y + t * (ny - y);
                    ++points;
                    if (onTheLetters(px, py)) ++onLetters;
                    if (std::hypot(px, py - (c.wallY - 300.0 + 3.0)) > 3.0) ++awayFromWall;
                }
            }
            x = nx, y = ny, z = nz, e = ne;
        }
        EXPECT_NEAR(laid, 230.0, 1.0) << "one change of colour, one purge";
        EXPECT_EQ(onLetters, 0u) << "of " << points;
        EXPECT_EQ(awayFromWall == 0, c.wallsPlace) << awayFromWall << " of " << points;
    }
}

// A job's purges as the print check reads them: how many, the moves through a body standing
// taller than the head (none), and the distance their lines keep from the bodies' footprint.
testkit::PrintCheck checkPurges(const Sliced& s) {
    testkit::PrintCheckOptions o;
    o.pathWidth = kPen;
    const testkit::PrintCheck c = testkit::checkPrintAgainstBodies(testkit::readPrintedLayers(s.gcode), soups(s.bodies), o);
    std::printf("[ purges   ] %s: %zu purges, %zu moves through a body, %.2f mm from the outlines\n", s.name.c_str(),
                c.purges, c.movesThroughBodies, c.purges > 0 ? c.purgeClearance : 0.0);
    return c;
}

// Word for word, the bodies are printed one after another: a finished body stands at its
// full height while the next is printed, and the way to a colour change's purge, round it
// and back passes over it, never through it (on a plate every body stands at the layer
// below). "WIDE" in 40 mm capitals, 12 mm tall, with the waste wall at X 0 Y 300 on the
// 600 mm bed (on the bed's centre line: the purge goes beside the letters), both ways; and
// boxes of 3, 6 and 9 mm in a row, printed in every order, their purge right of them.
TEST(PrintBody, APurgesWayPassesOverEveryBodyStandingOnTheBed) {
    SKIP_WITHOUT_ENGINE();
    BodyParams p = plainParams(1.0f, kDownPlain);
    p.letterHeight = 12.0f;
    const std::vector<ModelItem> wide = buildLine(typedLine("WIDE", 40.0), p, true);
    for (const bool oneAfterAnother : {true, false}) {
        testkit::TempDir dir;
        SliceOptions options;
        options.wasteLength = 230.0f;
        options.wasteMode = 1;
        options.wallX = 0.0f;
        options.wallY = 300.0f;
        options.oneAfterAnother = oneAfterAnother;
        const Sliced s = slice(oneAfterAnother ? "WIDE word for word" : "WIDE plate", wide, true, dir.path(), options);
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.gcode.empty()) << s.output;
        const testkit::PrintCheck c = checkPurges(s);
        ASSERT_TRUE(c.error.empty()) << c.error;
        EXPECT_GE(c.purges, oneAfterAnother ? 7u : 1u);
        EXPECT_EQ(c.purgeOnBodies, 0u);
        EXPECT_EQ(c.movesThroughBodies, 0u) << c.throughBodies;
        EXPECT_GE(c.purgeClearance, 5.0 - 0.05);
    }
    std::vector<ModelItem> boxes;
    for (int k = 0; k < 3; ++k) {
        const double x = -30.0 + 30.0 * k;
        boxes.push_back(slicingtest::letterBody({slicingtest::rectPath(x - 5, -5, x + 5, 5)}, 3.0f * (k + 1)));
        setBands(boxes.back(), true);
    }
    std::vector<int> order = {0, 1, 2};
    do {
        std::vector<ModelItem> bodies;
        std::string name = "boxes of";
        for (int k : order) {
            bodies.push_back(boxes[static_cast<std::size_t>(k)]);
            name += " " + std::to_string(3 * (k + 1));
        }
        testkit::TempDir dir;
        SliceOptions options;
        options.wasteLength = 50.0f;
        options.oneAfterAnother = true;
        const Sliced s = slice(name + " mm", bodies, true, dir.path(), options);
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.gcode.empty()) << s.output;
        const testkit::PrintCheck c = checkPurges(s);
        ASSERT_TRUE(c.error.empty()) << c.error;
        EXPECT_GE(c.purges, 3u);
        expectPurgesBesideTheBodies(s, c);
    } while (std::next_permutation(order.begin(), order.end()));
}

// A bed the letters fill from side to side, so that no side of the whole print has room
// for the purge: it goes where no body is (a quarter of a plus, a free corner), in both
// purge modes, and is said only where the bed has no such room at all.
TEST(PrintBody, OnACrowdedBedThePurgeFallsWhereNoBodyIs) {
    SKIP_WITHOUT_ENGINE();
    using slicingtest::rectPath;
    auto bodiesOf = [](const std::vector<IntPath>& outlines, int down) {
        BodyParams p = plainParams(1.0f, down);
        p.letterHeight = 3.0f;
        std::vector<ModelItem> bodies;
        for (const IntPath& outline : outlines) {
            std::vector<ModelItem> one;
            EXPECT_TRUE(buildLetterModels({{outline}}, one, p));
            for (ModelItem& m : one) setBands(m, true);
            bodies.insert(bodies.end(), one.begin(), one.end());
        }
        return bodies;
    };
    const struct {
        const char* name;
        std::vector<IntPath> outlines;
        std::int32_t wasteMode;
        bool room = true;
        int down = kDownPlain;  // walls open at the bed, or a bottom under the whole letter
    } cases[] = {
        // Waste extrusion: before, the purge went to the bed's right edge, on the bar.
        {"a plus", {rectPath(-95, -4, 95, 4), rectPath(-4, -95, 4, -12), rectPath(-4, 12, 4, 95)}, 0},
        // The wall's place lies on the left body; before, the purge went to the bed's right
        // edge, on the right one. Only the front right corner is free.
        {"a free corner", {rectPath(-95, -95, 40, 95), rectPath(45, -30, 95, 95)}, 1},
        // One body over the whole bed: no room anywhere, which the slicer says.
        {"a full bed", {rectPath(-98, -98, 98, 98)}, 0, false, kDownBoard},
        // The same walls open at the bed and at the top: the purge falls in their middle.
        {"a hollow over the whole bed", {rectPath(-98, -98, 98, 98)}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        SliceOptions options;
        options.bed = 200;
        options.wasteLength = 100.0f;
        options.wasteMode = c.wasteMode;
        options.wallX = 100.0f;
        options.wallY = 150.0f;
        const Sliced s = slice("crowded", bodiesOf(c.outlines, c.down), true, dir.path(), options);
        ASSERT_FALSE(s.gcode.empty()) << s.output;
        testkit::PrintCheckOptions o;
        o.pathWidth = kPen;
        const testkit::PrintCheck check =
            testkit::checkPrintAgainstBodies(testkit::readPrintedLayers(s.gcode), soups(s.bodies), o);
        ASSERT_TRUE(check.error.empty()) << check.error;
        EXPECT_GT(check.purges, 0u);
        if (!c.room) {
            EXPECT_NE(s.output.find("warning: purge kept 0.0 of 10 mm from the bodies"), std::string::npos) << s.output;
            continue;
        }
        expectPurgesBesideTheBodies(s, check);
        EXPECT_EQ(s.output.find("warning:"), std::string::npos) << s.output;
    }
}

// The purge's spot is chosen against the letters' own outlines: a 90 mm "L" on a 75 x 100 mm
// bed leaves room for the dialog's 10 mm in its open corner, ABCDEFGH at 50 mm on a 410 x 70 mm
// bed between its letters (their boxes leave none). Where the bed has no such room (an "I"
// of 200 mm on a 70 x 220 mm bed) the purge keeps what distance there is, and the slicer
// says how much: never more than it kept. With the brim on, that distance is the brim's,
// and the slicer says so: the letter itself lies farther, beyond the brim's 2 mm.
TEST(PrintBody, ThePurgeKeepsItsDistanceFromTheLettersOutlinesWhereTheBedHasRoom) {
    SKIP_WITHOUT_ENGINE();
    // Letters with a bottom: nothing falls into a hollow.
    BodyParams p = plainParams(1.0f, kDownBoard);
    p.letterHeight = 3.0f;
    const struct {
        const char* text;
        double capital;
        std::int32_t width, depth;
        bool room;
        bool brim = false;
    } cases[] = {
        {"L", 90.0, 75, 100, true},
        {"I", 200.0, 70, 220, false},
        {"I", 200.0, 75, 225, false, true},
        {"ABCDEFGH", 50.0, 410, 70, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.brim ? " with the brim" : ""));
        testkit::TempDir dir;
        SliceOptions options;
        options.brim = c.brim;
        options.bed = c.width;
        options.bedDepth = c.depth;
        options.wasteLength = 100.0f;
        const Sliced s = slice(c.text, buildLine(typedLine(c.text, c.capital), p, true), true, dir.path(), options);
        ASSERT_FALSE(s.gcode.empty()) << s.output;
        const testkit::PrintCheck check = checkPurges(s);
        ASSERT_TRUE(check.error.empty()) << check.error;
        ASSERT_GT(check.purges, 0u);
        EXPECT_EQ(check.movesThroughBodies, 0u) << check.throughBodies;
        const std::size_t said = s.output.find("warning: purge kept ");
        if (c.room) {
            EXPECT_GE(check.purgeClearance, 10.0 - 0.05);
            EXPECT_EQ(said, std::string::npos) << s.output;
            continue;
        }
        ASSERT_NE(said, std::string::npos) << s.output;
        const double kept = std::strtod(s.output.c_str() + said + 20, nullptr);
        EXPECT_LT(kept, 10.0);
        const bool fromBrims = s.output.find("from the bodies and their brims", said) != std::string::npos;
        EXPECT_EQ(fromBrims, c.brim) << s.output;
        if (c.brim) {
            // The check measures from the letters: the brim's band lies between.
            EXPECT_GE(check.purgeClearance, kept + 2.0) << s.output;
            continue;
        }
        // The distance said is the distance kept rounded down to a tenth: never more than
        // the purge's line keeps (its points lie on the circle's chords, no nearer to the
        // letters than the circle), and less by a tenth at most (and the chords' sag).
        EXPECT_LE(kept, check.purgeClearance + 0.001) << s.output;
        EXPECT_LT(check.purgeClearance, kept + 0.15) << s.output;
    }
}

// Roofed bodies reach their own tops, and no body is printed past its top, whether the
// bodies are printed one after another (word for word) or together on a plate: the steeple
// and slope letters reach the engine as their meshes, a ridge (a steeple over a long bar)
// and a point (a steeple over a square: a pyramid) among them, and a plain box. For each
// body, the highest layer that lays plastic near it against the top of its mesh.
TEST(PrintBody, RoofedBodiesReachTheirOwnTopsWordForWordAndOnAPlate) {
    SKIP_WITHOUT_ENGINE();
    using slicingtest::rectPath;
    struct Roofed {
        const char* name;
        int kind;
        float height, roof;  // the letter's height and its steeple's value or slope's height
        std::vector<IntPath> outline;  // empty: a typed "O" of 40 mm
    };
    const Roofed rows[] = {
        {"steeple triangle", kProfileSteepleTriangle, 40.0f, 5.0f, {}},
        {"steeple triangle", kProfileSteepleTriangle, 6.2f, 5.0f, {}},
        {"steeple arc", kProfileSteepleArc, 10.0f, 5.0f, {}},
        {"slope", kProfileSlope, 12.0f, 6.0f, {}},
        {"ridge", kProfileSteepleTriangle, 24.0f, 5.0f, {rectPath(-5, -20, 5, 20)}},
        {"pyramid", kProfileSteepleTriangle, 9.6f, 10.0f, {rectPath(-10, -10, 10, 10)}},
        {"pyramid", kProfileSteepleTriangle, 17.3f, 10.0f, {rectPath(-20, -20, 20, 20)}},
        {"plain box", kProfilePlain, 45.0f, 0.0f, {rectPath(-5, -5, 5, 5)}},
    };
    std::vector<ModelItem> bodies;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Roofed& r = rows[i];
        BodyParams p = plainParams(1.0f, kDownBoard);
        p.kind = r.kind;
        p.letterHeight = r.height;
        p.steepleValue = r.roof;
        p.slopeHeight = r.roof;
        OutlineSet letter = r.outline.empty() ? typedLine("O", 40.0) : OutlineSet{r.outline};
        moveLetters(letter, static_cast<long long>((static_cast<double>(i % 4) - 1.5) * 55000.0),
                    static_cast<long long>((static_cast<double>(i / 4) - 0.5) * 55000.0));
        std::vector<ModelItem> built = buildLine(letter, p, false);
        ASSERT_EQ(built.size(), 1u) << r.name;
        bodies.push_back(built.front());
    }
    for (const bool oneAfterAnother : {true, false}) {
        testkit::TempDir dir;
        SliceOptions options;
        options.oneAfterAnother = oneAfterAnother;
        const Sliced s = slice(oneAfterAnother ? "roofs word for word" : "roofs on a plate", bodies, false, dir.path(), options);
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.gcode.empty()) << s.output;
        const std::vector<testkit::PrintedLayer> layers = testkit::readPrintedLayers(s.gcode);
        for (std::size_t b = 0; b < s.bodies.size(); ++b) {
            const AABB box = meshBox(s.bodies[b].mainMesh);
            double highest = 0.0;
            for (const testkit::PrintedLayer& l : layers)
                for (const testkit::PrintedMove& m : l.moves) {
                    const double mx = (m.x0 + m.x1) / 2.0, my = (m.y0 + m.y1) / 2.0;
                    if (mx > box._min.x - 3.0 && mx < box._max.x + 3.0 && my > box._min.y - 3.0 && my < box._max.y + 3.0)
                        highest = std::max(highest, l.top);
                }
            // A point is laid up to where a layer of 0.8 pen widths holds a loop of 1.6 pen
            // widths at its middle: 0.4 w (2r - 1) below its top for a point rising r mm per
            // mm of its half side, r measured from its section 1 mm below the top.
            double shortOf = 0.0;
            if (std::string(rows[b].name) == "pyramid") {
                ClipperLib::Paths section;
                ASSERT_TRUE(testkit::sliceRegion(testkit::soupOf(s.bodies[b].mainMesh), box._max.z - 1.0f, section));
                const double r = 2.0 / (std::sqrt(testkit::regionArea(section)) / 1e3);
                shortOf = 0.4 * kPen * (2.0 * r - 1.0) + 0.011;
            }
            std::printf("[ top      ] %-18s %-16s top %7.3f laid up to %7.3f\n", s.name.c_str(), rows[b].name,
                        static_cast<double>(box._max.z), highest);
            EXPECT_LE(highest, box._max.z + 0.005) << rows[b].name << " of " << box._max.z << " mm";
            EXPECT_GE(highest, box._max.z - shortOf - 0.005) << rows[b].name << " of " << box._max.z << " mm";
        }
    }
}

// qvslicer called with the brim on and no brim loops: the engine draws its own brim, 2 mm
// wide round the body, and a purge asked to keep 1 mm from the print keeps it from that
// brim too, not from the body alone, where it would lie on the brim.
TEST(PrintBody, ThePurgeKeepsClearOfTheEnginesOwnBrim) {
    SKIP_WITHOUT_ENGINE();
    std::vector<ModelItem> bodies = {slicingtest::letterBody({slicingtest::rectPath(-10, -10, 10, 10)}, 4.0f)};
    setBands(bodies.front(), true);
    testkit::TempDir dir;
    SliceOptions options;
    options.path = EnginePath::PlainStl;
    options.brim = true;
    options.engineBrim = true;
    options.wasteLength = 50.0f;
    options.wasteOffset = 1.0f;
    const Sliced s = slice("engine brim", bodies, true, dir.path(), options);
    ASSERT_FALSE(s.gcode.empty()) << s.output;
    const testkit::PrintCheck c = checkPurges(s);
    ASSERT_TRUE(c.error.empty()) << c.error;
    ASSERT_GT(c.purges, 0u);
    // From the body: the brim's 2 mm, then the 1 mm asked.
    EXPECT_GE(c.purgeClearance, 2.0 + 1.0 - 0.01);
    EXPECT_EQ(s.output.find("warning:"), std::string::npos) << s.output;
}

TEST(PrintBody, APlateNeverCutsItsTallestBody) {
    // Bodies of 20 and 30 mm with the task's bands taken from a 20 mm one: the 30 mm body
    // is printed to 30 mm, the 20 mm ones to 20 mm.
    SKIP_WITHOUT_ENGINE();
    std::vector<ModelItem> bodies = {slicingtest::letterBody({slicingtest::rectPath(-30, -5, -20, 5)}, 20.0f),
                                     slicingtest::letterBody({slicingtest::rectPath(-5, -5, 5, 5)}, 30.0f),
                                     slicingtest::letterBody({slicingtest::rectPath(20, -5, 30, 5)}, 20.0f)};
    testkit::TempDir dir;
    SliceOptions options;
    options.bandTop = 20.0f;
    Sliced s = slice("plate 20 and 30", bodies, false, dir.path(), options);
    ASSERT_FALSE(s.gcode.empty()) << s.output;
    const std::vector<testkit::PrintedLayer> layers = testkit::readPrintedLayers(s.gcode);
    double tallTop = 0.0, shortTop = 0.0;
    for (const testkit::PrintedLayer& l : layers)
        for (const testkit::PrintedMove& m : l.moves) {
            const double x = (m.x0 + m.x1) / 2.0;
            (std::fabs(x) < 10.0 ? tallTop : shortTop) = std::max(std::fabs(x) < 10.0 ? tallTop : shortTop, l.top);
        }
    EXPECT_NEAR(tallTop, 30.0, 0.01);
    EXPECT_NEAR(shortTop, 20.0, 0.01);
    expectThePrintIsTheBody(s);
}

}  // namespace
}  // namespace qv
