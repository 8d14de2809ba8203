// The design screen's typed-text path, headless: from the dialog's OK to the outlines drawn,
// the size fields filled and the undo step recorded, for a full line of twelve characters
// (Latin and CJK); and one size-slider preview step of that line (it runs for every drag
// event, so it must stay well under a frame).
//   build/bench/bench/typed_text_screen_bench

#include <benchmark/benchmark.h>

#include <filesystem>

#include "design/main_scene.h"
#include "document/design_editor.h"
#include "document/loaders/text_outliner.h"
#include "platform/scene_graph.h"
#include "platform/ui/layout.h"
#include "platform/ui/slider.h"
#include "platform/user_default.h"
#include "shell/ui/dialog_layer.h"

namespace {

using namespace qv;

struct HeadlessScreen {
    HeadlessScreen() {
        settings = std::filesystem::temp_directory_path() / "qv_typed_text_bench_settings.json";
        UserDefault::getInstance()->setFilePath(settings.string());
        Director::getInstance()->reset();
        scene = Scene::create();
        scene->retain();
        screen = MainScene::create(editor, {});
        scene->addChild(screen);
        Director::getInstance()->runWithScene(scene);
        Director::getInstance()->stepFrame(0.0f);
    }
    ~HeadlessScreen() {
        scene->release();
        Director::getInstance()->reset();
        std::filesystem::remove(settings);
    }
    std::filesystem::path settings;
    DesignEditor editor;
    Scene* scene = nullptr;
    MainScene* screen = nullptr;
};

const TextRequest kLatin{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "QUORVELSIGNS", 360, 0};
const TextRequest kCjk{"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", "招牌文字立体字发光字广告", 360, 0};

void BM_TypedTextOkToOutlines(benchmark::State& state, const TextRequest& request) {
    HeadlessScreen h;
    TextRequest r = request;
    for (auto _ : state) {
        h.screen->onTextEntered(r);
        benchmark::DoNotOptimize(h.editor.design().outlines.size());
    }
    state.counters["letters"] = static_cast<double>(h.editor.design().outlines.size());
}
BENCHMARK_CAPTURE(BM_TypedTextOkToOutlines, latin, kLatin)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TypedTextOkToOutlines, cjk, kCjk)->Unit(benchmark::kMillisecond);

void BM_SizeSliderPreviewStep(benchmark::State& state) {
    HeadlessScreen h;
    TextRequest r = kCjk;
    h.screen->onTextEntered(r);
    auto* slider = dynamic_cast<ui::Slider*>(h.screen->drawPanel()->getChildByName("Slider_Len"));
    int p = 0;
    for (auto _ : state) {
        slider->setPercent(p = (p + 7) % 101);
        h.screen->onSizeSlider(slider, 0);
    }
    state.counters["points"] = static_cast<double>(outlinePointCount(h.editor.design().outlines));
}
BENCHMARK(BM_SizeSliderPreviewStep)->Unit(benchmark::kMicrosecond);

}  // namespace
