/*
 * Builds and reads the .gx printer package. fillGxHeader turns print time, filament lengths and
 * print settings into header fields, and encodeGxHeader lays them out as 58 little-endian bytes.
 * writeGxFile sets the two block offsets from the sizes of the block files, then writes header,
 * blocks and copied G-code into a temporary file that is renamed over the package. decodeGxHeader
 * reverses the encoding and checks the offsets against the file size. fillGxHeader runs first;
 * writeGxFile only adds the offsets.
 */
#include "slicing/gx_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "document/binary_io.h"
#include "platform/file_utils.h"
#include "platform/log.h"
#include "slicing/slicer_settings.h"

namespace qv {

namespace {

// Eleven characters without the terminating NUL; encodeGxHeader pads them with zeros to 16 bytes.
constexpr char kMagic[] = "xgcode 1.0\n";

// Truncates toward zero into [0, max]; NaN gives 0. A float cast outside the target's
// range is undefined, so the range is checked first.
std::uint32_t truncatedU32(double value) {
    // Written as a negation so NaN, which fails every comparison, lands here with zero and
    // negatives: 2.5 minutes gives 150 s, -3 gives 0.
    if (!(value > 0.0)) return 0;
    // Values at or above 2^32-1 saturate instead of wrapping.
    if (value >= 4294967295.0) return 0xffffffffu;
    return static_cast<std::uint32_t>(value);
}

// The low 16 bits of an integer setting, as the header has always stored them.
std::uint16_t low16(long long value) { return static_cast<std::uint16_t>(static_cast<unsigned long long>(value)); }

// A 0.2 mm layer gives about 200.0000003 and is kept as 200. Infinities, NaN and values beyond
// ±9e15 give 0, so the conversion to long long stays defined; the rest keep their low 16 bits, so
// 70000 becomes 4464.
std::uint16_t low16OfTruncated(double value) {
    if (!std::isfinite(value)) return 0;
    if (value > 9.0e15 || value < -9.0e15) return 0;
    return low16(static_cast<long long>(value));
}

// Little-endian: p[0] is the lowest byte, matching the header's layout.
std::uint32_t readU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t readU16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Whole small files (first block, thumbnail); an empty path or a missing file gives none.
std::vector<unsigned char> blockBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    // An empty result makes the block take no space, because writeGxFile derives the next offset
    // from its size.
    if (!path.empty()) readWholeFile(path, bytes);
    return bytes;
}

// A write may store fewer bytes than asked, so the loop advances by what was written and retries
// an interrupted call; other errors return false with errno set for the caller's log.
bool writeAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Copies the G-code file into fd in pieces (it can be hundreds of MB). A missing G-code
// file adds nothing, as a missing thumbnail does; a read error fails the package.
bool copyGcode(int fd, const std::string& gcodePath) {
    if (gcodePath.empty()) return true;
    // Any failure to open, not only a missing file, counts as no G-code, and the package is still
    // written.
    const int in = ::open(gcodePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return true;
    // One 1 MiB buffer is reused for every piece, so memory stays flat however large the G-code
    // is.
    std::vector<unsigned char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!writeAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    return ok;
}

}  // namespace

void fillGxHeader(GxHeader& header, const GxPrintValues& values, const std::string&, const std::string&,
                  float minutes, double filament0Metres, double filament1Metres) {
    // No first block is written, so it starts where the 58-byte header ends. The two path
    // arguments are not used here; writeGxFile measures their files.
    header.firstBlockOffset = kGxHeaderSize;
    header.printSeconds = truncatedU32(static_cast<double>(minutes) * 60.0);
    // 1.2345 m of filament becomes 1234 mm.
    header.filament0Millimetres = truncatedU32(filament0Metres * 1000.0);
    header.filament1Millimetres = truncatedU32(filament1Metres * 1000.0);
    header.fixed15 = 15;
    header.layerHeightMicrons = low16OfTruncated(static_cast<double>(values.layerHeight) * 1000.0);
    // The fraction is truncated before scaling: 0.95 gives 0, and only 1.0 or more gives 100.
    header.infillDensity = low16OfTruncated(std::trunc(static_cast<double>(values.infillDensity)) * 100.0);
    // Integer settings keep only their low 16 bits: -1 is stored as 65535.
    header.shellCount = low16(values.shellCount);
    header.baseSpeed = low16(values.baseSpeed);
    header.platformTemperature = low16(values.platTemp);
    header.rightTemperature = low16(values.rightTemp);
    header.leftTemperature = low16(values.leftTemp);
    header.fixed257 = 257;
}

GxPrintValues gxPrintValues(const SlicerSettings& settings) {
    // A copy is clamped, so the caller's record stays untouched.
    SlicerSettings clamped = settings;
    clampSlicerSettings(clamped);
    GxPrintValues v;
    v.layerHeight = clamped.top.layerHeight;
    v.infillDensity = clamped.infill.density;
    v.shellCount = clamped.shell.count;
    // A base speed of 42.9 mm/s is announced as 42.
    v.baseSpeed = static_cast<int>(clamped.top.baseSpeed);  // the header holds whole mm/s
    v.platTemp = clamped.top.platTemp;
    v.rightTemp = clamped.top.rightTemp;
    v.leftTemp = clamped.top.leftTemp;
    return v;
}

void fillGxHeader(GxHeader& header, const SlicerSettings& settings, const std::string& firstBlockPath,
                  const std::string& thumbnailPath, float minutes, double filament0Metres, double filament1Metres) {
    fillGxHeader(header, gxPrintValues(settings), firstBlockPath, thumbnailPath, minutes, filament0Metres,
                 filament1Metres);
}

std::array<unsigned char, kGxHeaderSize> encodeGxHeader(const GxHeader& h) {
    ByteWriter w;
    unsigned char magic[16] = {};
    std::memcpy(magic, kMagic, sizeof kMagic - 1);
    w.bytes(magic, sizeof magic);
    w.u32(h.firstBlockOffset);
    w.u32(h.thumbnailOffset);
    w.u32(h.gcodeOffset);
    w.u32(h.printSeconds);
    w.u32(h.filament0Millimetres);
    w.u32(h.filament1Millimetres);
    w.u16(h.fixed15);
    w.u16(h.layerHeightMicrons);
    w.u16(h.infillDensity);
    w.u16(h.shellCount);
    w.u16(h.baseSpeed);
    w.u16(h.platformTemperature);
    w.u16(h.rightTemperature);
    w.u16(h.leftTemperature);
    w.u16(h.fixed257);
    std::array<unsigned char, kGxHeaderSize> out{};
    // The fields add up to 16 + 6*4 + 9*2 = 58 bytes, exactly kGxHeaderSize.
    std::memcpy(out.data(), w.data().data(), kGxHeaderSize);
    return out;
}

bool decodeGxHeader(const unsigned char* b, std::size_t count, std::uint64_t fileSize, GxHeader& h,
                    std::string* reason) {
    auto refuse = [reason](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    // Both the given buffer and the file must hold a full header before any field is read.
    if (count < kGxHeaderSize || fileSize < kGxHeaderSize) return refuse("the package is shorter than its header");
    h.firstBlockOffset = readU32(b + 16);
    h.thumbnailOffset = readU32(b + 20);
    h.gcodeOffset = readU32(b + 24);
    h.printSeconds = readU32(b + 28);
    h.filament0Millimetres = readU32(b + 32);
    h.filament1Millimetres = readU32(b + 36);
    h.fixed15 = readU16(b + 40);
    h.layerHeightMicrons = readU16(b + 42);
    h.infillDensity = readU16(b + 44);
    h.shellCount = readU16(b + 46);
    h.baseSpeed = readU16(b + 48);
    h.platformTemperature = readU16(b + 50);
    h.rightTemperature = readU16(b + 52);
    h.leftTemperature = readU16(b + 54);
    h.fixed257 = readU16(b + 56);
    // A thumbnail at 58 and G-code at 30058 in a 2 MB file pass; a G-code offset past the file's
    // end, or before the thumbnail, is refused.
    if (h.thumbnailOffset < kGxHeaderSize || h.gcodeOffset < h.thumbnailOffset || h.gcodeOffset > fileSize)
        return refuse("the package's block offsets do not fit its size");
    return true;
}

bool writeGxFile(const std::string& packagePath, GxHeader& header, const std::string& firstBlockPath,
                 const std::string& thumbnailPath, const std::string& gcodePath) {
    // An empty path or one ending in a slash names a folder, not a package file.
    if (packagePath.empty() || packagePath.back() == '/') return false;
    const std::vector<unsigned char> first = blockBytes(firstBlockPath);
    const std::vector<unsigned char> thumb = blockBytes(thumbnailPath);
    // Summed in 64 bits so an oversized block is caught below instead of wrapping: with no first
    // block and a 30000-byte thumbnail, the thumbnail starts at 58 and the G-code at 30058.
    const std::uint64_t thumbOffset = std::uint64_t{header.firstBlockOffset} + first.size();
    const std::uint64_t gcodeOffset = thumbOffset + thumb.size();
    if (gcodeOffset > 0xffffffffu) {
        qvLog("cannot write %s: the thumbnail is too large for the package", packagePath.c_str());
        return false;
    }
    header.thumbnailOffset = static_cast<std::uint32_t>(thumbOffset);
    header.gcodeOffset = static_cast<std::uint32_t>(gcodeOffset);

    removeLeftoverTemporaries(packagePath);
    std::string tmpl = packagePath + ".tmpXXXXXX";
    // The temporary file sits next to the package, so the final rename stays within one folder and
    // replaces an older package in one step.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        qvLog("cannot create the package %s: %s", packagePath.c_str(), std::strerror(errno));
        return false;
    }
    lockTemporary(fd);
    const auto head = encodeGxHeader(header);
    // mkstemp creates files readable only by their owner; the package gets 0644 instead.
    bool ok = ::fchmod(fd, 0644) == 0;
    ok = ok && writeAll(fd, head.data(), head.size());
    // The first block sits at its offset, which is the header's end.
    ok = ok && ::lseek(fd, header.firstBlockOffset, SEEK_SET) >= 0;
    ok = ok && writeAll(fd, first.data(), first.size());
    ok = ok && writeAll(fd, thumb.data(), thumb.size());
    // The G-code goes last because it runs to the end of the package, with no offset after it.
    ok = ok && copyGcode(fd, gcodePath);
    // Close is checked because a delayed write error can surface only there; it runs even after a
    // failed write so the descriptor is always closed.
    if (::close(fd) != 0) ok = false;
    // Renamed only when every step succeeded, so a failed write never replaces an existing
    // package.
    if (ok) ok = ::rename(tmpl.c_str(), packagePath.c_str()) == 0;
    if (!ok) {
        qvLog("cannot write the package %s: %s", packagePath.c_str(), std::strerror(errno));
        ::unlink(tmpl.c_str());
    }
    return ok;
}

}  // namespace qv
