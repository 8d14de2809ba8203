#pragma once
// The ".gx" printer package: a 58-byte little-endian header (print time, filament per
// extruder, a few print settings), then the plate thumbnail's bytes, then the G-code text
// to the end of the file.
//
//   0  16 bytes  "xgcode 1.0\n" and 5 zero bytes
//  16  u32       offset of the first block (58; no first block is written)
//  20  u32       offset of the thumbnail
//  24  u32       offset of the G-code
//  28  u32       print time, seconds
//  32  u32       filament of extruder 0 (points with code 2), mm
//  36  u32       filament of extruder 1, mm
//  40  u16       15
//  42  u16       layer height, micrometres
//  44  u16       infill density: the integer part of the 0..1 fraction times 100
//  46  u16       shell count
//  48  u16       base speed
//  50  u16       platform temperature
//  52  u16       right extruder temperature
//  54  u16       left extruder temperature
//  56  u16       257
//
// The density field really holds 0 for every density below 1 (and 100 for a full
// infill): printers already in the field read it that way, so it stays.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

inline constexpr std::size_t kGxHeaderSize = 58;

struct GxHeader {
    std::uint32_t firstBlockOffset = kGxHeaderSize;
    std::uint32_t thumbnailOffset = kGxHeaderSize;
    std::uint32_t gcodeOffset = kGxHeaderSize;
    std::uint32_t printSeconds = 0;
    std::uint32_t filament0Millimetres = 0;
    std::uint32_t filament1Millimetres = 0;
    std::uint16_t fixed15 = 15;
    std::uint16_t layerHeightMicrons = 0;
    std::uint16_t infillDensity = 0;
    std::uint16_t shellCount = 0;
    std::uint16_t baseSpeed = 0;
    std::uint16_t platformTemperature = 0;
    std::uint16_t rightTemperature = 0;
    std::uint16_t leftTemperature = 0;
    std::uint16_t fixed257 = 257;
};

// The print settings the header announces. The caller passes the values the slicer was
// actually given (after its range clamping), so the printer shows what it prints.
struct GxPrintValues {
    float layerHeight = 0.0f;    // mm
    float infillDensity = 0.0f;  // 0..1
    int shellCount = 0;
    int baseSpeed = 0;
    int platTemp = 0;
    int rightTemp = 0;
    int leftTemp = 0;
};

struct SlicerSettings;

// The header's settings from the run's settings record, after the same clamping the
// slicer's configuration gets: a layer height of 1.0 in the job is announced as the
// height the slicer really printed.
GxPrintValues gxPrintValues(const SlicerSettings& settings);

// Fills every field but the thumbnail and G-code offsets, which writeGxFile sets. Times and
// lengths are truncated toward zero and limited to what their fields hold; the settings
// keep their low 16 bits.
void fillGxHeader(GxHeader& header, const GxPrintValues& values, const std::string& firstBlockPath,
                  const std::string& thumbnailPath, float minutes, double filament0Metres, double filament1Metres);
void fillGxHeader(GxHeader& header, const SlicerSettings& settings, const std::string& firstBlockPath,
                  const std::string& thumbnailPath, float minutes, double filament0Metres, double filament1Metres);

std::array<unsigned char, kGxHeaderSize> encodeGxHeader(const GxHeader& header);

// Decodes the first 58 bytes of a package of fileSize bytes. False (with a reason) when
// fewer bytes are given or the offsets do not satisfy
// 58 <= thumbnail <= G-code <= file size, so a reader never seeks outside the file.
bool decodeGxHeader(const unsigned char* bytes, std::size_t count, std::uint64_t fileSize, GxHeader& header,
                    std::string* reason);

// Writes header, first block, thumbnail and G-code (each block only when its file has
// bytes; a missing one closes up the offsets) under a temporary name in the package's
// folder and renames it into place. Every write and the close are checked: on failure the
// temporary file is removed, an older package stays as it was and false is returned.
// Sets the thumbnail and G-code offsets in header.
bool writeGxFile(const std::string& packagePath, GxHeader& header, const std::string& firstBlockPath,
                 const std::string& thumbnailPath, const std::string& gcodePath);

}  // namespace qv
