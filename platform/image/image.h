#pragma once
// Decoded raster images: PNG and JPEG in, PNG and 24-bit BMP out.
//
// Pixels are kept as 8-bit RGBA or RGB rows, top row first. Decoders check the image's
// size against a fixed limit before they allocate, so a damaged or hostile file fails
// with an error text instead of exhausting memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class Image {
public:
    enum class Format { RGBA8888, RGB888 };

    // Largest side accepted from a file or from raw data.
    static constexpr int kMaxSide = 16384;

    Image() = default;

    // Reads a PNG or JPEG file (chosen by its first bytes, not its name). On failure the
    // image stays empty and getLastError() tells why.
    bool initWithImageFile(const std::string& path);
    // Decodes PNG or JPEG bytes held in memory.
    bool initWithImageData(const std::uint8_t* data, std::size_t size);
    // Copies width x height pixels of the format, rows top first.
    bool initWithRawData(const std::uint8_t* data, std::size_t size, int width, int height, Format format);

    // Writes ".png" (keeping alpha when asked and present) or ".bmp" (24-bit, no alpha)
    // by the file's extension, case-insensitive; other extensions are refused. The file is
    // written under a temporary name and renamed over the target.
    bool saveToFile(const std::string& path, bool keepAlpha = true) const;

    bool isEmpty() const { return _width == 0 || _height == 0; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    Format getFormat() const { return _format; }
    int getBytesPerPixel() const { return _format == Format::RGBA8888 ? 4 : 3; }
    bool hasAlpha() const { return _format == Format::RGBA8888; }
    const std::vector<std::uint8_t>& getData() const { return _data; }
    std::vector<std::uint8_t>& getData() { return _data; }
    const std::string& getLastError() const { return _error; }

    // Pixel (x, y), top-left origin, as RGBA (alpha 255 for RGB images).
    void getPixel(int x, int y, std::uint8_t rgba[4]) const;
    // Mirrors the rows (GL reads pixels bottom row first).
    void flipVertically();

private:
    bool fail(const std::string& message);
    bool decodePng(const std::uint8_t* data, std::size_t size);
    bool decodeJpeg(const std::uint8_t* data, std::size_t size);
    bool writePng(const std::string& path, bool keepAlpha) const;
    bool writeBmp(const std::string& path) const;

    int _width = 0;
    int _height = 0;
    Format _format = Format::RGBA8888;
    std::vector<std::uint8_t> _data;
    mutable std::string _error;
};

}  // namespace qv
