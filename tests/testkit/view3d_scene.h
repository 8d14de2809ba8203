#pragma once
// A minimal 3D screen for tests of the scene base and the transform gizmo, headless or
// under the GL tests: a perspective camera (60 degrees, window aspect, near 0.1, far
// 10000, z up) as conversion camera, its own model list with sprites, and the owner
// hooks counted. The gizmo is created the way the screens create it.

#include <vector>

#include "builders/model_item.h"
#include "platform/scene_graph.h"
#include "shell/view3d/base_scene.h"
#include "shell/view3d/trans_ctrl_sphere.h"

namespace qv::testkit {

class TestViewScene : public BaseScene {
public:
    // plate: the gizmo behaves as on the print bed (no undo steps, smaller handles).
    static TestViewScene* create(const Vec3& eye, const Vec3& target, bool plate = false);

    std::vector<ModelItem>& modelItems() override { return models; }
    Vec3 viewDirection() const override { return view; }
    bool usesPlateGizmo() const override { return plate; }
    Vec3 getBuildVolume() const override { return buildVolume; }
    void selectModelItem(int i) override;
    void checkPlatformOverrun() override { ++overrunCalls; }
    void recordUndoStep() override { ++undoCalls; }

    // Adds the item (and its sprite), attaches the gizmo to it, shows it at the item's
    // centre. Returns the item's index.
    int addAndSelect(const ModelItem& item);
    // Re-attaches after a type or camera change, as the screens do.
    void reattach();
    Camera* camera() const { return _camera; }
    TransCtrlSphere* gizmo() const { return _gizmo; }

    std::vector<ModelItem> models;
    Vec3 view{0.0f, 0.0f, -1.0f};
    bool plate = false;
    Vec3 buildVolume;
    int selectCalls = 0;
    int overrunCalls = 0;
    int undoCalls = 0;

protected:
    bool initScene(const Vec3& eye, const Vec3& target, bool plateMode);
    TransCtrlSphere* _gizmo = nullptr;
};

// A box model item from lo to hi with topology and normals, id 1.
ModelItem boxModelItem(const Vec3& lo, const Vec3& hi);
// View location (origin top left) -> scene point for the touch helpers.
Vec2 viewToScene(const Vec2& viewLocation);
// Touches in view locations (id 0).
void touchBeginView(const Vec2& viewLocation);
void touchMoveView(const Vec2& viewLocation);
void touchEndView(const Vec2& viewLocation);

}  // namespace qv::testkit
