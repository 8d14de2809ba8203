#pragma once
// The GL side of the widgets: coloured rectangles and texture quads in a node's space,
// drawn with the shared position-colour and position-texture-colour programs. Every
// function returns at once without a GL context (headless runs record the commands only).

#include "platform/math/color.h"
#include "platform/math/mat4.h"
#include "platform/math/rect.h"

namespace qv {

class Texture2D;

namespace uidraw {

// A filled rectangle in node space.
void drawColorRect(const Mat4& transform, const Rect& rect, const Color4F& color);
// The part uv of the texture (0..1, v from the top) stretched over rect in node space,
// tinted by colour (its alpha is the opacity).
void drawTexture(const Mat4& transform, Texture2D* texture, const Rect& rect, const Rect& uv, const Color4F& tint);
// The texture drawn over rect as nine slices: the corners keep their size (shrunk when
// rect is too small), the edges stretch along one axis, the middle along both. capInsets
// is the middle slice in texture pixels (origin top left); an empty one means thirds.
void drawNineSlice(const Mat4& transform, Texture2D* texture, const Rect& rect, const Rect& capInsets,
                   const Color4F& tint);

// The part of the texture over rect that lies in the sector clockwise from twelve
// o'clock through fraction (0..1) of the full turn, around the rectangle's centre.
void drawTextureSector(const Mat4& transform, Texture2D* texture, const Rect& rect, float fraction,
                       const Color4F& tint);

// The scissor box of a node-space rectangle (window pixels, origin bottom left) through
// the current view; false without a view.
bool scissorBoxOf(const Mat4& transform, const Rect& rect, int box[4]);

}  // namespace uidraw
}  // namespace qv
