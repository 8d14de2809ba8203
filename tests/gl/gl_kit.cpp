#include "gl_kit.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>

#include "platform/renderer/gl.h"
#include "platform/renderer/gl_program.h"
#include "platform/ui/layout.h"
#include "testkit/scene_kit.h"

namespace qv::glkit {

namespace {

// The view is made once and kept for all of the program's tests.
GLViewImpl* g_view = nullptr;
bool g_viewMade = false;

// After the last test the view goes, as the program's own view goes when it ends: the window
// and its GL context are destroyed and GLFW lets the X connection go, so that the renderer's
// worker threads (Mesa's rasteriser and compute pools) are joined before the process exits.
// Left running, they are still parked when the leak check stops every thread to scan the
// memory, and on a busy machine that check itself died at exit.
//
// The libraries that GLFW and Mesa loaded for the context (libGL, the driver, what it rests
// on) stay mapped past the teardown, as they would at a plain exit: unloaded, the few blocks
// they never free would lose the library globals that still point at them and the leak check
// would blame them on an unknown module; kept, they stay reachable as they were while the
// view lived.
void keepLoadedLibrariesMapped() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && *info->dlpi_name)
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

class OffscreenViewTeardown : public ::testing::Environment {
public:
    void TearDown() override {
        if (!g_view) return;
        keepLoadedLibrariesMapped();
        Director::getInstance()->reset();  // the director lets go of the view first
        g_view->release();
        g_view = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const g_teardown =
    ::testing::AddGlobalTestEnvironment(new OffscreenViewTeardown);

}  // namespace

GLViewImpl* offscreenView() {
    if (!g_viewMade) {
        g_viewMade = true;
        g_view = GLViewImpl::createOffscreen("Quorvel", Size(kViewWidth, kViewHeight));
        if (g_view) g_view->retain();  // kept until the teardown above
    }
    return g_view;
}

void GlTest::SetUp() {
    Director::getInstance()->reset();
    GLViewImpl* view = offscreenView();
    ASSERT_NE(view, nullptr) << "no GL view: run the GL tests under xvfb-run";
    Director::getInstance()->setOpenGLView(view);
    Director::getInstance()->setClearColor(Color4F(0.0f, 0.0f, 0.0f, 1.0f));
}

void GlTest::TearDown() { Director::getInstance()->reset(); }

Scene* runPlainScreen() {
    Scene* scene = Scene::create();
    auto* back = ui::Layout::create();
    back->setContentSize(Director::getInstance()->getWinSize());
    back->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
    back->setBackGroundColor(Color3B(100, 100, 100));
    scene->addChild(back);
    testkit::runScene(scene);
    return scene;
}

Image renderFrame() {
    Director::getInstance()->stepFrame(0.0f);
    return offscreenView()->readPixels();
}

std::string saveFrame(const Image& image, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "gl_frames";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (name + ".png")).string();
    EXPECT_TRUE(image.saveToFile(path, false)) << image.getLastError();
    return path;
}

Rgba pixel(const Image& image, int x, int y) {
    std::uint8_t p[4];
    image.getPixel(x, y, p);
    return Rgba{p[0], p[1], p[2], p[3]};
}

Rgba pixel(const Image& image, const Vec2& viewPoint) {
    return pixel(image, static_cast<int>(viewPoint.x), static_cast<int>(viewPoint.y));
}

bool near(const Rgba& p, int r, int g, int b, int tolerance) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

bool nearSomewhere(const Image& image, const Vec2& viewPoint, int radius, int r, int g, int b, int tolerance) {
    const int cx = static_cast<int>(viewPoint.x), cy = static_cast<int>(viewPoint.y);
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if (near(pixel(image, x, y), r, g, b, tolerance)) return true;
    return false;
}

Camera* makeCamera(const Vec3& eye, const Vec3& target, const Vec3& up) {
    Camera* camera = Camera::createPerspective(60.0f, static_cast<float>(kViewWidth) / kViewHeight, 0.1f, 10000.0f);
    camera->setPosition3D(eye);
    camera->lookAt(target, up);
    camera->setCameraFlag(CameraFlag::USER1);
    return camera;
}

void fillTriangles(SpriteData& data, const std::vector<Vec3>& corners) {
    auto* mesh = new MeshData();
    AABB box;
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
        const Vec3 n = Vec3::cross(corners[i + 1] - corners[i], corners[i + 2] - corners[i]).getNormalized();
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = corners[i + static_cast<std::size_t>(k)];
            mesh->vertex.insert(mesh->vertex.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
            box.updateMinMax(&p, 1);
        }
    }
    IndexArray indices(corners.size() / 3 * 3);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i);
    mesh->subMeshIndices.push_back(indices);
    mesh->subMeshIds.push_back("");
    mesh->subMeshAABB.push_back(box);
    mesh->numIndex = 1;
    mesh->vertexSizeInFloat = 6;
    mesh->attribs.push_back({3, GL_FLOAT, GLProgram::VERTEX_ATTRIB_POSITION, 12});
    mesh->attribs.push_back({3, GL_FLOAT, GLProgram::VERTEX_ATTRIB_NORMAL, 12});
    mesh->attribCount = 2;
    data.meshes.meshDatas.push_back(mesh);
    NMaterialData material;
    NTextureData texture;
    texture.type = NTextureData::Usage::Diffuse;
    material.textures.push_back(texture);
    data.materials.materials.push_back(material);
    auto* node = new NodeData();
    auto* part = new ModelData();
    node->modelParts.push_back(part);
    data.nodes.nodes.push_back(node);
}

std::vector<Vec3> boxTriangles(const Vec3& a, const Vec3& b) {
    const Vec3 c[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                       {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    std::vector<Vec3> out;
    for (const auto& q : quads) {
        out.insert(out.end(), {c[q[0]], c[q[1]], c[q[2]]});
        out.insert(out.end(), {c[q[0]], c[q[2]], c[q[3]]});
    }
    return out;
}

}  // namespace qv::glkit
