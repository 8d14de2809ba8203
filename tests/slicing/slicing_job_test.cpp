// The slicing job: a real slice through qvslicer and the engine, checked by independent
// readers (the package decoder, unzip), and every way a run can fail, each of which must
// end as a visible failure with the result buttons disabled. Fake slicers (small shell
// scripts) stand for a slicer that misbehaves in ways the real one cannot be made to.

#include "slicing/slicing_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/base/ref.h"
#include "platform/scene/node.h"
#include "platform/user_default.h"
#include "slicing/gcode_parser.h"
#include "shell/word_table.h"
#include "slicing/gx_package.h"
#include "slicing/job_settings.h"
#include "slicing/print_estimate.h"
#include "slicing/ui/print_slice_result_dlg.h"
#include "slice_job_fixture.h"
#include "testkit/process.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using slicingtest::jobOver;
using slicingtest::letterBody;
using slicingtest::rectPath;

const std::string kQvslicer = std::string(QV_BINARY_DIR) + "/qvslicer";

bool engineAvailable() { return std::filesystem::exists("/usr/bin/prusa-slicer"); }

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Stands for the UI thread: posted functions wait in a queue until pump() runs them, as the
// director does once per frame.
struct UiThread {
    std::mutex mutex;
    std::vector<std::function<void()>> queue;
    std::vector<std::string> events;
    std::optional<SliceJobResult> shown;  // what loaded gave
    std::optional<SliceJobResult> result;

