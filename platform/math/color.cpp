/*
 * Converts between byte and float colours and defines the named constants. Float to byte always
 * goes through toByte, which clamps to [0, 1] and rounds to nearest. Byte to byte conversions copy
 * the channels, and Color3B drops alpha.
 */
#include "platform/math/color.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
std::uint8_t toByte(float v) {
    // Written as !(v > 0) so that NaN, which fails every comparison, lands on 0 instead of
    // reaching lround.
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    // Example: 0.65 gives 165.75, which rounds to 166, the byte GRAY uses; 2.0 has already
    // returned 255 above.
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}
}  // namespace

Color3B::Color3B(const Color4B& c) : r(c.r), g(c.g), b(c.b) {}
Color3B::Color3B(const Color4F& c) : r(toByte(c.r)), g(toByte(c.g)), b(toByte(c.b)) {}
Color4B::Color4B(const Color4F& c) : r(toByte(c.r)), g(toByte(c.g)), b(toByte(c.b)), a(toByte(c.a)) {}

const Color3B Color3B::WHITE{255, 255, 255};
const Color3B Color3B::BLACK{0, 0, 0};
const Color3B Color3B::RED{255, 0, 0};
const Color3B Color3B::GREEN{0, 255, 0};
const Color3B Color3B::BLUE{0, 0, 255};
const Color3B Color3B::YELLOW{255, 255, 0};
const Color3B Color3B::GRAY{166, 166, 166};
const Color3B Color3B::ORANGE{255, 127, 0};

const Color4B Color4B::WHITE{255, 255, 255, 255};
const Color4B Color4B::BLACK{0, 0, 0, 255};
const Color4B Color4B::RED{255, 0, 0, 255};
const Color4B Color4B::GREEN{0, 255, 0, 255};
const Color4B Color4B::BLUE{0, 0, 255, 255};
const Color4B Color4B::YELLOW{255, 255, 0, 255};
const Color4B Color4B::GRAY{166, 166, 166, 255};
const Color4B Color4B::ORANGE{255, 127, 0, 255};

const Color4F Color4F::WHITE{1, 1, 1, 1};
const Color4F Color4F::BLACK{0, 0, 0, 1};
const Color4F Color4F::RED{1, 0, 0, 1};
const Color4F Color4F::GREEN{0, 1, 0, 1};
const Color4F Color4F::BLUE{0, 0, 1, 1};
const Color4F Color4F::YELLOW{1, 1, 0, 1};
const Color4F Color4F::GRAY{0.65f, 0.65f, 0.65f, 1};
const Color4F Color4F::ORANGE{1, 0.5f, 0, 1};

}  // namespace qv
