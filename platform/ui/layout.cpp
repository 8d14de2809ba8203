/*
 * Layout is a panel that can fill itself with a solid colour or a banded gradient and stretch an
 * optional background image over itself. It can place its visible children in a vertical or
 * horizontal run and clip them to its box. Clipping uses one file-level stack of scissor boxes
 * shared by all layouts. beginChildren queues a command that pushes the layout's box cut to the
 * enclosing one, and endChildren queues one that pops. Each then applies the new top box, or turns
 * the scissor test off when the stack is empty. Pushes and pops happen when the renderer runs the
 * commands, so the two must be queued as a pair around the children.
 */
#include "platform/ui/layout.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "platform/renderer/gl.h"
#include "platform/renderer/gl_state.h"
#include "platform/ui/sprite.h"
#include "platform/ui/ui_draw.h"

namespace qv::ui {

namespace {

// Nested clipping: each box is cut down to the one around it.
std::vector<std::array<int, 4>>& scissorStack() {
    // A function-local static shared by every layout; each entry is a glScissor box of x, y, width
    // and height.
    static std::vector<std::array<int, 4>> stack;
    return stack;
}

void applyScissorTop() {
    auto& stack = scissorStack();
    if (stack.empty()) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    const auto& b = stack.back();
    glEnable(GL_SCISSOR_TEST);
    glScissor(b[0], b[1], b[2], b[3]);
}

}  // namespace

Layout* Layout::create() {
    auto* layout = new (std::nothrow) Layout();
    if (layout && layout->init()) {
        layout->autorelease();
        return layout;
    }
    delete layout;
    return nullptr;
}

bool Layout::init() {
    if (!Widget::init()) return false;
    // A layout is anchored at its bottom-left corner and keeps its given size instead of following
    // a texture.
    setAnchorPoint(Vec2::ZERO);
    _ignoreSize = false;
    return true;
}

void Layout::setLayoutType(Type type) {
    _layoutType = type;
    // Changing the type re-places the children at once.
    doLayout();
}

void Layout::setBackGroundColor(const Color3B& color) {
    _bgColor = color;
    // With both ends equal, the gradient path in draw falls back to one solid rect.
    _bgEndColor = color;
}

void Layout::setBackGroundColor(const Color3B& start, const Color3B& end) {
    _bgColor = start;
    _bgEndColor = end;
}

// The resource type is not used. An empty name removes the image.
void Layout::setBackGroundImage(const std::string& file, TextureResType) {
    if (file.empty()) {
        removeBackGroundImage();
        return;
    }
    // The sprite is made on first use with the scale9 settings stored earlier, so settings given
    // before the image still apply.
    if (!_bgImage) {
        _bgImage = Scale9Sprite::create();
        _bgImage->setScale9Enabled(_bgScale9);
        _bgImage->setCapInsets(_bgCapInsets);
        _bgImage->setAnchorPoint(Vec2::ZERO);
        addRenderer(_bgImage);
    }
    _bgImageFile = file;
    _bgImage->setTexture(file);
    onSizeChanged();
}

void Layout::removeBackGroundImage() {
    if (_bgImage) removeRenderer(_bgImage);
    _bgImage = nullptr;
    _bgImageFile.clear();
}

void Layout::setBackGroundImageScale9Enabled(bool enabled) {
    _bgScale9 = enabled;
    if (_bgImage) _bgImage->setScale9Enabled(enabled);
}

void Layout::setBackGroundImageCapInsets(const Rect& insets) {
    _bgCapInsets = insets;
    if (_bgImage) _bgImage->setCapInsets(insets);
}

Size Layout::getBackGroundImageTextureSize() const { return _bgImage ? _bgImage->getTextureSize() : Size::ZERO; }

void Layout::onSizeChanged() {
    // The background image covers the layout; a layout without a size takes the image's.
    if (_bgImage) {
        // Only the sprite's size changes here; the layout's own content size is not touched.
        if (_contentSize.width > 0.0f && _contentSize.height > 0.0f)
            _bgImage->setContentSize(_contentSize);
        else
            _bgImage->resetSizeToTexture();
    }
    doLayout();
}

void Layout::doLayout() {
    // ABSOLUTE leaves every child where it was put.
    if (_layoutType == Type::ABSOLUTE) return;
    if (_layoutType == Type::VERTICAL) {
        float top = _contentSize.height;
        for (Node* child : _children) {
            if (!child->isVisible()) continue;
            const Size s = child->getContentSize();
            const Vec2 a = child->getAnchorPoint();
            const float h = s.height * child->getScaleY(), w = s.width * child->getScaleX();
            // For height 300 and margin 10, a 100x40 child with anchor (0.5,0.5) goes to (50,280),
            // so its top edge sits at 300; the next top is 250. Invisible children are skipped and
            // take no space.
            child->setPosition(Vec2(a.x * w, top - h + a.y * h));
            top -= h + _itemMargin;
        }
    } else {
        // Every type other than ABSOLUTE and VERTICAL is laid out as a horizontal run.
        float left = 0.0f;
        for (Node* child : _children) {
            if (!child->isVisible()) continue;
            const Size s = child->getContentSize();
            const Vec2 a = child->getAnchorPoint();
            const float h = s.height * child->getScaleY(), w = s.width * child->getScaleX();
            // Each child is aligned to the layout's top edge. A child 80 wide with anchor x 0
            // starts at left 0, and the next starts at 80 plus the margin.
            child->setPosition(Vec2(left + a.x * w, _contentSize.height - h + a.y * h));
            left += w + _itemMargin;
        }
    }
}

void Layout::draw(Renderer& renderer, const Mat4& transform, std::uint32_t) {
    // With no colour type set, no background colour command is queued.
    if (_colorType == BackGroundColorType::NONE) return;
    _colorCommand.init(_globalZOrder, transform, this);
    _colorCommand.func = [this, transform] {
        // Both opacities multiply; a bgOpacity of 128 under a displayed opacity of 255 gives about
        // 0.5.
        const float opacity = _bgOpacity / 255.0f * (_displayedOpacity / 255.0f);
        const Rect box(0.0f, 0.0f, _contentSize.width, _contentSize.height);
        if (_colorType == BackGroundColorType::GRADIENT && _bgColor != _bgEndColor) {
            // Bands are enough for the small panels that use a gradient.
            const int bands = 16;
            for (int i = 0; i < bands; ++i) {
                // Band 0 is the top strip and is coloured at t = 1/32, near the start colour. Band
                // 15 is the bottom strip at t = 31/32, near the end colour.
                const float t = (i + 0.5f) / bands;
                const Color4F c((_bgColor.r + (_bgEndColor.r - _bgColor.r) * t) / 255.0f,
                                (_bgColor.g + (_bgEndColor.g - _bgColor.g) * t) / 255.0f,
                                (_bgColor.b + (_bgEndColor.b - _bgColor.b) * t) / 255.0f, opacity);
                const float h = box.size.height / bands;
                uidraw::drawColorRect(transform, Rect(0.0f, box.size.height - (i + 1) * h, box.size.width, h), c);
            }
        } else {
            uidraw::drawColorRect(transform, box, Color4F(_bgColor, opacity));
        }
    };
    renderer.addCommand(&_colorCommand);
}

void Layout::beginChildren(Renderer& renderer, const Mat4& transform) {
    if (!_clipping) return;
    _clipBegin.init(_globalZOrder, transform, this);
    _clipBegin.func = [this, transform] {
        // Without GL the command returns before touching the stack.
        if (!gl::isAvailable()) return;
        int box[4] = {0, 0, 0, 0};
        if (!uidraw::scissorBoxOf(transform, Rect(0.0f, 0.0f, _contentSize.width, _contentSize.height), box)) return;
        auto& stack = scissorStack();
        if (!stack.empty()) {
            const auto& outer = stack.back();
            // Box (10,10,100,100) inside outer (50,0,40,200) becomes (50,10,40,100). Boxes that do
            // not overlap give a zero width or height, so the children draw nothing.
            const int x0 = std::max(box[0], outer[0]), y0 = std::max(box[1], outer[1]);
            const int x1 = std::min(box[0] + box[2], outer[0] + outer[2]);
            const int y1 = std::min(box[1] + box[3], outer[1] + outer[3]);
            box[0] = x0;
            box[1] = y0;
            box[2] = std::max(0, x1 - x0);
            box[3] = std::max(0, y1 - y0);
        }
        stack.push_back({box[0], box[1], box[2], box[3]});
        applyScissorTop();
    };
    renderer.addCommand(&_clipBegin);
}

void Layout::endChildren(Renderer& renderer, const Mat4& transform) {
    if (!_clipping) return;
    _clipEnd.init(_globalZOrder, transform, this);
    _clipEnd.func = [] {
        if (!gl::isAvailable()) return;
        auto& stack = scissorStack();
        // The empty check keeps pop_back from running on an empty vector.
        if (!stack.empty()) stack.pop_back();
        applyScissorTop();
    };
    renderer.addCommand(&_clipEnd);
}

void Layout::copySpecialProperties(Widget* model) {
    auto* layout = dynamic_cast<Layout*>(model);
    if (!layout) return;
    _layoutType = layout->_layoutType;
    _colorType = layout->_colorType;
    _bgColor = layout->_bgColor;
    _bgEndColor = layout->_bgEndColor;
    _bgOpacity = layout->_bgOpacity;
    _bgScale9 = layout->_bgScale9;
    _bgCapInsets = layout->_bgCapInsets;
    // The image goes through setBackGroundImage so this layout gets its own sprite. It uses the
    // scale9 settings copied just above, which is why they must come first.
    if (!layout->_bgImageFile.empty()) setBackGroundImage(layout->_bgImageFile);
    _clipping = layout->_clipping;
    _itemMargin = layout->_itemMargin;
}

}  // namespace qv::ui