    UiPoster poster() {
        return [this](std::function<void()> fn) {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(fn));
        };
    }
    void pump() {
        std::vector<std::function<void()>> run;
        {
            std::lock_guard<std::mutex> lock(mutex);
            run.swap(queue);
        }
        for (auto& fn : run) fn();
    }
    SlicingJobCallbacks callbacks() {
        SlicingJobCallbacks c;
        c.progress = [this](float v) {
            char text[32];
            std::snprintf(text, sizeof text, "progress %g", static_cast<double>(v));
            events.push_back(text);
        };
        c.tip = [this](const std::string& word, SliceTipTone tone) {
            // As the result dialog shows it.
            const Color4B color = PrintSliceResultDlg::tipColour(tone);
            const char* colour = color == Color4B(255, 0, 0, 255) ? "red" : color == Color4B(66, 66, 66, 255) ? "grey" : "other";
            events.push_back("tip '" + word + "' " + colour);
        };
        c.floatingModel = [this] { events.push_back("floating"); };
        c.loaded = [this](const SliceJobResult& r) {
            events.push_back("loaded");
            shown = r;
        };
        c.finished = [this](const SliceJobResult& r) {
            events.push_back("finished");
            result = r;
        };
        return c;
    }
    // Runs frames until pred holds; a generous bound only keeps a broken job from hanging
    // the test program.
    template <typename Pred>
    bool pumpUntil(Pred pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (std::chrono::steady_clock::now() < end) {
            pump();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool pumpUntilFinished() {
        return pumpUntil([this] { return result.has_value(); });
    }
    bool saw(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    std::string all() const {
        std::string s;
        for (const auto& e : events) s += e + "; ";
        return s;
    }
};

// A 256 x 256 24-bit bottom-up BMP on white, as the print screen writes its thumbnail.
std::string thumbnailBytes() {
    std::string b(54 + 256 * 256 * 3, '\xff');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(6, 0);
    put32(10, 54);
    put32(14, 40);
    put32(18, 256);
    put32(22, 256);
    put32(26, 1 | (24u << 16));
    put32(30, 0);
    put32(34, 256 * 256 * 3);
    for (int i = 38; i < 54; i += 4) put32(static_cast<std::size_t>(i), 0);
    return b;
}

SliceJob smallJob(const testkit::TempDir& dir) {
    SliceJob job = jobOver({letterBody({rectPath(-12, -8, 12, 8), rectPath(-4, -3, 4, 3)}, 4.0f)}, dir);
    job.params.brim = false;
    job.params.layerHeight = 0.3f;
    job.params.slicerMode = 0;
    job.printerType = "PLAIN";
    dir.write(job.task.name + "thumb.bmp", thumbnailBytes());
    return job;
}

// A stand-in slicer: a shell script that finds the G-code path after "-G" and runs body.
std::string fakeSlicer(const testkit::TempDir& dir, const std::string& body) {
    const std::string path = dir.write("fake-slicer.sh", "#!/bin/sh\n"
                                                         "while [ \"$1\" != \"-G\" ]; do shift; done\n"
                                                         "G=\"$2\"\n" +
                                                             body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

const char* kTinyGcode =
    ";layer:0.3\nG1 X0 Y0 Z0.3 F1200\nG1 X10 Y0 E1\nG1 X10 Y10 E2\n;layer:0.3\nG1 X0 Y0 Z0.6 F1200\nG1 X10 Y0 E3\n";

struct EnvGuard {
    std::string name;
    EnvGuard(const std::string& n, const std::string& value) : name(n) { ::setenv(n.c_str(), value.c_str(), 1); }
    ~EnvGuard() { ::unsetenv(name.c_str()); }
};

TEST(SlicingJob, RealSliceEndsInPreviewPackageAndZip) {
    if (!engineAvailable()) GTEST_SKIP() << "prusa-slicer is not installed (scripts/packages.txt)";
    testkit::TempDir dir;
    SliceJob job = smallJob(dir);
    job.task.gcodeFileName = "front sign.g";
    const std::string base = dir.file("Task01_07");
    // Outputs of an earlier run of the same name: must be replaced, never passed off.
    dir.write("Task01_07.g", "stale");
    dir.write("front sign.gzip", "stale");

    UiThread ui;
    SlicingJob slicing(job, ui.callbacks(), ui.poster(), kQvslicer);
    ASSERT_TRUE(slicing.start());
    EXPECT_FALSE(slicing.start());
    ASSERT_TRUE(ui.pumpUntilFinished());
    slicing.join();
    const SliceJobResult& r = *ui.result;
    ASSERT_EQ(r.outcome, SliceJobOutcome::Succeeded) << r.reason << " / " << ui.all();
    EXPECT_TRUE(r.resultButtonsEnabled);
    EXPECT_TRUE(slicing.finished());

    // The screen's updates in the order of the steps: started tip, rising progress, the
    // figures and preview once the G-code is read, then (package and zip written) cleared
    // tip, the final 1.0, the result.
    ASSERT_GE(ui.events.size(), 6u) << ui.all();
    EXPECT_EQ(ui.events.front(), "tip 'SLICING_TIP' grey");
    const std::size_t n = ui.events.size();
    EXPECT_EQ(ui.events[n - 4], "loaded");
    EXPECT_EQ(ui.events[n - 3], "tip '' grey");
    EXPECT_EQ(ui.events[n - 2], "progress 1");
    EXPECT_EQ(ui.events[n - 1], "finished");
    // The figures shown first are the run's own, with its model; no button before the end.
    ASSERT_TRUE(ui.shown);
    EXPECT_FALSE(ui.shown->resultButtonsEnabled);
    EXPECT_EQ(ui.shown->model, r.model);
    EXPECT_EQ(ui.shown->layerCount, r.layerCount);
    EXPECT_EQ(ui.shown->minutes, r.minutes);
    EXPECT_EQ(ui.shown->filamentTotal, r.filamentTotal);
    float last = -1.0f;
    for (std::size_t i = 1; i + 4 < n; ++i) {
        ASSERT_EQ(ui.events[i].rfind("progress ", 0), 0u) << ui.events[i];
        const float v = std::strtof(ui.events[i].c_str() + 9, nullptr);
        EXPECT_GE(v, last);
        last = v;
    }

    EXPECT_EQ(r.files.gcodePath, base + ".g");
    EXPECT_EQ(r.files.packagePath, base + ".gx");
    EXPECT_EQ(r.files.zipPath, dir.file("front sign.gzip"));
    // The name the upload gives the job at the print service, and the thumbnail it sends.
    EXPECT_EQ(r.files.packageName, "front sign.gx");
    EXPECT_EQ(r.files.thumbnailPath, dir.file("Task01thumb.bmp"));
    const std::string gcode = readAll(r.files.gcodePath);
    ASSERT_NE(gcode, "stale");

    // The preview model and the estimates, against a fresh read of the same file.
    ASSERT_TRUE(r.model);
    EXPECT_GT(r.layerCount, 10);
    EXPECT_EQ(r.layerCount, r.model->layerCount());
    GcodeParser parser;
    std::vector<GcodeLayer> layers;
    ASSERT_EQ(parser.loadGcodeFile(r.files.gcodePath, layers), 0);
    const PrintEstimate e = estimatePrintTime(layers);
    EXPECT_FLOAT_EQ(r.minutes, e.minutes * 1.1f);
    EXPECT_FLOAT_EQ(r.filamentTotal, e.filament0Metres + e.filament1Metres);
    EXPECT_GT(r.filamentTotal, 0.0f);

    // The package: header, thumbnail, then exactly the G-code.
    const std::string package = readAll(r.files.packagePath);
    GxHeader header;
    std::string reason;
    ASSERT_TRUE(decodeGxHeader(reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                               package.size(), header, &reason))
        << reason;
    EXPECT_EQ(header.gcodeOffset - header.thumbnailOffset, thumbnailBytes().size());
    EXPECT_EQ(package.substr(header.gcodeOffset), gcode);
    EXPECT_EQ(header.printSeconds, static_cast<std::uint32_t>(r.minutes * 60.0f));
    EXPECT_EQ(header.layerHeightMicrons, 300);

    // The upload's zip, read by unzip: one entry named after the package, no password.
    const testkit::ProcessResult list = testkit::runProcess({"unzip", "-Z1", r.files.zipPath});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(list.output, "Task01_07.gx\n");
    const testkit::ProcessResult content = testkit::runProcess({"unzip", "-p", r.files.zipPath});
    EXPECT_EQ(content.output, package);
    EXPECT_FALSE(exists(dir.file("front sign.g"))) << "the renamed G-code only when zipping fails";
    EXPECT_TRUE(exists(dir.file(kSlicerConfigName)));
}

// Every value the dialog takes slices through the real engine: one job with every setting at
// the lower end of its range (a 0.1 mm layer, a cold bed, the coolest nozzle, the slowest speeds),
// one with every setting at the upper end (a 0.4 mm layer). The G-code's layers are the
// typed height, and the configuration carries it as typed.
TEST(SlicingJob, TheEndsOfEveryPrintRangeSliceThroughTheEngine) {
    if (!engineAvailable()) GTEST_SKIP() << "prusa-slicer is not installed (scripts/packages.txt)";
    for (bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "upper ends" : "lower ends");
        testkit::TempDir dir;
        SliceJob job = smallJob(dir);
        const PrintParams ends = slicingtest::paramsAtEnds(upper);
        job.params = ends;
        job.params.slicerMode = 0;
        job.params.brim = false;
        UiThread ui;
        SlicingJob slicing(job, ui.callbacks(), ui.poster(), kQvslicer);
        ASSERT_TRUE(slicing.start());
        ASSERT_TRUE(ui.pumpUntilFinished());
        slicing.join();
        const SliceJobResult& r = *ui.result;
        ASSERT_EQ(r.outcome, SliceJobOutcome::Succeeded) << r.reason << " / " << sliceResultTip(r);
        EXPECT_NE(readAll(dir.file(kSlicerConfigName)).find(upper ? "\nlayerHeight = 0.4\n" : "\nlayerHeight = 0.1\n"),
                  std::string::npos);
        // After the first layer every layer is the typed height, or 10 micrometres more where
        // the body's height does not divide evenly; together they make the body's height.
        const std::string gcode = readAll(r.files.gcodePath);
        const float step = upper ? 0.4f : 0.1f;
        std::vector<float> layers;
        for (std::size_t at = gcode.find(";layer:"); at != std::string::npos; at = gcode.find(";layer:", at + 1))
            layers.push_back(std::strtof(gcode.c_str() + at + 7, nullptr));
        ASSERT_GT(layers.size(), upper ? 5u : 20u);
        float total = 0.0f;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            total += layers[i];
            if (i > 0) {
                EXPECT_TRUE(layers[i] >= step - 1e-4f && layers[i] <= step + 0.0101f) << i << ": " << layers[i];
            }
        }
        EXPECT_NEAR(total, 4.0f, 0.01f);
        GxHeader header;
        const std::string package = readAll(r.files.packagePath);
        ASSERT_TRUE(decodeGxHeader(reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                                   package.size(), header, nullptr));
        EXPECT_EQ(header.layerHeightMicrons, upper ? 400u : 100u);
    }
}

// A job whose settings hold a value outside its range (a stored setting, another caller) is
// refused before any file is written, and the person reads which value it is and what it
// may be: nothing is moved into the range unsaid.
TEST(SlicingJob, AValueOutsideItsRangeIsRefusedAndNamedNeverChanged) {
    struct Row {
        const char* what;
        void (*set)(PrintParams&);
        const char* caption;
        const char* figures;
    };
    const Row rows[] = {
        {"a 0.6 mm layer", [](PrintParams& p) { p.layerHeight = 0.6f; }, "TABNORMAL_LAYER", " 0.6 (0.1 - 0.4)"},
        {"a 0.05 mm layer", [](PrintParams& p) { p.layerHeight = 0.05f; }, "TABNORMAL_LAYER", " 0.05 (0.1 - 0.4)"},
        {"no number", [](PrintParams& p) { p.layerHeight = std::nanf(""); }, "TABNORMAL_LAYER", " nan (0.1 - 0.4)"},
        {"a bed at -5", [](PrintParams& p) { p.platformTemp = -5; }, "PARA_PlatForm", " -5 (0 - 200)"},
        {"a nozzle at 300", [](PrintParams& p) { p.extruderTemp = 300; }, "PARA_ExtrudeTemp", " 300 (170 - 260)"},
        {"a nozzle that is not heated", [](PrintParams& p) { p.extruderTemp = 0; }, "PARA_ExtrudeTemp", " 0 (170 - 260)"},
        {"250 % extrusion", [](PrintParams& p) { p.extrudeRatio = 2.5f; }, "TABNORMAL_EXTRUDE", " 250 (50 - 200)"},
        {"a travel speed of 50", [](PrintParams& p) { p.travelSpeed = 50.0f; }, "TABNORMAL_TSPEED", " 50 (100 - 500)"},
        {"a density of 5 for the hole fill",
         [](PrintParams& p) {
             p.meshShape = 0;
             p.density = 5.0f;
         },
         "PARA_PlatFormMesh2", " 5 (0 - 1)"},
    };
    const ModelItem body = letterBody({rectPath(-12, -8, 12, 8)}, 4.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testkit::TempDir dir;
        SliceJob job = jobOver({body}, dir);
        row.set(job.params);
        UiThread ui;
        SlicingJob slicing(job, ui.callbacks(), ui.poster(), dir.file("no-slicer"));
        ASSERT_TRUE(slicing.start());
        ASSERT_TRUE(ui.pumpUntilFinished());
        slicing.join();
        const SliceJobResult& r = *ui.result;
        EXPECT_EQ(r.outcome, SliceJobOutcome::Failed);
        EXPECT_FALSE(r.resultButtonsEnabled);
        EXPECT_EQ(r.reasonWord, SliceWhy::kRange) << r.reason;
        EXPECT_EQ(r.reasonDetail, lookupWord(row.caption) + row.figures);
        EXPECT_EQ(sliceResultTip(r), lookupWord("SLICING_ERR") + " " + lookupWord(SliceWhy::kRange) + " " +
                                         lookupWord(row.caption) + row.figures);
        EXPECT_FALSE(exists(dir.file(kSlicerConfigName))) << "no configuration with the value moved into range";
    }
    // In English, as the person reads it.
    testkit::TempDir dir;
    SliceJob job = jobOver({body}, dir);
    job.params.layerHeight = 0.6f;
    UiThread ui;
    SlicingJob slicing(job, ui.callbacks(), ui.poster(), dir.file("no-slicer"));
    ASSERT_TRUE(slicing.start());
    ASSERT_TRUE(ui.pumpUntilFinished());
    slicing.join();
    EXPECT_EQ(sliceResultTip(*ui.result), "Slicing failed. A print setting lies outside the range it can be printed "
                                          "with: Layer height (mm) 0.6 (0.1 - 0.4)");
}

TEST(SlicingJob, FailuresAreVisibleWithTheirReasonAndLeaveTheResultButtonsOff) {
    struct Row {
        const char* name;
        std::string script;                       // fake slicer body; "" = real qvslicer
        const char* fault;                        // QVSLICER_FAULT for the real one
        std::function<void(SliceJob&, const testkit::TempDir&)> prepare;
        const char* reason;                       // part of the result's reason (the log's)
        bool slicerStarted;
        const char* tip;                          // what the dialog shows, in English
    };
    const std::string gcode = std::string("printf '") + kTinyGcode + "' > \"$G\"\n";
    const std::vector<Row> rows = {
        {"uncommitted task", "", nullptr, [](SliceJob& j, const testkit::TempDir&) { j.task.committed = 0; },
         "not committed", false, "Slicing failed. The print task holds no bodies."},
        {"empty task", "", nullptr, [](SliceJob& j, const testkit::TempDir&) { j.task.modelIndices.clear(); },
         "no bodies", false, "Slicing failed. The print task holds no bodies."},
        {"typed name with a folder", "", nullptr,
         [](SliceJob& j, const testkit::TempDir&) { j.task.gcodeFileName = "../x.g"; }, "plain file name", false,
         "Slicing failed. The print file name must be a plain name, without a folder."},
        {"slicer cannot start", "", nullptr, nullptr, "cannot start", false,
         "Slicing failed. The slicer program cannot be started."},
        {"layer file cannot be written", "", nullptr,
         [](SliceJob&, const testkit::TempDir& d) { std::filesystem::create_directories(d.file("Task01_07_0.gp/x")); },
         "layer files", false, "Slicing failed. The layer files cannot be written."},
        // Exit 0 without a file, while a G-code of an earlier run lies there.
        {"no output over a stale G-code", "", "no-output",
         [](SliceJob&, const testkit::TempDir& d) { d.write("Task01_07.g", kTinyGcode); }, "no G-code", true,
         "Slicing failed. The slicer wrote no G-code."},
        {"garbage and a failure status", "", "garbage", nullptr, "status 3", true,
         "Slicing failed. The slicer stopped with error code 3"},
        {"a body outside the build volume", "", nullptr,
         [](SliceJob& j, const testkit::TempDir&) { j.buildVolume[0] = j.buildVolume[1] = 20; }, "build volume", true,
         "Slicing failed. A body lies outside the printer's build volume."},
        {"the engine's own reason, at once before the end", "echo progress:0.2\nprintf 'error: the slicing engine failed (exit 1): Invalid spacing'\nexit 1",
         nullptr, nullptr, "Invalid spacing", true, "Slicing failed. The slicing engine stopped: Invalid spacing"},
        {"G-code written but a failure status", gcode + "echo progress:1\nexit 2", nullptr, nullptr, "status 2",
         true, "Slicing failed. The slicer stopped with error code 2"},
        {"unreadable G-code", "echo 'hello' > \"$G\"\necho progress:1\necho export finished", nullptr, nullptr,
         "cannot be read", true, "Slicing failed. The G-code cannot be used: the G-code sets no complete position (X, Y, Z and F) "
         "for any move"},
        {"an E that is no number of millimetres",
         "printf ';layer:0.3\\nG1 X0 Y0 Z0.3 F1200\\nG1 X10 Y0 E1\\nG1 X10 Y10 E1e39\\n' > \"$G\"\necho progress:1",
         nullptr, nullptr, "1e+39", true,
         "Slicing failed. The G-code cannot be used: layer 1: E 1e+39 is not a finite number of millimetres"},
        {"G-code of travel only", "printf ';layer:0.3\\nG1 X0 Y0 Z0.3 F1200\\nG1 X10 Y0\\n' > \"$G\"\necho progress:1",
         nullptr, nullptr, "prints nothing", true, "Slicing failed. The G-code prints nothing."},
        {"package cannot be written",
         gcode + "mkdir -p \"${G}x/blocked\"\necho progress:1", nullptr, nullptr, "package", true,
         "Slicing failed. The print package cannot be written."},
        {"zip cannot be written",
         gcode + "mkdir -p \"$(dirname \"$G\")/sign.gzip/blocked\"\necho progress:1", nullptr, nullptr, "zip", true,
         "Slicing failed. The file to send cannot be written; the G-code is kept under the typed name."},
        {"last report, then no end", gcode + "echo progress:1\nexec sleep 60", nullptr, nullptr, "did not end", true,
         "Slicing failed. The slicer did not finish."},
        // The real qvslicer with an engine that is not there, or is there but cannot be run:
        // the program's own sentence, not the line buffer's complaint.
        {"the engine is missing", "", nullptr, nullptr, "cannot start the slicing engine", true,
         "Slicing failed. The slicing engine cannot be started."},
        {"the engine cannot be run", "", nullptr, nullptr, "cannot start the slicing engine", true,
         "Slicing failed. The slicing engine cannot be started."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testkit::TempDir dir;
        SliceJob job = smallJob(dir);
        if (row.prepare) row.prepare(job, dir);
        std::string program = kQvslicer;
        if (!row.script.empty()) program = fakeSlicer(dir, row.script);
        if (std::string(row.name) == "slicer cannot start") program = dir.file("missing-slicer");
        std::optional<EnvGuard> env;
        if (row.fault) env.emplace("QVSLICER_FAULT", row.fault);
        if (std::string(row.name) == "the engine is missing") env.emplace("QVSLICER_ENGINE", dir.file("no-engine"));
        if (std::string(row.name) == "the engine cannot be run")
            env.emplace("QVSLICER_ENGINE", dir.write("engine-not-executable", "#!/bin/sh\nexit 0\n"));

        UiThread ui;
        {
            SlicingJob slicing(job, ui.callbacks(), ui.poster(), program);
            ASSERT_TRUE(slicing.start());
            ASSERT_TRUE(ui.pumpUntilFinished());
        }
        const SliceJobResult& r = *ui.result;
        EXPECT_EQ(r.outcome, SliceJobOutcome::Failed);
        EXPECT_NE(r.reason.find(row.reason), std::string::npos) << r.reason;
        EXPECT_EQ(sliceResultTip(r), row.tip);
        EXPECT_FALSE(r.resultButtonsEnabled);
        EXPECT_EQ(r.tipWord, kSlicingErrorWord);
        EXPECT_EQ(r.tipTone, SliceTipTone::Failure);
        ASSERT_GE(ui.events.size(), 3u) << ui.all();
        const std::size_t n = ui.events.size();
        EXPECT_EQ(ui.events[n - 3], "tip 'SLICING_ERR' red");
        EXPECT_EQ(ui.events[n - 2], "progress 1");
        EXPECT_EQ(ui.saw("tip 'SLICING_TIP' grey"), row.slicerStarted) << ui.all();
        // The figures go to the screen only when the G-code was read and gives them.
        const bool read = std::string(row.name) == "package cannot be written" || std::string(row.name) == "zip cannot be written";
        EXPECT_EQ(ui.saw("loaded"), read) << ui.all();
        EXPECT_FALSE(exists(dir.file("sign.gzip")) && std::filesystem::is_regular_file(dir.file("sign.gzip")))
            << "no upload file after a failure";
        if (std::string(row.name) == "an E that is no number of millimetres") {
            EXPECT_FALSE(exists(dir.file("Task01_07.gx"))) << "no package of a print that cannot be estimated";
        }
        if (std::string(row.name) == "no output over a stale G-code") {
            EXPECT_FALSE(exists(dir.file("Task01_07.g")));
        }
        if (std::string(row.name) == "zip cannot be written") {
            // The G-code stays for the person under the typed name.
            EXPECT_EQ(readAll(dir.file("sign.g")), kTinyGcode);
        }
    }
}

TEST(SlicingJob, TheSlicersReasonsInThePersonsWords) {
    struct Row {
        const char* line;
        const char* word;
        const char* detail;
    };
    const Row rows[] = {
        {"/tmp/j/Task01_07_2.gp: the model lies outside the build volume", SliceWhy::kVolume, ""},
        {"/tmp/j/Task01_07_0.gp: layer 7 lies at z 1.5, not above the layer before it (z 1.8)", SliceWhy::kLayers,
         "layer 7 lies at z 1.5, not above the layer before it (z 1.8)"},
        {"the configuration value layerHeight = nan is not a finite number", SliceWhy::kSetting, "layerHeight = nan"},
        {"the configuration value infill.density = 3 lies outside 0 to 1", SliceWhy::kSetting, "infill.density = 3"},
        {"cannot start the slicing engine /usr/bin/prusa-slicer", SliceWhy::kNoEngine, ""},
        {"the slicing engine failed (exit 1): Objects could not fit", SliceWhy::kEngine, "Objects could not fit"},
        {"the slicing engine failed (exit 139)", SliceWhy::kEngine, "(exit 139)"},
        {"/tmp/j/Task01_07_0.gp: bad point", SliceWhy::kSlicerSays, "/tmp/j/Task01_07_0.gp: bad point"},
    };
    for (const Row& row : rows) {
        SliceJobResult r;
        describeSlicerError(row.line, r);
        EXPECT_EQ(r.reasonWord, row.word) << row.line;
        EXPECT_EQ(r.reasonDetail, row.detail) << row.line;
    }
    // Every reason word is in every table: the person never sees an empty reason.
    for (const char* word : {SliceWhy::kNoBodies, SliceWhy::kFileName, SliceWhy::kOldFile, SliceWhy::kLayerFiles,
                             SliceWhy::kNoSlicer, SliceWhy::kSlicerStatus, SliceWhy::kSlicerSays, SliceWhy::kNoEnd,
                             SliceWhy::kNoGcode, SliceWhy::kVolume, SliceWhy::kLayers, SliceWhy::kSetting, SliceWhy::kRange,
                             SliceWhy::kNoEngine, SliceWhy::kEngine, SliceWhy::kGcode, SliceWhy::kNothing,
                             SliceWhy::kEstimate, SliceWhy::kPackage, SliceWhy::kZip, SliceWhy::kUnexpected})
        for (const char* table : {"EnglishWords.plist", "ChineseWords.plist", "JapaneseWords.plist", "KoreaWords.plist"}) {
            const std::string text = readAll(std::string(QV_SOURCE_DIR) + "/resources/fonts/" + table);
            EXPECT_NE(text.find(std::string("<key>") + word + "</key>"), std::string::npos) << word << " in " << table;
        }
}

// A refused job's tip joins its sentences as each language writes them: no blank after a
// full-width stop, one after an English full stop.
TEST(SlicingJob, ARefusedJobsTipJoinsItsSentencesAsTheLanguageWrites) {
    SliceJobResult r;
    r.outcome = SliceJobOutcome::Failed;
    r.tipWord = kSlicingErrorWord;
    r.reasonWord = SliceWhy::kVolume;
    r.reasonDetail = "x";
    testkit::TempDir dir;
    UserDefault* store = UserDefault::getInstance();
    const std::string saved = store->getFilePath();
    store->setFilePath(dir.file("settings.json"));
    for (int language = 0; language < 4; ++language) {
        store->setIntegerForKey("LANGUAGE", language);
        WordTable::reset();
        const std::string tip = sliceResultTip(r);
        SCOPED_TRACE(tip);
        ASSERT_FALSE(lookupWord(SliceWhy::kVolume).empty());
        ASSERT_NE(tip.find(lookupWord(SliceWhy::kVolume)), std::string::npos);
        for (const char* stop : {"\u3002 ", "\uff01 ", "\uff1f "}) EXPECT_EQ(tip.find(stop), std::string::npos);
        if (language == 0) {
            EXPECT_NE(tip.find(lookupWord(kSlicingErrorWord) + " " + lookupWord(SliceWhy::kVolume)), std::string::npos);
        }
    }
    WordTable::reset();
    store->setFilePath(saved);
}

TEST(SlicingJob, SlicerEndIsAwaitedAfterItsLastReport) {
    // The last report comes before the file: the job reads it only after the slicer ends.
    testkit::TempDir dir;
    SliceJob job = smallJob(dir);
    const std::string program =
        fakeSlicer(dir, std::string("echo progress:0.5\necho progress:1\nsleep 1\nprintf '") + kTinyGcode + "' > \"$G\"");
    UiThread ui;
    SlicingJob slicing(job, ui.callbacks(), ui.poster(), program);
    ASSERT_TRUE(slicing.start());
    ASSERT_TRUE(ui.pumpUntilFinished());
    const SliceJobResult& r = *ui.result;
    ASSERT_EQ(r.outcome, SliceJobOutcome::Succeeded) << r.reason;
    EXPECT_EQ(r.layerCount, 2);
    EXPECT_TRUE(exists(dir.file("sign.gzip")));
}

TEST(SlicingJob, EstimatesFollowThePrinterType) {
    PrintEstimate e;
    e.minutes = 100.0f;
    e.filament1Metres = 2.0f;  // a
    e.filament0Metres = 5.0f;  // b
    struct Row {
        const char* type;
        float total;
    };
    for (const Row& row : {Row{"TOVAN", 5.0f}, Row{"HARROWBY1", 5.0f}, Row{"HARROWBY", 7.0f}, Row{"", 7.0f}}) {
        SliceJobResult r;
        applyPrintEstimate(e, row.type, r);
        EXPECT_FLOAT_EQ(r.filamentTotal, row.total) << row.type;
        EXPECT_FLOAT_EQ(r.minutes, 110.0f);
        EXPECT_FLOAT_EQ(r.filamentOne, 2.0f);
        EXPECT_FLOAT_EQ(r.filamentOther, 5.0f);
    }
}

TEST(SlicingJob, ExceptionReportsMinusOneGreyAndRemovesTheFiles) {
    testkit::TempDir dir;
    SliceJob job = smallJob(dir);
    job.task.modelIndices = {0, 4};  // the second lies outside the model list
    dir.write("Task01_07_0.stl", "solid");
    UiThread ui;
    SlicingJob slicing(job, ui.callbacks(), ui.poster(), kQvslicer);
    ASSERT_TRUE(slicing.start());
    ASSERT_TRUE(ui.pumpUntilFinished());
    const SliceJobResult& r = *ui.result;
    EXPECT_EQ(r.outcome, SliceJobOutcome::Failed);
    EXPECT_FALSE(r.resultButtonsEnabled);
    EXPECT_EQ(ui.all(), "tip 'SLICING_ERR' grey; progress -1; finished; ");
    EXPECT_FALSE(exists(dir.file("Task01_07_0.stl")));
    EXPECT_FALSE(exists(dir.file("Task01thumb.bmp")));
}

// The task's temporary files of the screen's steps before the job, and the configuration.
void writeScreenFiles(const testkit::TempDir& dir) {
    dir.write("Task01_07_0.stl", "solid");
    dir.write("config-fdm.cfg", "kept");
}

TEST(SlicingJob, CancelStopsAHungSlicerAndRemovesEverythingButTheConfiguration) {
    // Cancelled before the slicer's first report: the slicer never reports and never ends.
    testkit::TempDir dir;
    SliceJob job = smallJob(dir);
    writeScreenFiles(dir);
    EnvGuard hang("QVSLICER_FAULT", "hang");
    UiThread ui;
    SlicingJob slicing(job, ui.callbacks(), ui.poster(), kQvslicer);
    ASSERT_TRUE(slicing.start());
    ASSERT_TRUE(ui.pumpUntil([&] { return ui.saw("tip 'SLICING_TIP' grey"); }));
    EXPECT_TRUE(slicing.cancel());
    EXPECT_FALSE(slicing.cancel()) << "once";
    ASSERT_TRUE(ui.pumpUntilFinished());
    slicing.join();
    const SliceJobResult& r = *ui.result;
    EXPECT_EQ(r.outcome, SliceJobOutcome::Cancelled);
    EXPECT_TRUE(r.hideDialog);
    EXPECT_FALSE(r.resultButtonsEnabled);
    EXPECT_EQ(ui.all(), "tip 'SLICING_TIP' grey; finished; ");
    for (const char* gone : {"Task01_07_0.stl", "Task01_07_0.gp", "Task01thumb.bmp", "Task01_07.g"})
        EXPECT_FALSE(exists(dir.file(gone))) << gone;
    EXPECT_TRUE(exists(dir.file("config-fdm.cfg")));
    EXPECT_FALSE(slicing.cancel()) << "after the end";
}

// Processes whose command line holds marker.
int processesWith(const std::string& marker) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string cmdline = readAll(entry.path().string() + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(marker) != std::string::npos) ++count;
    }
    return count;
}

TEST(SlicingJob, CancelWhileTheEngineRunsStopsTheEngineAndClearsItsFolder) {
    testkit::TempDir dir;
    SliceJob job = smallJob(dir);
    writeScreenFiles(dir);
    // An engine that reports once and then never ends; its sleep is told apart by its length.
    const std::string marker = "sleep 297.0" + std::to_string(::getpid());
    const std::string engine = dir.write("engine.sh", "#!/bin/sh\necho '10 => Slicing'\nexec " + marker + "\n");
    ::chmod(engine.c_str(), 0755);
    EnvGuard fake("QVSLICER_ENGINE", engine);
    UiThread ui;
    SlicingJob slicing(job, ui.callbacks(), ui.poster(), kQvslicer);
    ASSERT_TRUE(slicing.start());
    // Wait for the engine itself: the job reads the slicer's output in chunks and takes the
    // first value of each, so the engine's own report may arrive merged into an earlier one.
    ASSERT_TRUE(ui.pumpUntil([&] { return processesWith(marker) == 1; })) << ui.all();
    EXPECT_TRUE(slicing.cancel());
    ASSERT_TRUE(ui.pumpUntilFinished());
    slicing.join();
    EXPECT_EQ(ui.result->outcome, SliceJobOutcome::Cancelled);
    // The engine gets its stop signal before qvslicer ends; its own end follows at once.
    for (int i = 0; i < 500 && processesWith(marker) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(processesWith(marker), 0) << "the engine outlived the cancelled job";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"config-fdm.cfg", "engine.sh"}));
}

