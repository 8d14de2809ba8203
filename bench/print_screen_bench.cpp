// The print screen with 100 letters: entering it (copy of the design, plate layout, the
// word-for-word packing of every letter with the genetic layout) and laying the plate out
// again. Headless: the screen is built and entered without a GL context.
#include <benchmark/benchmark.h>

#include "document/design_document.h"
#include "platform/scene_graph.h"
#include "print/print_scene.h"
#include "testkit/mesh_shapes.h"

namespace {

void fillDesign(int letters) {
    qv::DesignDocument::resetInstanceForTesting();
    qv::ModelItemList& models = qv::DesignDocument::getInstance()->models;
    for (int i = 0; i < letters; ++i) {
        qv::ModelItem m;
        m.id = i;
        m.name = "L" + std::to_string(i);
        const float w = 12.0f + static_cast<float>(i % 7) * 3.0f, d = 18.0f + static_cast<float>(i % 5) * 4.0f;
        m.mainMesh = qv::testkit::makeBox(qv::Vec3(0, 0, 0), qv::Vec3(w, d, 20));
        m.mainMesh.buildMeshTopology();
        m.mainMesh.computeVertexNormals();
        m.layerBands.fill(1.0f, 0, qv::Color4F(0.1f, 0.4f, 0.9f, 1.0f));
        models.push_back(m);
    }
}

void BM_PrintScreenEnterWithLetters(benchmark::State& state) {
    const int letters = static_cast<int>(state.range(0));
    fillDesign(letters);
    qv::PrintScene::setWordLayoutRandom(qv::seededLayoutRandom(5));
    for (auto _ : state) {
        qv::Director::getInstance()->reset();
        qv::Scene* scene = qv::Scene::create();
        qv::PrintScene* screen = qv::PrintScene::create();
        scene->addChild(screen);
        qv::Director::getInstance()->runWithScene(scene);
        qv::Director::getInstance()->stepFrame(0.0f);
        benchmark::DoNotOptimize(screen->plateBox());
    }
    qv::Director::getInstance()->reset();
    state.counters["letters"] = letters;
}
BENCHMARK(BM_PrintScreenEnterWithLetters)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
