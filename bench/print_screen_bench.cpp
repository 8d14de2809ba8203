// The print screen with 100 letters: entering it (copy of the design, plate layout, the
// word-for-word packing of every letter with the genetic layout) and laying the plate out
// again. Headless: the screen is built and entered without a GL context.
// LayOnFacePointer: in lay-on-face mode every pointer move over another letter picks it and
// outlines the face the turn puts down; 16 real letter bodies (DejaVu Sans Bold, about
// 60 mm high), the pointer going from letter to letter. Goal: well under a frame (16 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "builders/model3d_base.h"
#include "document/design_editor.h"
#include "document/loaders/text_outliner.h"
#include "platform/scene_graph.h"
#include "print/print_scene.h"
#include "testkit/mesh_shapes.h"
#include "testkit/fixture_block.h"

namespace {

// "L<i>" (through snprintf: GCC 12 warns wrongly on "L" + std::to_string(i) at -O2).
std::string letterName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "L%d", i);
    return name;
}

// The design the print screen is given, and its session.
qv::Design benchDesign;
qv::DesignSession benchSession;

// A seeded word layout, so that every run lays the letters out alike.
qv::PrintScene::Services seededServices() {
    qv::PrintScene::Services services;
    services.wordLayoutRandom = qv::seededLayoutRandom(5);
    return services;
}

void fillDesign(int letters) {
    benchDesign = qv::Design{};
    qv::ModelItemList& models = benchDesign.models;
    for (int i = 0; i < letters; ++i) {
        qv::ModelItem m;
        m.id = i;
        m.name = letterName(i);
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
    for (auto _ : state) {
        qv::Director::getInstance()->reset();
        qv::Scene* scene = qv::Scene::create();
        qv::PrintScene* screen = qv::PrintScene::create(benchDesign, benchSession, seededServices());
        scene->addChild(screen);
        qv::Director::getInstance()->runWithScene(scene);
        qv::Director::getInstance()->stepFrame(0.0f);
        benchmark::DoNotOptimize(screen->plateBox());
    }
    qv::Director::getInstance()->reset();
    state.counters["letters"] = letters;
}
BENCHMARK(BM_PrintScreenEnterWithLetters)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayOnFacePointer(benchmark::State& state) {
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(font)) {
        state.SkipWithError("needs fonts-dejavu-core");
        return;
    }
    benchDesign = qv::Design{};
    qv::TextOutliner outliner;
    qv::OutlineSet set;
    outliner.buildTextOutlines({font, "QUORVELSIGNS2026", 170, 0}, set);
    qv::BodyParams params = qv::testkit::fixtureBlock();
    params.wallWidth = 1.2f;
    params.letterHeight = 12.0f;
    std::vector<qv::ModelItem> built;
    qv::buildLetterModels(set, built, params);
    qv::ModelItemList& models = benchDesign.models;
    for (std::size_t i = 0; i < built.size(); ++i) {
        built[i].id = static_cast<int>(i);
        built[i].name = letterName(static_cast<int>(i));
        models.push_back(built[i]);
    }
    qv::Director::getInstance()->reset();
    qv::Scene* scene = qv::Scene::create();
    qv::PrintScene* screen = qv::PrintScene::create(benchDesign, benchSession, seededServices());
    scene->addChild(screen);
    qv::Director::getInstance()->runWithScene(scene);
    qv::Director::getInstance()->stepFrame(0.0f);
    screen->onFaceClicked(nullptr);
    // A point on a wall top of each letter (the letters are hollow).
    std::vector<qv::Vec2> points;
    for (qv::ModelItem& m : screen->models()) {
        const qv::AABB b = m.mainMesh.getMeshBounds();
        for (const qv::MeshFace& f : m.mainMesh.faces) {
            qv::Vec3 sum;
            bool top = true;
            for (std::int32_t v : f.vertices) {
                const qv::Vec3& p = m.mainMesh.vertices[static_cast<std::size_t>(v)].position;
                top = top && p.z > b._max.z - 0.01f;
                sum += p;
            }
            if (top && f.normal.z > 0.9f) {
                points.push_back(screen->worldToScreen(sum / 3.0f));
                break;
            }
        }
    }
    std::size_t k = 0, faces = 0;
    for (const qv::ModelItem& m : screen->models()) faces += m.mainMesh.faces.size();
    for (auto _ : state) {
        const int model = screen->pickModel(points[k++ % points.size()]);
        screen->previewFaceDown(model);
        benchmark::DoNotOptimize(screen->faceDownPreview());
    }
    state.counters["letters"] = static_cast<double>(screen->models().size());
    state.counters["faces"] = static_cast<double>(faces);
    qv::Director::getInstance()->reset();
}
BENCHMARK(BM_LayOnFacePointer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