TEST(SlicingJob, ReportsQueuedBeforeACancelAreDropped) {
    // The slicer reports and then hangs; the cancel comes while its reports still wait in
    // the UI queue: none of them may reach the dialog (a new run may already own it).
    testkit::TempDir dir;
    SliceJob job = smallJob(dir);
    const std::string program = fakeSlicer(dir, "echo progress:0.25\necho progress:0.5\nexec sleep 60");
    UiThread ui;
    SlicingJob slicing(job, ui.callbacks(), ui.poster(), program);
    ASSERT_TRUE(slicing.start());
    // Let the worker post its reports without running them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard<std::mutex> lock(ui.mutex);
            if (ui.queue.size() >= 2) break;  // the tip and a progress report
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(slicing.cancel());
    ASSERT_TRUE(ui.pumpUntilFinished());
    EXPECT_EQ(ui.all(), "finished; ");
    EXPECT_EQ(ui.result->outcome, SliceJobOutcome::Cancelled);
}

TEST(SlicingJob, AnAbandonedJobDeliversNothing) {
    testkit::TempDir dir;
    SliceJob job = smallJob(dir);
    EnvGuard hang("QVSLICER_FAULT", "hang");
    UiThread ui;
    {
        SlicingJob slicing(job, ui.callbacks(), ui.poster(), kQvslicer);
        ASSERT_TRUE(slicing.start());
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < end) {
            std::lock_guard<std::mutex> lock(ui.mutex);
            if (!ui.queue.empty()) break;
        }
        // The screen goes away: its job is destroyed with the tip still queued.
    }
    ui.pump();
    EXPECT_TRUE(ui.events.empty()) << ui.all();
}

