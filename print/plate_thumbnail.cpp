/*
 * Draws the chosen models seen straight from above into a square RGB picture, encodes it as a
 * 24-bit BMP and writes it to a file. renderPlateThumbnail first merges the bounds of every valid
 * index to fit the plate into the picture. It then rasterises each upward-facing triangle against
 * a per-pixel depth buffer, so the highest surface at a pixel wins. Each triangle is coloured from
 * its model's layer bands by relative height and shaded by its tilt. encodeBmp24 turns that
 * top-row-first buffer into bottom-up BGR rows with 4-byte padding, and writePlateThumbnail chains
 * the two.
 */
#include "print/plate_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv {

namespace {

// Little-endian, low byte first, as every multi-byte BMP header field is stored.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// fraction is 0 at the mesh's bottom and 1 at its top; bands are scanned in order and the first
// whose top reaches it wins. The 1e-4 tolerance keeps a face lying exactly on a band's top in that
// band, and a fraction above every top falls back to the last band's colour.
Color4F bandColourAt(const ModelItem& item, float fraction) {
    for (int i = 0; i < kLayerBandCount; ++i) {
        if (fraction <= item.layerBands.tops[i] + 1e-4f) return item.layerBands.colors[i];
    }
    return item.layerBands.colors[kLayerBandCount - 1];
}

}  // namespace

std::vector<std::uint8_t> renderPlateThumbnail(std::vector<ModelItem>& models, const std::vector<std::int32_t>& indices) {
    constexpr int n = kThumbnailSize;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(n) * n * 3, 255);
    AABB plate;
    for (std::int32_t i : indices) {
        // Out-of-range indices are skipped here and again in the drawing loop, so both passes see
        // the same set of models.
        if (i < 0 || static_cast<std::size_t>(i) >= models.size()) continue;
        plate.merge(models[static_cast<std::size_t>(i)].mainMesh.getMeshBounds());
    }
    // With no valid model, or only empty bounds, the picture stays all white.
    if (plate.isEmpty()) return rgb;
    const float cx = 0.5f * (plate._min.x + plate._max.x), cy = 0.5f * (plate._min.y + plate._max.y);
    const float extent = std::max(plate._max.x - plate._min.x, plate._max.y - plate._min.y);
    // The larger of the plate's x and y extents fills 90% of the picture. A 100 mm plate in 256
    // pixels gives s = 2.304 px/mm, leaving about 12.8 px of margin on each side. A zero extent
    // uses 1.
    const float s = extent > 0.0f ? 0.9f * static_cast<float>(n) / extent : 1.0f;
    // Starting at the lowest float lets the first face that covers a pixel always take it.
    std::vector<float> depth(static_cast<std::size_t>(n) * n, -std::numeric_limits<float>::max());

    for (std::int32_t index : indices) {
        if (index < 0 || static_cast<std::size_t>(index) >= models.size()) continue;
        ModelItem& item = models[static_cast<std::size_t>(index)];
        const AABB box = item.mainMesh.getMeshBounds();
        // The floor keeps a flat mesh from dividing by zero; every face of such a mesh then gets
        // fraction 0.
        const float height = std::max(box._max.z - box._min.z, 1e-6f);
        for (const MeshFace& f : item.mainMesh.faces) {
            // Faces with a negative vertex index are skipped; an index past the vertex list makes
            // at() throw.
            if (f.vertices[0] < 0 || f.vertices[1] < 0 || f.vertices[2] < 0) continue;
            Vec3 p[3];
            for (int k = 0; k < 3; ++k) p[k] = item.mainMesh.vertices.at(static_cast<std::size_t>(f.vertices[k])).position;
            const Vec3 normal = Vec3::cross(p[1] - p[0], p[2] - p[0]);
            const float len = normal.length();
            if (len <= 0.0f || normal.z <= 0.0f) continue;  // seen from above only
            // The shade runs from 0.45 for a near-vertical face to 1.0 for a flat top. A normal
            // tilted 60° from up has normal.z/len = 0.5, giving 0.725.
            const float shade = 0.45f + 0.55f * normal.z / len;
            const float centreZ = (p[0].z + p[1].z + p[2].z) / 3.0f;
            const Color4F c = bandColourAt(item, (centreZ - box._min.z) / height);
            const std::uint8_t colour[3] = {
                static_cast<std::uint8_t>(std::clamp(c.r * shade, 0.0f, 1.0f) * 255.0f),
                static_cast<std::uint8_t>(std::clamp(c.g * shade, 0.0f, 1.0f) * 255.0f),
                static_cast<std::uint8_t>(std::clamp(c.b * shade, 0.0f, 1.0f) * 255.0f)};
            // Picture coordinates: x to the right, row 0 at the top (the bed's back).
            float x[3], y[3];
            for (int k = 0; k < 3; ++k) {
                // The plate's centre lands on the picture's centre (128, 128 for 256). y is
                // subtracted because picture rows grow downwards.
                x[k] = 0.5f * n + (p[k].x - cx) * s;
                y[k] = 0.5f * n - (p[k].y - cy) * s;
            }
            // The triangle's bounding box, clamped to the picture, so pixels outside it are never
            // visited.
            const int x0 = std::max(0, static_cast<int>(std::floor(std::min({x[0], x[1], x[2]}))));
            const int x1 = std::min(n - 1, static_cast<int>(std::ceil(std::max({x[0], x[1], x[2]}))));
            const int y0 = std::max(0, static_cast<int>(std::floor(std::min({y[0], y[1], y[2]}))));
            const int y1 = std::min(n - 1, static_cast<int>(std::ceil(std::max({y[0], y[1], y[2]}))));
            // Twice the signed screen area. Its sign follows the winding after the y flip, but
            // dividing the weights by it makes them positive inside for either winding.
            const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            if (std::fabs(area) < 1e-9f) continue;
            for (int py = y0; py <= y1; ++py) {
                for (int px = x0; px <= x1; ++px) {
                    const float qx = static_cast<float>(px) + 0.5f, qy = static_cast<float>(py) + 0.5f;
                    // Barycentric weights at the pixel centre (+0.5). A pixel is filled only when
                    // its centre lies inside the triangle or on an edge.
                    const float w0 = ((x[1] - qx) * (y[2] - qy) - (x[2] - qx) * (y[1] - qy)) / area;
                    const float w1 = ((x[2] - qx) * (y[0] - qy) - (x[0] - qx) * (y[2] - qy)) / area;
                    const float w2 = 1.0f - w0 - w1;
                    if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
                    const float z = w0 * p[0].z + w1 * p[1].z + w2 * p[2].z;
                    const std::size_t at = static_cast<std::size_t>(py) * n + static_cast<std::size_t>(px);
                    // Keeps the highest z at each pixel; at equal z the later face overwrites the
                    // earlier one.
                    if (z < depth[at]) continue;
                    depth[at] = z;
                    std::copy(colour, colour + 3, rgb.begin() + static_cast<std::ptrdiff_t>(at * 3));
                }
            }
        }
    }
    return rgb;
}

