// Picking a body under the pointer: BaseScene::hitTestMesh on a closed 1,000,000-face body
// (a torus grid of 1000 x 500 quads, 100 mm across its ring; the STL import limit), seen
// straight down from the design screen's camera height.
//   ThroughTheHole: the ray passes the body's box but no face, so every face is tested
//                   (the worst case: nothing is found).
//   OnTheBody:      the ray hits the ring; the test stops at the first face it hits.
// Goal: under 20 ms per pick in Release.

#include <benchmark/benchmark.h>

#include "builders/model_item.h"
#include "geometry/body_mesh.h"
#include "platform/scene_graph.h"
#include "shell/view3d/base_scene.h"
#include "testkit/mesh_shapes.h"

namespace {

using namespace qv;

class PickScene : public BaseScene {
public:
    static PickScene* make() {
        auto* scene = new PickScene();
        scene->init();
        const Size win = Director::getInstance()->getWinSize();
        Camera* camera = Camera::createPerspective(60.0f, win.width / win.height, 0.1f, 10000.0f);
        camera->retain();
        camera->setPosition3D(Vec3(0.0f, 0.0f, 350.0f));
        camera->lookAt(Vec3(), Vec3(0.0f, 1.0f, 0.0f));
        scene->setConversionCamera(camera);
        return scene;
    }
    std::vector<ModelItem>& modelItems() override { return models; }
    Vec3 viewDirection() const override { return Vec3(0.0f, 0.0f, -1.0f); }
    std::vector<ModelItem> models;
};

const BodyMesh& body() {
    static const BodyMesh mesh = testkit::makeTorus(1000, 500, 100.0f, 30.0f);
    return mesh;
}

void pick(benchmark::State& state, const Vec3& target, bool expectHit) {
    const BodyMesh& mesh = body();
    PickScene* scene = PickScene::make();
    const Vec2 location = scene->worldToScreen(target);
    if (scene->hitTestMesh(location, mesh) != expectHit) state.SkipWithError("unexpected pick result");
    for (auto _ : state) benchmark::DoNotOptimize(scene->hitTestMesh(location, mesh));
    state.counters["faces"] = static_cast<double>(mesh.faces.size());
    scene->getConversionCamera()->release();
    scene->release();
}

void BM_PickThroughTheHole(benchmark::State& state) { pick(state, Vec3(0.0f, 0.0f, 0.0f), false); }
void BM_PickOnTheBody(benchmark::State& state) { pick(state, Vec3(-100.0f, 0.0f, 30.0f), true); }

BENCHMARK(BM_PickThroughTheHole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickOnTheBody)->Unit(benchmark::kMillisecond);

}  // namespace
