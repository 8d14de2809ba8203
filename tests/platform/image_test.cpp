/*
 * Tests the image loader and saver, and the texture cache built on it. The tests check real bytes:
 * what the saver writes as BMP and PNG, JPEG files produced here with libjpeg, and inputs that are
 * hand-damaged or claim an oversized frame. Helpers make a folder per test, read files back, read
 * little-endian fields, and compute PNG chunk CRCs. Each test builds its input from `gradient` or
 * `encodeJpeg`. The texture cache test runs on a `SceneTest` fixture and shares the process-wide
 * cache.
 */
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/image/image.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, inside one that goes when the test program ends.
fs::path freshDir(const std::string& name) {
    // The static is built on the first call and destroyed when the program exits, so every folder
    // lives under one scratch directory.
    static const qv::testkit::TempDir scratch;
    fs::path dir = fs::path(scratch.path()) / name;
    // A second call with the same name first clears what an earlier call left there.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is cast before shifting because a promoted `int` shifted left by 24 overflows
    // for bytes of 128 and above.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

Image gradient(int w, int h) {
    // Each pixel is four bytes, RGBA. Channels are cast to a byte, so coordinates above 255 wrap
    // around.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            // Alpha varies with x, so a save that drops alpha changes the pixels read back.
            p[3] = static_cast<std::uint8_t>(255 - x);
        }
    Image img;
    EXPECT_TRUE(img.initWithRawData(px.data(), px.size(), w, h, Image::Format::RGBA8888));
    return img;
}

std::vector<std::uint8_t> encodeJpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows `out` itself. It is released with `free` only after `size` has
    // been copied out.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    // libjpeg requires `in_color_space` to be set before `jpeg_set_defaults`, because the defaults
    // depend on it.
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // High quality keeps a flat colour within the tolerance of 4 that the decode test allows.
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[x * 3] = r;
        row[x * 3 + 1] = g;
        row[x * 3 + 2] = b;
    }
    // The same single-colour row is written for every scanline until libjpeg has taken
    // `image_height` rows.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        // This is the reflected CRC-32 that PNG chunks carry over their type and data.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

TEST(ImageFiles, BmpIs24BitWithInfoHeaderAndBottomUpRows) {
    const fs::path dir = freshDir("bmp");
    const Image img = gradient(256, 256);
    ASSERT_TRUE(img.saveToFile((dir / "thumb.bmp").string()));
    const auto b = readAll(dir / "thumb.bmp");
    // 256 × 256 pixels × 3 bytes = 196608, plus the 54-byte file and info headers, gives 196662.
    ASSERT_EQ(b.size(), 196662u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 2), 196662u);
    EXPECT_EQ(le32(b, 10), 54u);
    EXPECT_EQ(le32(b, 14), 40u);  // BITMAPINFOHEADER
    EXPECT_EQ(le32(b, 18), 256u);
    EXPECT_EQ(le32(b, 22), 256u);
    EXPECT_EQ(b[28] | (b[29] << 8), 24);
    EXPECT_EQ(le32(b, 30), 0u);
    // First stored row is the image's bottom row (y = 255), pixels as B, G, R.
    EXPECT_EQ(b[54 + 0], 255 ^ 0);  // x=0,y=255: b = x^y
    EXPECT_EQ(b[54 + 1], 255);      // g = y
    EXPECT_EQ(b[54 + 2], 0);        // r = x
    // A row is 256 × 3 = 768 bytes with no padding, so the last stored row holds the top row, y =
    // 0. Its byte at 3·7 + 2 is the red channel, which equals x = 7.
    const std::size_t lastRow = 54 + 255 * 768;
    EXPECT_EQ(b[lastRow + 3 * 7 + 2], 7);  // top row, x = 7
    // After a successful save, no file with a `.part` suffix may be left beside the target.
    EXPECT_FALSE(fs::exists(dir / "thumb.bmp.part"));
}

TEST(ImageFiles, BmpRowsArePaddedToFourBytes) {
    const fs::path dir = freshDir("pad");
    const Image img = gradient(3, 2);
    ASSERT_TRUE(img.saveToFile((dir / "x.BMP").string()));
    // A 3-pixel row is 9 bytes, padded to 12; two rows add 24 bytes to the 54-byte header. The
    // upper-case extension is also accepted.
    EXPECT_EQ(readAll(dir / "x.BMP").size(), 54u + 2u * 12u);
}

TEST(ImageFiles, PngRoundTripKeepsEveryPixel) {
    const fs::path dir = freshDir("png");
    const Image img = gradient(40, 30);
    ASSERT_TRUE(img.saveToFile((dir / "g.png").string()));
    Image back;
    ASSERT_TRUE(back.initWithImageFile((dir / "g.png").string())) << back.getLastError();
    ASSERT_EQ(back.getWidth(), 40);
    ASSERT_EQ(back.getHeight(), 30);
    EXPECT_EQ(back.getData(), img.getData());

    // The test expects a save with `false` to read back with alpha 255, while colour is kept.
    ASSERT_TRUE(img.saveToFile((dir / "opaque.png").string(), false));
    ASSERT_TRUE(back.initWithImageFile((dir / "opaque.png").string()));
    std::uint8_t p[4];
    back.getPixel(5, 6, p);
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[1], 6);
    EXPECT_EQ(p[3], 255);
}

