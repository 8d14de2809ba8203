// The design screen's build command on a typed line of 40 characters (an em of 50 mm), in
// every profile the builders make: the time from the command to the bodies in the screen's
// model node (building, naming, sprites, the undo step). Goal: under 1 s for the plain
// profile. Runs without a display (the screen's logic only):
//   env -u DISPLAY build/bench/bench/design_build_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "design/main_scene.h"
#include "document/design_editor.h"
#include "document/loaders/text_outliner.h"
#include "platform/scene_graph.h"
#include "platform/ui/layout.h"
#include "platform/user_default.h"
#include "shell/view3d/model3d_draw_node.h"

namespace {

using namespace qv;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kLine = "Quorvel Signs & Letters: Bakery Cafe 42!";  // 40 characters
static_assert(std::char_traits<char>::length("Quorvel Signs & Letters: Bakery Cafe 42!") == 40);

void BM_BuildTypedLine(benchmark::State& state, const char* profileButton) {
    if (!std::filesystem::exists(kFont)) {
        state.SkipWithError("DejaVu Sans is not installed (fonts-dejavu-core)");
        return;
    }
    // Settings of a throw-away file, emptied first: the screen writes its parameters when
    // it is left, and every run must start from the stored defaults.
    const std::filesystem::path settings = std::filesystem::temp_directory_path() / "qv_design_build_bench.json";
    std::filesystem::remove(settings);
    UserDefault::getInstance()->setFilePath(settings);
    DesignEditor editor;
    Director::getInstance()->reset();
    Scene* scene = Scene::create();
    MainScene* screen = MainScene::create(editor, {});
    scene->addChild(screen);
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->stepFrame(0.0f);
    if (profileButton) {
        const auto& names = BodyParamsPanel::profileButtonNames();
        const auto at = std::find(names.begin(), names.end(), profileButton);
        if (at != names.end()) screen->paramsPanel().selectProfile(static_cast<int>(at - names.begin()));
    }

    std::size_t bodies = 0, letters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh design (its sprites gone with it), then the typed line. Not through New,
        // which also hands freed memory back to the system: the build would then be timed
        // faulting in fresh pages, which the figures before the editor did not include.
        screen->applyChanges(editor.newProject("bench"));
        editor.typeText(TextRequest{kFont, kLine, 142, 0});
        letters = editor.design().outlines.size();
        state.ResumeTiming();

        screen->buildModels(nullptr);

        state.PauseTiming();
        // A letter the profile's builder refuses is counted, not hidden: the time covers
        // the attempt all the same.
        bodies = screen->getModelDrawNode()->getChildrenCount();
        state.ResumeTiming();
    }
    state.counters["letters"] = static_cast<double>(letters);
    state.counters["bodies"] = static_cast<double>(bodies);
    Director::getInstance()->reset();
}

BENCHMARK_CAPTURE(BM_BuildTypedLine, plain, nullptr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BuildTypedLine, slope, "BtnSlope")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BuildTypedLine, up_bump, "BtnUpBump")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BuildTypedLine, side_bump_arc, "BtnSideBumpArc")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BuildTypedLine, side_bump_triangle, "BtnSideBumpTri")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
