#pragma once
// The common base of the two 3D screens (design and print): lights, the camera that all
// screen/world conversions use, the arcball state, the model draw node, picking, and the
// hooks through which the transform gizmo tells its owner screen what it changed.
//
// Everything here works without a GL context: conversions only need the conversion camera
// and the director's window size, so a screen built on this class can be created and fed
// touches in a headless test.
//
// View locations have their origin at the top left (y grows downward), as touches report
// them. World units are millimetres; the ground is the plane z = 0.

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/math/quaternion.h"
#include "platform/math/ray.h"
#include "platform/math/vec.h"
#include "platform/scene/layer.h"
#include "shell/view3d/orbit_camera.h"

namespace qv {

class AmbientLight;
struct BodyMesh;
class Camera;
class DirectionLight;
class ModelItem;
class Model3DDrawNode;
class PointLight;
class SpotLight;

// The last location of one active touch (the screens' touch records).
class TouchPoint : public Ref {
public:
    static TouchPoint* create(const Vec2& location);
    Vec2 location;
};

class BaseScene : public Layer {
public:
    using ArcballTurn = qv::ArcballTurn;

    // Distance at which zoomFactor is 1.
    static constexpr float kUnitZoomDistance = 350.0f;

    ~BaseScene() override;

    // Ambient, directional and (disabled) point light as children; the screens override it
    // with their own colours and a spot light.
    virtual void initLights(Ref* unused);
    // Where the ray through the view location meets the plane through planePoint whose
    // normal is the design document's view direction.
    virtual Vec3 screenToPlane(const Vec2& location, const Vec3& planePoint);
    // Where the ray through the view location meets z = 0; non-finite for a ray parallel
    // to the ground.
    virtual Vec3 screenToGround(const Vec2& location);
    virtual Vec2 worldToScreen(const Vec3& world);
    // World length of one view pixel on the ground.
    virtual float pixelWorldSize();
    // Hook: model item i of modelItems() changed; refreshes its sprite. i < 0 does nothing;
    // an index beyond the list is the caller's fault (asserted, ignored in release builds).
    virtual void selectModelItem(int i);
    // cameraDistance / 350: handle and ring sizes follow it so they keep their size on screen.
    virtual float zoomFactor();
    // Hook: the gizmo moved or turned an item on the plate; nothing here.
    virtual void checkPlatformOverrun();
    // Hook: a drag changed an item; the screens that keep undo steps record one here.
    virtual void recordUndoStep();
    // Whether the ray through the view location hits a face of the mesh (vertex positions
    // taken as world coordinates).
    virtual bool hitTestMesh(const Vec2& location, const BodyMesh& mesh);

    // The list of model items this screen shows and the gizmo edits: the design's list,
    // or the screen's own copy of it.
    virtual std::vector<ModelItem>& modelItems() = 0;
    // The direction the screen's camera looks along.
    virtual Vec3 viewDirection() const = 0;
    // Whether the gizmo should behave as on the print bed: finer key steps bounded by the
    // bed, smaller indicator offsets, meshes moved without their outlines.
    virtual bool usesPlateGizmo() const { return false; }
    // Width, depth and height of the bed the plate gizmo keeps items on; zero here.
    virtual Vec3 getBuildVolume() const { return Vec3(); }

    // A direction given in the view's terms taken into the world the way the screens aim
    // their lights: through the inverse of the camera's view-projection matrix (as a
    // direction, w = 0), normalised. The projection hands most of the length to the
    // camera's position, so the result points from the world's origin towards the camera,
    // tilted slightly by x and y: lights aimed with its negation shine from the viewer onto
    // the faces in view. Zero without a camera.
    Vec3 directionThroughView(const Vec3& direction) const;
    // The ray from the conversion camera through the view location (unit direction).
    Ray screenRay(const Vec2& location) const;
    // The arcball rotation between two points given in the arcball's own range.
    ArcballTurn trackballRotation(float p1x, float p1y, float p2x, float p2y) const;
    // Shows a message box centred in the visible area, as this scene's child. Must be called
    // on the UI thread.
    // The notice goes above every dialog the screen shows (they use z orders below this).
    // One notice is shown at a time, in the order they were raised: a notice raised while
    // another is open waits until that one is closed, so the person reads them in the
    // order things happened (a later one would otherwise cover the earlier one).
    static constexpr int kMessageZOrder = 1000;
    void showMessage(const std::string& title, const std::string& text);
    // The notice on screen (null when none is open) and how many wait behind it.
    Node* shownNotice() const;
    std::size_t waitingNotices() const { return _waitingNotices.size(); }
    // How message boxes are made: the dialog kit installs its message box here at start.
    using MessageBoxFactory = std::function<Node*(const std::string& title, const std::string& text)>;
    static void setMessageBoxFactory(MessageBoxFactory factory);
    static const MessageBoxFactory& messageBoxFactory();

