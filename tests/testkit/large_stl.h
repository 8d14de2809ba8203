#pragma once
// A large STL model for tests of what happens while one is being read: a closed torus
// written as a binary STL file straight to disk, one piece at a time, so that a file of
// tens of megabytes never sits in memory.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qv::testkit {

// 2 * around * tube triangles (50 bytes each after an 84-byte head) about the z axis, ring
// radius R, tube radius r (millimetres). Returns the file's size in bytes, 0 when it could
// not be written.
inline std::uint64_t writeTorusStl(const std::string& path, int around, int tube, float R = 100.0f, float r = 30.0f) {
    std::ofstream out(path, std::ios::binary);
    if (!out) return 0;
    const std::uint32_t count = 2u * static_cast<std::uint32_t>(around) * static_cast<std::uint32_t>(tube);
    std::vector<char> piece(84, 0);
    for (int i = 0; i < 4; ++i) piece[80 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    const double twoPi = 6.283185307179586;
    auto at = [&](int i, int j) {
        const double theta = twoPi * (i % around) / around, phi = twoPi * (j % tube) / tube;
        const double ring = R + r * std::cos(phi);
        return std::array<float, 3>{static_cast<float>(ring * std::cos(theta)), static_cast<float>(ring * std::sin(theta)),
                                    static_cast<float>(r * std::sin(phi))};
    };
    auto triangle = [&piece](const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c) {
        const float values[12] = {0, 0, 0, a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
        for (const float f : values) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            for (int k = 0; k < 4; ++k) piece.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
        }
        piece.push_back(0);
        piece.push_back(0);
    };
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < tube; ++j) {
            const auto v00 = at(i, j), v10 = at(i + 1, j), v11 = at(i + 1, j + 1), v01 = at(i, j + 1);
            triangle(v00, v10, v11);
            triangle(v00, v11, v01);
        }
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.clear();
    }
    out.close();
    return out ? 84u + 50ull * count : 0;
}

}  // namespace qv::testkit
