/*
 * Builds the printer bed as a DrawNode3D centred on the origin with the plate at z = 0. It owns
 * four child draw nodes (rim, frame, grid, overrun box) and three retained size labels. create
 * runs drawPlatform once; drawPlatform may run again for another size, reusing the child nodes and
 * replacing the labels. markPlatformOverrun recolours the 24 side-quad vertices by comparing a box
 * with _bedBox, which drawPlatform sets. isSideMarked reads that colour back, so the vertex
 * colours are the only record of which sides are marked. clearPlatform empties the geometry and
 * detaches the labels without releasing them.
 */
#include "print/print_back_ground.h"

#include <cmath>
#include <new>

#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/text/label.h"

namespace qv {

namespace {

// Two triangles a side, in the side order of the box vertices.
constexpr std::uint32_t kBoxIndices[36] = {1,  0,  2,  2,  0,  3,  4,  5,  6,  6,  7,  4,  9,  11, 8,  9,  11, 10,
                                           13, 12, 15, 14, 13, 15, 16, 17, 18, 18, 19, 16, 20, 23, 21, 21, 23, 22};
// Eight triangles over the 16 rim vertices; the last two use vertices 12 to 15, the blue front
// band.
constexpr std::uint32_t kRimIndices[24] = {0, 1, 2, 2, 1, 5, 2, 3, 6, 6, 8, 2, 4, 5, 9, 9, 7, 4, 12, 13, 14, 14, 15, 12};
const Color4B kClear(0, 0, 0, 0);
// An alpha of 50 out of 255 keeps the red sides mostly see-through.
const Color4B kOverrunRed(255, 0, 0, 50);

// Children get the same non-premultiplied alpha blending as the bed. A failed create returns null
// and adds nothing, which drawPlatform checks.
DrawNode3D* addChildNode(Node* parent, int mode) {
    DrawNode3D* node = DrawNode3D::create(mode);
    if (node) {
        node->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
        parent->addChild(node);
    }
    return node;
}

// Zeroes the counts without releasing the node, so it can be filled again on a rebuild.
void emptyNode(DrawNode3D* node) {
    if (!node) return;
    node->setVertexCount(0);
    node->setIndexCount(0);
    node->setDirty(true);
}

}  // namespace

// If drawPlatform fails, the half-built bed is deleted instead of autoreleased and null is
// returned.
PrintBackGround* PrintBackGround::create(int width, int depth, int height) {
    auto* bed = new (std::nothrow) PrintBackGround();
    if (bed && bed->drawPlatform(width, depth, height)) {
        bed->autorelease();
        return bed;
    }
    delete bed;
    return nullptr;
}

// The labels were retained in drawPlatform, so they are released here.
PrintBackGround::~PrintBackGround() {
    for (Label*& label : _labels) {
        if (label) label->release();
        label = nullptr;
    }
}

bool PrintBackGround::drawPlatform(int width, int depth, int height) {
    if (!initWithMode(MODE_LINES)) return false;
    setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    const int hw = width / 2;
    const int hd = depth / 2;
    const float fw = static_cast<float>(hw), fd = static_cast<float>(hd), fh = static_cast<float>(height);

    const float scale = Director::getInstance()->getContentScaleFactor();
    const int sizes[3] = {width, depth, height};
    // Old labels are detached and released before new ones take their slots, so a rebuild leaves
    // no stale size text. A label that fails to create leaves its slot null and is skipped when
    // the labels are placed.
    for (int i = 0; i < 3; ++i) {
        if (_labels[i]) {
            _labels[i]->removeFromParent();
            _labels[i]->release();
            _labels[i] = nullptr;
        }
        Label* label = Label::createWithTTF(StringUtils::format("%d mm", sizes[i]), "fonts/arial.ttf", 20.0f);
        if (!label) continue;
        label->setTextColor(Color4B(253, 253, 253, 255));
        label->setScale(scale);
        label->retain();
        _labels[i] = label;
    }

    // The overrun flag is reset, and the side quads are rebuilt transparent below.
    _overrun = false;
    setVertexCount(0);
    // The child nodes are created on the first call only and reused on later ones.
    if (!_rimNode) _rimNode = addChildNode(this, MODE_TRIANGLES);
    if (!_frameNode) _frameNode = addChildNode(this, MODE_LINES);
    if (!_gridNode) _gridNode = addChildNode(this, MODE_LINES);
    if (!_overrunNode) {
        _overrunNode = addChildNode(this, MODE_TRIANGLES);
        // The red sides are seen through; they must not hide the models behind them.
        if (_overrunNode) _overrunNode->setDepthTest(false);
    }
    // Any missing child makes create fail.
    if (!_rimNode || !_frameNode || !_gridNode || !_overrunNode) return false;

    // Side quads: top, bottom, back, front, right, left.
    const Vec3 quads[24] = {
        {-fw, -fd, fh}, {fw, -fd, fh},  {fw, fd, fh},  {-fw, fd, fh},   // top
        {-fw, -fd, 0},  {fw, -fd, 0},   {fw, fd, 0},   {-fw, fd, 0},    // bottom
        {-fw, fd, 0},   {fw, fd, 0},    {fw, fd, fh},  {-fw, fd, fh},   // back
        {-fw, -fd, 0},  {fw, -fd, 0},   {fw, -fd, fh}, {-fw, -fd, fh},  // front
        {fw, -fd, 0},   {fw, fd, 0},    {fw, fd, fh},  {fw, -fd, fh},   // right
        {-fw, -fd, 0},  {-fw, fd, 0},   {-fw, fd, fh}, {-fw, -fd, fh},  // left
    };
    // Each side's four vertices start fully transparent; quad i*4 follows the Side enum order (top
    // 0, bottom 1, back 2, ...), which mark() and isSideMarked rely on.
    for (int i = 0; i < 24; ++i) _boxVertices[i] = DrawVertex{quads[i], kClear};
    _bedBox.set(Vec3(-fw, -fd, 0.0f), Vec3(fw, fd, fh));
    _overrunNode->setVertices(_boxVertices, 24);
    _overrunNode->setIndices(kBoxIndices, 36);
    _overrunNode->setDirty(true);

    // Grid every 10 mm; the lines through the centre a little darker.
    emptyNode(_gridNode);
    const Color4F centre(0.2f, 0.2f, 0.2f, 0.6f), other(0.3f, 0.3f, 0.3f, 0.6f);
    // Lines fall on multiples of 10 mm within the half depth. hd 150 gives i from -15 to 15, 31
    // lines; hd 155 still stops at ±150, so the grid need not reach the edge.
    for (int i = -(hd / 10); i <= hd / 10; ++i) {
        const float y = 10.0f * static_cast<float>(i);
        _gridNode->drawLine(Vec3(fw, y, 0.0f), Vec3(-fw, y, 0.0f), i == 0 ? centre : other);
    }
    for (int i = -(hw / 10); i <= hw / 10; ++i) {
        const float x = 10.0f * static_cast<float>(i);
        _gridNode->drawLine(Vec3(x, fd, 0.0f), Vec3(x, -fd, 0.0f), i == 0 ? centre : other);
    }

    // Frame: the twelve edges of the build volume, then the axes from the front-left corner.
    emptyNode(_frameNode);
    const Color4F frame(0.9f, 0.9f, 0.9f, 0.8f);
    const Vec3 c[8] = {{-fw, -fd, 0}, {fw, -fd, 0}, {fw, fd, 0}, {-fw, fd, 0},
                       {-fw, -fd, fh}, {fw, -fd, fh}, {fw, fd, fh}, {-fw, fd, fh}};
    // Each pass adds one bottom edge, one top edge and one upright: twelve lines in four passes.
    for (int i = 0; i < 4; ++i) {
        _frameNode->drawLine(c[i], c[(i + 1) % 4], frame);
        _frameNode->drawLine(c[4 + i], c[4 + (i + 1) % 4], frame);
        _frameNode->drawLine(c[i], c[4 + i], frame);
    }
    // The axes are 30 mm long from the front-left bottom corner: x red, y green, z blue.
    _frameNode->drawLine(Vec3(-fw, -fd, 0), Vec3(30.0f - fw, -fd, 0), Color4F::RED);
    _frameNode->drawLine(Vec3(-fw, -fd, 0), Vec3(-fw, 30.0f - fd, 0), Color4F::GREEN);
    _frameNode->drawLine(Vec3(-fw, -fd, 0), Vec3(-fw, -fd, 30.0f), Color4F::BLUE);

    if (_labels[0]) {
        _labels[0]->setAnchorPoint(Vec2(0.0f, 0.5f));
        _labels[0]->setPosition3D(Vec3(30.0f - fw, fd + 10.0f, 0.0f));
        addChild(_labels[0]);
    }
    if (_labels[1]) {
        _labels[1]->setAnchorPoint(Vec2(0.0f, 0.5f));
        _labels[1]->setPosition3D(Vec3(-10.0f - fw, fd - 80.0f, 0.0f));
        _labels[1]->setRotation3D(Vec3(0.0f, 0.0f, 270.0f));
        addChild(_labels[1]);
    }
    if (_labels[2]) {
        _labels[2]->setPosition3D(Vec3(-fw, fd + 10.0f, 30.0f));
        _labels[2]->setRotation3D(Vec3(0.0f, 90.0f, 0.0f));
        addChild(_labels[2]);
    }

    // Rim: a band of a fifth of the half width inside the outline, the front band in blue.
    const float r = static_cast<float>(static_cast<int>(0.2f * fw));
    const Color4B grey(184, 193, 204, 255), blue(0, 119, 204, 255);
    const Vec3 rim[16] = {
        {fw, fd, 0},        {-fw, fd, 0},        {fw, fd - r, 0},      {fw - r, fd - r, 0},
        {-(fw - r), fd - r, 0}, {-fw, fd - r, 0}, {fw - r, -(fd - r), 0}, {-(fw - r), -(fd - r), 0},
        {fw, -(fd - r), 0}, {-fw, -(fd - r), 0}, {-fw, -fd, 0},       {fw, -fd, 0},
        {fw, -(fd - r), 0}, {-fw, -(fd - r), 0}, {-fw, -fd, 0},       {fw, -fd, 0},
    };
    DrawVertex rimVertices[16];
    // The first 12 vertices are grey and the last four, the front band, are blue.
    for (int i = 0; i < 16; ++i) rimVertices[i] = DrawVertex{rim[i], i < 12 ? grey : blue};
    _rimNode->setVertices(rimVertices, 16);
    _rimNode->setIndices(kRimIndices, 24);
    _rimNode->setDirty(true);
    return true;
}

// Labels are only detached, and stay retained so that drawPlatform or the destructor can release
// them. _overrun and the side-vertex colours are left as they were.
void PrintBackGround::clearPlatform() {
    for (DrawNode3D* node : {_rimNode, _frameNode, _gridNode, _overrunNode}) emptyNode(node);
    for (Label* label : _labels) {
        if (label) label->removeFromParent();
    }
    _bedBox.set(Vec3(), Vec3());
}

// All colours are cleared first, so a side the box no longer crosses turns clear again.
void PrintBackGround::markPlatformOverrun(const AABB& b) {
    emptyNode(_overrunNode);
    _overrun = false;
    for (DrawVertex& v : _boxVertices) v.color = kClear;
    auto mark = [this](Side side) {
        for (int i = 0; i < 4; ++i) _boxVertices[side * 4 + i].color = kOverrunRed;
        _overrun = true;
    };
    const AABB& bed = _bedBox;
    // Bodies laid on the bed end a hair below it after float transforms; that is not an overrun.
    if (std::fabs(b._min.z - bed._min.z) >= 0.1f && bed._min.z > b._min.z) mark(kBottom);
    // The other sides compare strictly, so a box exactly touching a wall is not an overrun.
    if (b._max.z > bed._max.z) mark(kTop);
    if (b._max.y > bed._max.y) mark(kBack);
    if (b._min.y < bed._min.y) mark(kFront);
    if (b._max.x > bed._max.x) mark(kRight);
    if (b._min.x < bed._min.x) mark(kLeft);
    if (_overrunNode) {
        _overrunNode->setVertices(_boxVertices, 24);
        _overrunNode->setIndices(kBoxIndices, 36);
        _overrunNode->setDirty(true);
    }
}

bool PrintBackGround::isSideMarked(Side side) const {
    // A side counts as marked when its first vertex has non-zero alpha; an out-of-range side gives
    // false.
    return side >= 0 && side < kSideCount && _boxVertices[side * 4].color.a != 0;
}

}  // namespace qv
