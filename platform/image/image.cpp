/*
 * Decodes PNG and JPEG bytes into tightly packed RGBA8888 or RGB888 pixels and writes images out
 * as PNG or 24-bit BMP. On load the format is chosen from the leading bytes; on save it is chosen
 * from the file extension. Every init path either sets width, height, format and data together and
 * clears the error, or goes through fail, which empties the image and records a message. Saves
 * hand the encoded bytes to writeFileAtomically without syncing.
 */
#include "platform/image/image.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/file_utils.h"

namespace qv {

namespace {

// std::filesystem takes the last component's text from its last '.', so "out.PNG" gives ".png" and
// a name without a dot gives "".
std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// The sides are taken as long long so the decoders' unsigned sizes compare without wrapping. Zero,
// or anything above kMaxSide on either side, fails.
bool sizeAcceptable(long long w, long long h) {
    return w > 0 && h > 0 && w <= Image::kMaxSide && h <= Image::kMaxSide;
}

// libjpeg reports fatal errors through error_exit, which must not return; it jumps back
// to the decoder, where no C++ object with a destructor lives between setjmp and the jump.
struct JpegError {
    // This is the first member, so the jpeg_error_mgr pointer that libjpeg keeps can be cast back
    // to the whole JpegError in jpegErrorExit.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    // Filled by format_message on a fatal error, or by the size and component checks; it stays
    // empty when nothing failed.
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // Does not return: control goes back to the setjmp in decodeJpegInto, which destroys the
    // decompressor.
    std::longjmp(err->jump, 1);
}

// Discards libjpeg's warning and trace messages instead of printing them.
void jpegSilence(j_common_ptr, int) {}

// Returns 0 on success; on failure the message is in err.message. out must be empty and
// is filled only after the header was accepted.
int decodeJpegInto(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* out, int* width,
                   int* height, JpegError* err) {
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = jpegErrorExit;
    err->mgr.emit_message = jpegSilence;
    err->message[0] = '\0';
    // setjmp returns 0 when first called and 1 after jpegErrorExit jumps here from any later
    // libjpeg call.
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Requests RGB output, so libjpeg converts grayscale or YCbCr input to three components per
    // pixel.
    cinfo.out_color_space = JCS_RGB;
    // Checked after the header is read and before any pixel buffer is allocated.
    if (!sizeAcceptable(cinfo.image_width, cinfo.image_height)) {
        std::snprintf(err->message, sizeof err->message, "image size %ux%u not supported", cinfo.image_width,
                      cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_start_decompress(&cinfo);
    // This guards the three-byte stride used below.
    if (cinfo.output_components != 3) {
        std::snprintf(err->message, sizeof err->message, "unexpected colour components");
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 3;
    // The vector is resized before the first scanline; a longjmp from here on leaves it
    // allocated but owned by the caller, so nothing leaks.
    out->resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Each scanline is decoded straight into its row of the packed buffer; row y starts at y ×
        // width × 3.
        JSAMPROW row = out->data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    *width = static_cast<int>(cinfo.output_width);
    *height = static_cast<int>(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

// Little-endian, as the BMP header needs: 0x1234 is written as the bytes 34 12.
void putLe16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xff));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putLe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
}

}  // namespace

// Every failing path ends here, leaving width, height and data empty; _format keeps its previous
// value.
bool Image::fail(const std::string& message) {
    _width = _height = 0;
    _data.clear();
    _error = message;
    return false;
}

bool Image::initWithImageFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + path);
    // Reads the whole stream into memory, so an empty file then fails the signature check below.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return initWithImageData(bytes.data(), bytes.size());
}

bool Image::initWithImageData(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t pngMagic[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // The format comes from the leading bytes, never the file name: the 8-byte PNG signature, or
    // the JPEG start-of-image marker followed by the start of another marker.
    if (data && size >= 8 && std::memcmp(data, pngMagic, 8) == 0) return decodePng(data, size);
    if (data && size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return decodeJpeg(data, size);
    return fail("not a PNG or JPEG image");
}

bool Image::decodePng(const std::uint8_t* data, std::size_t size) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    // This call of the simplified libpng API reads only the header.
    if (!png_image_begin_read_from_memory(&img, data, size)) return fail(std::string("PNG: ") + img.message);
    if (!sizeAcceptable(img.width, img.height)) {
        png_image_free(&img);
        return fail("PNG: image size not supported");
    }
    // Setting format before finish_read makes libpng convert any PNG colour type to 8-bit RGBA.
    img.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means tightly packed rows of width × 4 bytes, which matches the size from
    // PNG_IMAGE_SIZE.
    if (!png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr)) {
        std::string message = img.message;
        png_image_free(&img);
        return fail("PNG: " + message);
    }
    _width = static_cast<int>(img.width);
    _height = static_cast<int>(img.height);
    _format = Format::RGBA8888;
    _data = std::move(pixels);
    _error.clear();
    return true;
}

bool Image::decodeJpeg(const std::uint8_t* data, std::size_t size) {
    JpegError err;
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    // The pixels, w and h reach the image only on success, so a failed decode leaves nothing
    // beyond what fail sets.
    if (decodeJpegInto(data, size, &pixels, &w, &h, &err) != 0) return fail(std::string("JPEG: ") + err.message);
    _width = w;
    _height = h;
    _format = Format::RGB888;
    _data = std::move(pixels);
    _error.clear();
    return true;
}

bool Image::initWithRawData(const std::uint8_t* data, std::size_t size, int width, int height, Format format) {
    if (!sizeAcceptable(width, height)) return fail("raw image size not supported");
    // For example, a 2×3 RGB888 image needs 18 bytes. Extra input bytes are ignored, because only
    // need bytes are copied.
    const std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                             static_cast<std::size_t>(format == Format::RGBA8888 ? 4 : 3);
    if (!data || size < need) return fail("raw image data too short");
    _width = width;
    _height = height;
    _format = format;
    _data.assign(data, data + need);
    _error.clear();
    return true;
}

void Image::getPixel(int x, int y, std::uint8_t rgba[4]) const {
    if (x < 0 || y < 0 || x >= _width || y >= _height) {
        // A pixel outside the image reads as transparent black.
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
        return;
    }
    const int bpp = getBytesPerPixel();
    // Rows are packed without padding, so pixel (x, y) starts at byte (y × width + x) × bytes per
    // pixel.
    const std::uint8_t* p = _data.data() + (static_cast<std::size_t>(y) * _width + x) * bpp;
    rgba[0] = p[0];
    rgba[1] = p[1];
    rgba[2] = p[2];
    rgba[3] = bpp == 4 ? p[3] : 255;
}

void Image::flipVertically() {
    const std::size_t stride = static_cast<std::size_t>(_width) * getBytesPerPixel();
    // Swaps pairs of rows from the outside in; with an odd height the middle row stays where it
    // is.
    for (int top = 0, bottom = _height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(_data.begin() + static_cast<std::ptrdiff_t>(stride * top),
                         _data.begin() + static_cast<std::ptrdiff_t>(stride * (top + 1)),
                         _data.begin() + static_cast<std::ptrdiff_t>(stride * bottom));
    }
}

bool Image::saveToFile(const std::string& path, bool keepAlpha) const {
    if (isEmpty()) {
        _error = "empty image";
        return false;
    }
    const std::string ext = lowerExtension(path);
    if (ext == ".png") return writePng(path, keepAlpha);
    if (ext == ".bmp") return writeBmp(path);
    _error = "unsupported image file type " + ext;
    return false;
}

bool Image::writePng(const std::string& path, bool keepAlpha) const {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(_width);
    img.height = static_cast<png_uint_32>(_height);
    const bool alpha = keepAlpha && hasAlpha();
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* source = _data.data();
    // Dropping alpha copies the first three bytes of each 4-byte pixel into a separate RGB buffer.
    if (hasAlpha() && !alpha) {
        rgb.reserve(static_cast<std::size_t>(_width) * _height * 3);
        for (std::size_t i = 0; i + 3 < _data.size(); i += 4) rgb.insert(rgb.end(), &_data[i], &_data[i] + 3);
        source = rgb.data();
    }
    img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t bytes = 0;
    // The first call, with a null buffer, only reports the size needed in bytes. The second call
    // encodes into a buffer of that size.
    if (!png_image_write_to_memory(&img, nullptr, &bytes, 0, source, 0, nullptr)) {
        _error = std::string("PNG: ") + img.message;
        return false;
    }
    std::vector<std::uint8_t> encoded(bytes);
    if (!png_image_write_to_memory(&img, encoded.data(), &bytes, 0, source, 0, nullptr)) {
        _error = std::string("PNG: ") + img.message;
        return false;
    }
    // Not durable: neither the file nor its folder is synced, unlike the FileUtils text and data
    // saves.
    if (!writeFileAtomically(path, encoded.data(), bytes, false)) {
        _error = "cannot write " + path;
        return false;
    }
    return true;
}

bool Image::writeBmp(const std::string& path) const {
    // BITMAPFILEHEADER + BITMAPINFOHEADER, 24 bits, rows bottom first, each padded to 4 bytes.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(_width) * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(_height);
    // A 14-byte file header plus a 40-byte info header.
    const std::uint32_t offset = 14 + 40;
    std::vector<std::uint8_t> b;
    b.reserve(offset + pixelBytes);
    b.push_back('B');
    b.push_back('M');
    putLe32(b, offset + pixelBytes);
    putLe16(b, 0);
    putLe16(b, 0);
    putLe32(b, offset);
    putLe32(b, 40);
    putLe32(b, static_cast<std::uint32_t>(_width));
    // A positive height means bottom-up row order, which the loop below follows.
    putLe32(b, static_cast<std::uint32_t>(_height));
    putLe16(b, 1);
    putLe16(b, 24);
    putLe32(b, 0);  // BI_RGB
    putLe32(b, pixelBytes);
    putLe32(b, 2835);  // 72 dpi
    putLe32(b, 2835);
    putLe32(b, 0);
    putLe32(b, 0);
    const int bpp = getBytesPerPixel();
    // Starts from the last row in memory, the image's bottom, because BMP stores the bottom row
    // first. Each pixel is written as B, G, R, and any alpha is dropped.
    for (int y = _height - 1; y >= 0; --y) {
        const std::uint8_t* row = _data.data() + static_cast<std::size_t>(y) * _width * bpp;
        for (int x = 0; x < _width; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * bpp;
            b.push_back(p[2]);
            b.push_back(p[1]);
            b.push_back(p[0]);
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(_width) * 3; pad < rowBytes; ++pad) b.push_back(0);
    }
    if (!writeFileAtomically(path, b.data(), b.size(), false)) {
        _error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace qv
