#pragma once
// The print bed of the selected printer in the print screen: a framed plate with a 10 mm
// grid, the edges of the build volume, three axes, labels with the bed's size, and the
// sides of the build volume that a box of models crosses, marked in translucent red.
//
// Sizes are whole millimetres; the halves of width and depth are integer halves, so an
// odd width (301) gives a bed from -150 to 150.

#include <cstdint>

#include "platform/math/aabb.h"
#include "shell/view3d/draw_node3d.h"

namespace qv {

class Label;

class PrintBackGround : public DrawNode3D {
public:
    // Sides of the build volume in the order of the box vertices (four each).
    enum Side { kTop = 0, kBottom, kBack, kFront, kRight, kLeft, kSideCount };

    static PrintBackGround* create(int width, int depth, int height);
    ~PrintBackGround() override;

    // Builds frame, grid, axes, rim, labels and the (transparent) side quads.
    bool drawPlatform(int width, int depth, int height);
    // Empties the child nodes, removes the labels and zeroes the bed box.
    void clearPlatform();
    // Colours every side that box crosses and sets the overrun flag. A box whose bottom
    // lies less than 0.1 mm below the bed counts as standing on it.
    void markPlatformOverrun(const AABB& box);

    bool isOverrun() const { return _overrun; }
    bool isSideMarked(Side side) const;
    const AABB& bedBox() const { return _bedBox; }
    DrawNode3D* rimNode() const { return _rimNode; }
    DrawNode3D* frameNode() const { return _frameNode; }
    DrawNode3D* gridNode() const { return _gridNode; }
    DrawNode3D* overrunNode() const { return _overrunNode; }

protected:
    PrintBackGround() = default;

    AABB _bedBox;
    DrawVertex _boxVertices[24] = {};
    bool _overrun = false;
    DrawNode3D* _rimNode = nullptr;
    DrawNode3D* _frameNode = nullptr;
    DrawNode3D* _gridNode = nullptr;
    DrawNode3D* _overrunNode = nullptr;
    Label* _labels[3] = {nullptr, nullptr, nullptr};
};

}  // namespace qv
