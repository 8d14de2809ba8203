#pragma once
// The plate thumbnail that goes into the printer package: the task's letters seen straight
// from above on white, the plate filling nine tenths of the picture, as a 256 x 256 24-bit
// bottom-up BMP with a 54-byte header (196,662 bytes).
//
// Drawn in software from the meshes, so it is the same with or without a GL context and
// does not depend on the window's size or what else is on screen.

#include <cstdint>
#include <string>
#include <vector>

#include "builders/model_item.h"

namespace qv {

inline constexpr int kThumbnailSize = 256;
inline constexpr std::size_t kThumbnailFileSize = 54 + kThumbnailSize * kThumbnailSize * 3;

// Rows top first, three bytes (r, g, b) a pixel.
std::vector<std::uint8_t> renderPlateThumbnail(std::vector<ModelItem>& models, const std::vector<std::int32_t>& indices);

// The bytes of the BMP file for rgb (top row first).
std::vector<std::uint8_t> encodeBmp24(const std::vector<std::uint8_t>& rgb, int width, int height);

// Renders and writes path; false when the file cannot be written completely.
bool writePlateThumbnail(const std::string& path, std::vector<ModelItem>& models,
                         const std::vector<std::int32_t>& indices);

}  // namespace qv