TEST(ImageFiles, JpegDecodesToRgb) {
    const auto bytes = encodeJpeg(16, 8, 200, 40, 90);
    Image img;
    ASSERT_TRUE(img.initWithImageData(bytes.data(), bytes.size())) << img.getLastError();
    EXPECT_EQ(img.getWidth(), 16);
    EXPECT_EQ(img.getHeight(), 8);
    EXPECT_EQ(img.getFormat(), Image::Format::RGB888);
    std::uint8_t p[4];
    img.getPixel(9, 3, p);
    EXPECT_NEAR(p[0], 200, 4);
    EXPECT_NEAR(p[1], 40, 4);
    EXPECT_NEAR(p[2], 90, 4);
}

TEST(ImageFiles, DamagedOrOversizedInputFailsWithAMessage) {
    auto jpeg = encodeJpeg(16, 8, 1, 2, 3);
    // Oversized JPEG: patch the frame header to 60000 x 60000.
    auto big = jpeg;
    // The search looks for the 0xFF 0xC0 frame marker. After it come a two-byte length and a
    // precision byte, so height sits at i+5..i+6 and width at i+7..i+8. The bound keeps i+8 in
    // range.
    for (std::size_t i = 0; i + 8 < big.size(); ++i)
        if (big[i] == 0xff && big[i + 1] == 0xc0) {
            big[i + 5] = big[i + 7] = 0xea;
            big[i + 6] = big[i + 8] = 0x60;
            break;
        }
    // Oversized PNG: a valid signature and IHDR chunk claiming 100000 x 100000.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0, 8, 6, 0, 0, 0};
    // The type starts after the 8-byte signature and 4-byte length, at offset 12. Type plus 13
    // data bytes gives 17.
    const std::uint32_t crc = crc32(png.data() + 12, 17);
    // The CRC is appended most significant byte first, as PNG stores it.
    for (int k = 3; k >= 0; --k) png.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
    std::vector<std::uint8_t> truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 3));
    std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

    // Each bad input must fail, leave the image empty and set a message.
    for (const auto* bytes : {&big, &png, &truncated, &garbage}) {
        Image img;
        EXPECT_FALSE(img.initWithImageData(bytes->data(), bytes->size()));
        EXPECT_TRUE(img.isEmpty());
        EXPECT_FALSE(img.getLastError().empty());
    }
    Image img;
    EXPECT_FALSE(img.initWithImageFile("/nonexistent/qv.png"));
    const std::uint8_t px[4] = {};
    // A 2 × 2 RGBA image needs 16 bytes; only 4 are given.
    EXPECT_FALSE(img.initWithRawData(px, 4, 2, 2, Image::Format::RGBA8888));  // too short
    // The test expects saving under a `.tga` name to fail.
    EXPECT_FALSE(gradient(2, 2).saveToFile((freshDir("ext") / "a.tga").string()));
}

}  // namespace
}  // namespace qv

#include "platform/renderer/texture2d.h"
#include "platform/renderer/texture_cache.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

class TextureCacheFiles : public testkit::SceneTest {};

TEST_F(TextureCacheFiles, PngAndJpegTexturesAreLoadedOnceWithTheirSizes) {
    const fs::path dir = freshDir("cache");
    ASSERT_TRUE(gradient(12, 7).saveToFile((dir / "a.png").string()));
    const auto jpeg = encodeJpeg(9, 5, 10, 20, 30);
    std::ofstream((dir / "b.jpg").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));

    // The cache is a process-wide instance, so this test ends by emptying it.
    TextureCache* cache = TextureCache::getInstance();
    Texture2D* png = cache->addImage((dir / "a.png").string());
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->getPixelsWide(), 12);
    EXPECT_EQ(png->getPixelsHigh(), 7);
    EXPECT_TRUE(png->hasAlpha());
    // A second load of the same path returns the cached texture instead of a new one.
    EXPECT_EQ(cache->addImage((dir / "a.png").string()), png);
    Texture2D* jpg = cache->addImage((dir / "b.jpg").string());
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(jpg->getContentSize(), Size(9, 5));
    EXPECT_FALSE(jpg->hasAlpha());
    // Without a GL context nothing is uploaded: the pixels wait.
    EXPECT_EQ(jpg->getName(), 0u);
    EXPECT_FALSE(jpg->getPendingImage().isEmpty());

    // A missing file and a file that isn't an image both give null, and neither is added to the
    // cache.
    EXPECT_EQ(cache->addImage((dir / "missing.png").string()), nullptr);
    std::ofstream((dir / "junk.png").string()) << "not an image";
    EXPECT_EQ(cache->addImage((dir / "junk.png").string()), nullptr);
    cache->removeTextureForKey((dir / "a.png").string());
    EXPECT_EQ(cache->getTextureForKey((dir / "a.png").string()), nullptr);
    cache->removeAllTextures();
    EXPECT_EQ(cache->getTextureCount(), 0u);
}

}  // namespace
}  // namespace qv