    Camera* getConversionCamera() const { return _conversionCamera; }
    void setConversionCamera(Camera* camera) { _conversionCamera = camera; }
    // The one camera distance of the screen: pinch and wheel change it, zoomFactor reads it.
    float getCameraDistance() const { return _orbit.distance; }
    void setCameraDistance(float distance) { _orbit.distance = distance; }
    float getArcballRadius() const { return _orbit.arcballRadius; }
    void setArcballRadius(float r) { _orbit.arcballRadius = r; }
    const Quaternion& getViewRotation() const { return _orbit.rotation; }
    void setViewRotation(const Quaternion& q) { _orbit.rotation = q; }
    Model3DDrawNode* getModelDrawNode() const { return _modelDrawNode; }
    void setModelDrawNode(Model3DDrawNode* node) { _modelDrawNode = node; }

    // Touch records of the screens, by touch id; the map keeps one reference to each.
    void setTouchRecord(int id, Ref* record);
    Ref* getTouchRecord(int id) const;
    void removeTouchRecord(int id);
    int getActiveTouchId() const { return _activeTouchId; }
    void setActiveTouchId(int id) { _activeTouchId = id; }

    AmbientLight* getAmbientLight() const { return _ambientLight; }
    DirectionLight* getDirectionLight() const { return _directionLight; }
    PointLight* getPointLight() const { return _pointLight; }
    SpotLight* getSpotLight() const { return _spotLight; }

protected:
    BaseScene() = default;
    // Makes the screen follow the window's size from now on: when the frame changes, the
    // layer takes the new window size, the screen's 3D camera the new aspect, and
    // onVisibleWidthChanged hears how much wider (or narrower) the visible area became.
    // The screens call it once their controls are placed.
    void followWindowSize();
    // The visible width changed by dx design points (the height stays 1080): the screen moves
    // the controls that keep to its right edge by dx and those centred on it by dx / 2.
    virtual void onVisibleWidthChanged(float dx);
    // Moves each named child of root by share x dx (1 for the right edge, 0.5 for the middle).
    struct EdgeShare {
        const char* name;
        float share;
    };
    static void shiftWithWidth(Node* root, std::initializer_list<EdgeShare> nodes, float dx);
    // The width of the layout files the screens load; right-hand controls placed there
    // are moved by the difference to the visible width.
    static constexpr float kLayoutWidth = 1920.0f;

    // Replace a light (the old one released, the new one retained; null allowed).
    void setLights(AmbientLight* ambient, DirectionLight* direction, PointLight* point, SpotLight* spot);

    Node* _layer3D = nullptr;
    AmbientLight* _ambientLight = nullptr;
    DirectionLight* _directionLight = nullptr;
    PointLight* _pointLight = nullptr;
    SpotLight* _spotLight = nullptr;
    Model3DDrawNode* _modelDrawNode = nullptr;
    Camera* _camera = nullptr;
    Vec3 _lookAtCentre;
    Camera* _conversionCamera = nullptr;
    std::map<int, Ref*> _touches;
    int _activeTouchId = -1;
    // The screen's view: eye distance, rotation, orbit centre; each screen sets its limits.
    OrbitCamera _orbit;
    Quaternion _targetViewRotation;
    float _laidOutWidth = 0.0f;  // the visible width the controls are placed for

private:
    void presentNotice(Node* dialog);
    void showNextNotice();
    // The notice last put on screen and those raised while it was open, oldest first; each
    // holds one reference.
    Node* _shownNotice = nullptr;
    std::vector<Node*> _waitingNotices;
};

}  // namespace qv
