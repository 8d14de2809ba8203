// Frames per second of the whole design screen drawn offscreen with 20 letter bodies
// (about 50,000 faces) in the document: the same bodies as the bare design-view benchmark
// (render_bench), now with the screen's layout, panels, gizmo and lights, so the two
// figures show what the screen adds per frame. Run under a virtual X server with Mesa's
// software renderer:
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a build/bench/bench/design_screen_bench

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "builders/model3d_base.h"
#include "builders/model_item.h"
#include "design/main_scene.h"
#include "document/design_editor.h"
#include "document/loaders/text_outliner.h"
#include "platform/renderer/gl.h"
#include "platform/scene_graph.h"
#include "platform/user_default.h"
#include "platform/window/glview_impl.h"
#include "testkit/fixture_block.h"

namespace {

using namespace qv;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Twenty letters of typed text as letter bodies.
std::vector<ModelItem> letterBodies(int size) {
    TextOutliner outliner;
    OutlineSet set;
    std::vector<ModelItem> models;
    if (!outliner.buildTextOutlines(TextRequest{kFont, "QUORVELSIGNSBODYGRAS", size, 0}, set)) return models;
    BodyParams params = qv::testkit::fixtureBlock();
    params.letterHeight = 20.0f;
    std::vector<IntPaths> letters(set.begin(), set.end());
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const IntPaths& letter : letters)
        for (const IntPath& path : letter)
            for (const auto& p : path) {
                x0 = std::min(x0, p.X / 1000.0f);
                y0 = std::min(y0, p.Y / 1000.0f);
                x1 = std::max(x1, p.X / 1000.0f);
                y1 = std::max(y1, p.Y / 1000.0f);
            }
    params.contourBounds = Vec4(x0, y0, x1, y1);
    buildLetterModels(letters, models, params);
    int id = 0;
    for (ModelItem& item : models) {
        item.id = ++id;
        item.color = Color4B(0, 133, 210, 255);
        for (int i = 0; i < kLayerBandCount; ++i) {
            item.layerBands.tops[i] = 0.1f * static_cast<float>(i + 1);
            item.layerBands.colors[i] = Color4F(0.1f * static_cast<float>(i), 0.5f, 1.0f - 0.1f * static_cast<float>(i), 1.0f);
        }
    }
    return models;
}

void BM_DesignScreenFrame(benchmark::State& state) {
    if (!std::filesystem::exists(kFont)) {
        state.SkipWithError("DejaVu Sans is not installed (fonts-dejavu-core)");
        return;
    }
    const std::vector<ModelItem> models = letterBodies(static_cast<int>(state.range(0)));
    if (models.empty()) {
        state.SkipWithError("no letter bodies");
        return;
    }
    // Settings of a throw-away file: the screen writes its parameters when it is left.
    const std::string settings = std::filesystem::temp_directory_path() / "qv_design_screen_bench.json";
    UserDefault::getInstance()->setFilePath(settings);
    Director* director = Director::getInstance();
    director->reset();
    GLViewImpl* view = GLViewImpl::createOffscreen("Quorvel", Size(1920, 1080));
    if (!view) {
        state.SkipWithError("no GL view: run under xvfb-run");
        return;
    }
    director->setOpenGLView(view);
    DesignEditor editor;
    std::size_t faces = 0;
    Design design;
    for (const ModelItem& item : models) {
        design.models.push_back(item);
        faces += item.mainMesh.faces.size() + item.supportMesh.faces.size();
    }
    editor.startFrom(std::move(design));
    Scene* scene = Scene::create();
    MainScene* screen = MainScene::create(editor, {});
    if (!screen) {
        state.SkipWithError("no design screen");
        return;
    }
    scene->addChild(screen);
    director->runWithScene(scene);
    for (int i = 0; i < 20; ++i) director->stepFrame(1.0f / 60.0f);  // past the entry animation
    // Second argument 0: the controls hidden, to tell the 3D view's share from theirs.
    if (state.range(1) == 0 && screen->layoutRoot()) screen->layoutRoot()->setVisible(false);
    glFinish();

    for (auto _ : state) {
        director->stepFrame(1.0f / 60.0f);
        glFinish();
    }
    state.counters["bodies"] = static_cast<double>(models.size());
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    director->reset();
    std::filesystem::remove(settings);
}
BENCHMARK(BM_DesignScreenFrame)->Args({200, 1})->Args({200, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
