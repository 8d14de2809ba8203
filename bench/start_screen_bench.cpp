// Time from program start to the first drawn frame of the start screen: a fresh offscreen
// view of the program's size, the start screen built from its layout, one frame drawn and
// read back (so the GL work is finished). Run under a virtual X server with Mesa's
// software renderer: tests/gl/xvfb.sh build/bench/bench/start_screen_bench
#include <benchmark/benchmark.h>

#include "platform/scene_graph.h"
#include "platform/window/glview_impl.h"
#include "shell/app_delegate.h"
#include "shell/start_scene.h"

namespace {

void BM_StartScreenFirstFrame(benchmark::State& state) {
    using namespace qv;
    for (auto _ : state) {
        Director* director = Director::getInstance();
        director->reset();
        GLViewImpl* view = GLViewImpl::createOffscreen("Quorvel", AppDelegate::designResolutionSize);
        if (!view) {
            state.SkipWithError("no GL view: run under xvfb-run");
            return;
        }
        director->setOpenGLView(view);
        view->setDesignResolutionSize(1920.0f, 1080.0f, ResolutionPolicy::FIXED_HEIGHT);
        Scene* scene = Scene::create();
        scene->addChild(StartScene::create());
        director->runWithScene(scene);
        director->stepFrame(0.0f);
        benchmark::DoNotOptimize(view->readPixels());
        state.PauseTiming();
        director->reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartScreenFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
