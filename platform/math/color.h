/*
 * Declares three colour types: Color3B and Color4B hold 0-255 bytes, and Color4F holds floats.
 * Every conversion between them is an explicit constructor. Byte to float is inline and divides by
 * 255, while float to byte is out of line and clamps and rounds.
 */
#pragma once

#include <cstdint>

namespace qv {

struct Color4B;
struct Color4F;

struct Color3B {
    std::uint8_t r = 0, g = 0, b = 0;
    constexpr Color3B() = default;
    constexpr Color3B(std::uint8_t rr, std::uint8_t gg, std::uint8_t bb) : r(rr), g(gg), b(bb) {}
    explicit Color3B(const Color4B& c);
    explicit Color3B(const Color4F& c);
    constexpr bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
    constexpr bool operator!=(const Color3B& o) const { return !(*this == o); }
    // These constants are defined in the .cpp as const, not constexpr, so constant expressions
    // can't use them.
    static const Color3B WHITE, BLACK, RED, GREEN, BLUE, YELLOW, GRAY, ORANGE;
};

struct Color4B {
    // A default Color4B is (0, 0, 0, 0), fully transparent, whereas building one from a Color3B
    // gives alpha 255 unless told otherwise.
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr Color4B() = default;
    constexpr Color4B(std::uint8_t rr, std::uint8_t gg, std::uint8_t bb, std::uint8_t aa) : r(rr), g(gg), b(bb), a(aa) {}
    explicit Color4B(const Color3B& c, std::uint8_t aa = 255) : r(c.r), g(c.g), b(c.b), a(aa) {}
    explicit Color4B(const Color4F& c);
    constexpr bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    constexpr bool operator!=(const Color4B& o) const { return !(*this == o); }
    static const Color4B WHITE, BLACK, RED, GREEN, BLUE, YELLOW, GRAY, ORANGE;
};

// Float colour, each channel nominally in [0, 1]. The default is (0, 0, 0, 0).
struct Color4F {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    constexpr Color4F() = default;
    constexpr Color4F(float rr, float gg, float bb, float aa) : r(rr), g(gg), b(bb), a(aa) {}
    // Example: 128 becomes 128/255, about 0.502; converting back through toByte gives 128 again,
    // since lround absorbs the float error.
    explicit Color4F(const Color3B& c, float aa = 1.0f) : r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(aa) {}
    explicit Color4F(const Color4B& c) : r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(c.a / 255.0f) {}
    constexpr bool operator==(const Color4F& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    constexpr bool operator!=(const Color4F& o) const { return !(*this == o); }
    static const Color4F WHITE, BLACK, RED, GREEN, BLUE, YELLOW, GRAY, ORANGE;
};

}  // namespace qv
