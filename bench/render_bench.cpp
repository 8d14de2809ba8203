// Frames per second of the design view drawn offscreen: 20 letter bodies (about 50,000
// faces in all) with ten colour bands each, one of them selected (outline), the ground
// grid and the design screen's lights. Run under a virtual X server with Mesa's software
// renderer, as the GL tests do:
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a build/bench/bench/render_bench

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "builders/model3d_base.h"
#include "builders/model_item.h"
#include "document/loaders/text_outliner.h"
#include "geometry/polygon_ops.h"
#include "platform/3d/light.h"
#include "platform/renderer/gl.h"
#include "platform/scene_graph.h"
#include "platform/window/glview_impl.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"
#include "testkit/fixture_block.h"

namespace {

using namespace qv;

// Checked with std::filesystem::exists in BM_DesignViewFrame before any outlines are built, so a
// missing font skips the run instead of failing it.
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Twenty letters of typed text as letter bodies.
std::vector<ModelItem> letterBodies(int size) {
    TextOutliner outliner;
    OutlineSet set;
    std::vector<ModelItem> models;
    // A failed outline build returns an empty vector, which the benchmark treats as a reason to
    // skip.
    if (!outliner.buildTextOutlines(TextRequest{kFont, "QUORVELSIGNSBODYGRAS", size, 0}, set)) return models;
    BodyParams params = qv::testkit::fixtureBlock();
    params.letterHeight = 20.0f;
    std::vector<IntPaths> letters(set.begin(), set.end());
    std::vector<Contour> contours;
    for (const IntPaths& letter : letters) {
        const std::vector<Contour> inMm = contoursFromPaths(letter);
        contours.insert(contours.end(), inMm.begin(), inMm.end());
    }
    // The bounds cover the contours of every letter, converted to millimetres, so the builder
    // receives the extent of the whole line rather than of one letter.
    params.contourBounds = contoursBounds(contours);
    buildLetterModels(letters, models, params);
    int id = 0;
    for (ModelItem& item : models) {
        item.id = ++id;
        item.color = Color4B(0, 133, 210, 255);
        for (int i = 0; i < kLayerBandCount; ++i) {
            // Band tops rise in steps of 0.1, from 0.1 for i = 0 to 1.0 for i = 9, and the colour
            // moves from (0, 0.5, 1) to (0.9, 0.5, 0.1).
            item.layerBands.tops[i] = 0.1f * static_cast<float>(i + 1);
            item.layerBands.colors[i] = Color4F(0.1f * static_cast<float>(i), 0.5f, 1.0f - 0.1f * static_cast<float>(i), 1.0f);
        }
    }
    return models;
}

void BM_DesignViewFrame(benchmark::State& state) {
    if (!std::filesystem::exists(kFont)) {
        state.SkipWithError("DejaVu Sans is not installed (fonts-dejavu-core)");
        return;
    }
    // With Arg(200), the value 200 is passed as the text size of the outline request.
    const std::vector<ModelItem> models = letterBodies(static_cast<int>(state.range(0)));
    if (models.empty()) {
        state.SkipWithError("no letter bodies");
        return;
    }
    Director* director = Director::getInstance();
    director->reset();
    // A null view means no display was available, which is why the skip message points to
    // xvfb-run.
    GLViewImpl* view = GLViewImpl::createOffscreen("Quorvel", Size(1920, 1080));
    if (!view) {
        state.SkipWithError("no GL view: run under xvfb-run");
        return;
    }
    director->setOpenGLView(view);
    director->setClearColor(Color4F(100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1.0f));

    Scene* scene = Scene::create();
    Layer* layer = Layer::create();
    scene->addChild(layer);
    // The whole line of letters in view, seen from the front and above.
    AABB all;
    // Only main-mesh vertices are counted, so support bodies do not widen the box used to place
    // the camera.
    for (const ModelItem& item : models)
        for (const MeshVertex& v : item.mainMesh.vertices) all.updateMinMax(&v.position, 1);
    const Vec3 centre = all.getCenter();
    const float reach = std::max(all._max.x - all._min.x, all._max.y - all._min.y);
    Camera* camera = Camera::createPerspective(60.0f, 1920.0f / 1080.0f, 0.1f, 10000.0f);
    // Example: with a reach of 400, the camera sits 240 in front of the centre (negative y) and
    // 200 above it, at the same x.
    camera->setPosition3D(centre + Vec3(0, -0.6f * reach, 0.5f * reach));
    camera->lookAt(centre, Vec3(0, 0, 1));
    camera->setCameraFlag(CameraFlag::USER1);
    layer->addChild(camera);
    layer->addChild(BackGroundDrawNode3d::create(), 1);
    layer->addChild(AmbientLight::create(Color3B(90, 90, 90)));
    layer->addChild(DirectionLight::create(Vec3(-0.5f, 1.0f, -1.0f), Color3B(190, 190, 190)));
    Model3DDrawNode* modelNode = Model3DDrawNode::create();
    layer->addChild(modelNode, 1);
    std::size_t faces = 0;
    for (const ModelItem& item : models) {
        modelNode->addModel(item);
        faces += item.mainMesh.faces.size() + item.supportMesh.faces.size();
    }
    if (MySprite3D* first = modelNode->getModelSprite(models.front().id)) first->setSelected(true);
    // The mask matches the camera's USER1 flag, so this camera is the one that draws the layer.
    layer->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    director->runWithScene(scene);
    // The first frame, with zero delta, and its glFinish run before the timed loop, so scene entry
    // and first uploads are not measured.
    director->stepFrame(0.0f);
    glFinish();

    for (auto _ : state) {
        director->stepFrame(1.0f / 60.0f);
        // glFinish blocks until the GPU work is done, so each iteration times the full frame
        // rather than only the command submission.
        glFinish();
    }
    state.counters["bodies"] = static_cast<double>(models.size());
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["width_mm"] = all._max.x - all._min.x;
    // kIsRate divides the iteration count by the elapsed time, and with UseRealTime that gives
    // frames per wall-clock second.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    director->reset();
}
BENCHMARK(BM_DesignViewFrame)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