TEST(SlicingJob, FloatingBodyWarnsAndTheJobGoesOn) {
    testkit::TempDir dir;
    SliceJob job = smallJob(dir);
    for (MeshVertex& v : job.models[0].mainMesh.vertices) v.position.z += 2.0f;
    job.models[0].mainMesh.invalidateDerivedData();
    const std::string program = fakeSlicer(dir, std::string("printf '") + kTinyGcode + "' > \"$G\"\necho progress:1");
    UiThread ui;
    SlicingJob slicing(job, ui.callbacks(), ui.poster(), program);
    ASSERT_TRUE(slicing.start());
    ASSERT_TRUE(ui.pumpUntilFinished());
    EXPECT_EQ(ui.result->outcome, SliceJobOutcome::Succeeded) << ui.result->reason;
    EXPECT_TRUE(ui.result->floatingModel);
    EXPECT_EQ(ui.events.front(), "floating");
}

// A purge the bed has no room to keep at its distance from the letters: the slicer's warning
// reaches the person as the result's tip, with the distance kept and the one asked, in each
// language; the job still prints. Other warnings, and a line that only looks like it, leave
// the tip empty. The real slicer says it for a body that fills a small bed.
TEST(SlicingJob, APurgeNearerThanAskedIsToldAndTheJobStillPrints) {
    const struct {
        const char* line;
        const char* kept;  // "" : no tip
        const char* asked;
        const char* word = kPurgeNearWord;
    } lines[] = {
        {"purge kept 0.4 of 10 mm from the bodies (the bed has no room for more): laid at X -29.4 Y -104.4", "0.4", "10"},
        {"purge kept 2.3 of 7.5 mm from the bodies", "2.3", "7.5"},
        // With a brim the distances are the brims': the letters lie farther.
        {"purge kept 16 of 25 mm from the bodies and their brims (the bed has no room for more): laid at X 1 Y 2", "16",
         "25", kPurgeNearBrimWord},
        {"purge kept 0.4 of ten mm from the bodies", "", ""},
        {"purge kept -1 of 10 mm", "", ""},
        {"the engine says something else", "", ""},
    };
    for (const auto& l : lines) {
        SliceJobResult r;
        r.outcome = SliceJobOutcome::Succeeded;
        notePurgeDistance(l.line, r);
        EXPECT_EQ(r.tipWord, *l.kept ? l.word : "") << l.line;
        if (*l.kept) {
            EXPECT_EQ(r.tipValues, (std::vector<std::string>{l.kept, l.asked})) << l.line;
        }
    }
    for (const char* table : {"EnglishWords.plist", "ChineseWords.plist", "JapaneseWords.plist", "KoreaWords.plist"})
        for (const char* key : {kPurgeNearWord, kPurgeNearBrimWord}) {
            const std::string text = readAll(std::string(QV_SOURCE_DIR) + "/resources/fonts/" + table);
            const std::size_t at = text.find(std::string("<key>") + key + "</key>");
            ASSERT_NE(at, std::string::npos) << table << " " << key;
            const std::string word = text.substr(at, text.find("</string>", at) - at);
            EXPECT_NE(word.find("{1}"), std::string::npos) << table << " " << key;
            EXPECT_NE(word.find("{2}"), std::string::npos) << table << " " << key;
        }
    // Through a stand-in slicer: the warning as its last line, without a line end.
    for (const bool lineEnd : {true, false}) {
        testkit::TempDir dir;
        SliceJob job = smallJob(dir);
        const std::string program = fakeSlicer(
            dir, std::string("printf '") + kTinyGcode + "' > \"$G\"\necho progress:1\nprintf 'warning: purge kept 0.4 of 10 mm" +
                     (lineEnd ? "\\n'" : "'"));
        UiThread ui;
        SlicingJob slicing(job, ui.callbacks(), ui.poster(), program);
        ASSERT_TRUE(slicing.start());
        ASSERT_TRUE(ui.pumpUntilFinished());
        const SliceJobResult& r = *ui.result;
        ASSERT_EQ(r.outcome, SliceJobOutcome::Succeeded) << r.reason;
        EXPECT_TRUE(r.resultButtonsEnabled);
        EXPECT_EQ(r.tipWord, kPurgeNearWord) << lineEnd;
        WordTable::loadWordTable(WordTable::wordFileForLanguage(0));
        EXPECT_EQ(sliceResultTip(r), "The bed has no room to keep the purge 10 mm from the letters: it lies 0.4 mm from them.");
    }
    if (!engineAvailable()) GTEST_SKIP() << "prusa-slicer is not installed (scripts/packages.txt)";
    // The real slicer: a 24 x 16 mm body in two colours on a 30 x 30 mm bed.
    testkit::TempDir dir;
    SliceJob job = smallJob(dir);
    for (int i = 0; i < 10; ++i) {
        job.task.bandHeights[i] = 0.4f * static_cast<float>(i + 1);
        job.task.bandExtruders[i] = i < 5 ? 1 : 0;
    }
    job.params.wasteMode = 0;
    job.params.wasteLength = 20.0f;
    job.printerSelected = true;
    job.buildVolume[0] = job.buildVolume[1] = 30;
    UiThread ui;
    SlicingJob slicing(job, ui.callbacks(), ui.poster(), kQvslicer);
    ASSERT_TRUE(slicing.start());
    ASSERT_TRUE(ui.pumpUntilFinished());
    const SliceJobResult& r = *ui.result;
    ASSERT_EQ(r.outcome, SliceJobOutcome::Succeeded) << r.reason;
    EXPECT_TRUE(r.resultButtonsEnabled);
    EXPECT_EQ(r.tipWord, kPurgeNearWord);
    ASSERT_EQ(r.tipValues.size(), 2u);
    EXPECT_EQ(r.tipValues[1], "10");
    EXPECT_LT(std::stod(r.tipValues[0]), 10.0);
}