std::vector<std::uint8_t> encodeBmp24(const std::vector<std::uint8_t>& rgb, int width, int height) {
    // Each BMP row is padded to a multiple of 4 bytes: width 256 gives 768 (already aligned),
    // while width 3 gives 9, rounded up to 12.
    const std::uint32_t rowBytes = static_cast<std::uint32_t>((width * 3 + 3) & ~3);
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> out;
    out.reserve(54 + imageBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + imageBytes);
    put32(out, 0);
    // Pixel data starts at 54, the 14-byte file header plus the 40-byte info header written next.
    put32(out, 54);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));  // positive: bottom row first
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);  // no compression
    put32(out, imageBytes);
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    // Zero palette colours used and important, as a 24-bit image has no palette.
    put32(out, 0);
    put32(out, 0);
    // rgb must hold width * height * 3 bytes, which is not checked. Source rows are read last to
    // first and each pixel is written as B, G, R.
    for (int row = height - 1; row >= 0; --row) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(row) * width + x) * 3;
            out.push_back(rgb[at + 2]);
            out.push_back(rgb[at + 1]);
            out.push_back(rgb[at]);
        }
        // Zero bytes fill each row out to rowBytes.
        for (std::uint32_t pad = static_cast<std::uint32_t>(width * 3); pad < rowBytes; ++pad) out.push_back(0);
    }
    return out;
}

bool writePlateThumbnail(const std::string& path, std::vector<ModelItem>& models,
                         const std::vector<std::int32_t>& indices) {
    const std::vector<std::uint8_t> bytes =
        encodeBmp24(renderPlateThumbnail(models, indices), kThumbnailSize, kThumbnailSize);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // Both the write and the close are checked, so a failure on closing also returns false. The
    // file is closed even when the write fell short.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

}  // namespace qv