TEST(SlicingJob, PreviewLayersFollowTheSlider) {
    testkit::TempDir dir;
    GcodeParser parser;
    std::vector<GcodeLayer> layers;
    ASSERT_EQ(parser.loadGcodeFile(dir.write("p.g", kTinyGcode), layers), 0);
    GcodeModel model(dir.file("p.g"));
    model.prepare(layers);
    ASSERT_EQ(model.layerCount(), 2);
    Node* preview = Node::create();
    preview->retain();
    preview->addChild(Node::create(), 0, 7);  // an earlier preview's node goes
    attachSlicePreview(preview, model);
    ASSERT_EQ(preview->getChildrenCount(), 2u);
    EXPECT_EQ(preview->getChildByTag(7), nullptr);
    struct Row {
        int value;
        bool first, second;
    };
    for (const Row& row : {Row{0, false, false}, Row{1, true, false}, Row{2, true, true}, Row{9, true, true}}) {
        showPreviewLayers(preview, row.value);
        EXPECT_EQ(preview->getChildByTag(0)->isVisible(), row.first) << row.value;
        EXPECT_EQ(preview->getChildByTag(1)->isVisible(), row.second) << row.value;
        EXPECT_EQ(preview->getChildByTag(1)->getCameraMask(), 2);
    }
    preview->release();
    AutoreleasePool::getInstance().clear();
}

}  // namespace
}  // namespace qv
