#include "shell/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libdeflate.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <random>

#include "platform/file_utils.h"
#include "platform/parallel.h"

namespace qv {

bool removeFile(const std::string& name) {
    FileUtils* fu = FileUtils::getInstance();
    return fu->removeFile(fu->fullPathForFilename(name));
}

bool renameFile(const std::string& oldFullPath, const std::string& newFullPath) {
    return FileUtils::getInstance()->renameFile(oldFullPath, newFullPath);
}

bool openFileStream(std::ifstream& stream, const std::string& path) {
    if (stream.is_open()) stream.close();
    stream.clear();
    stream.open(path, std::ios::in | std::ios::binary);
    return stream.is_open();
}

int fileCrc32(const std::string& path, std::vector<unsigned char>& buffer, unsigned long& crc) {
    crc = 0;
    if (buffer.size() < kFileWorkBufferSize) buffer.resize(kFileWorkBufferSize);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    int status = 0;
    uLong value = crc32(0L, Z_NULL, 0);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, kFileWorkBufferSize, f);
        if (n < kFileWorkBufferSize && !std::feof(f)) {
            std::printf("error in reading %s\n", path.c_str());
            status = -1;
        }
        if (n > 0) value = crc32(value, buffer.data(), static_cast<uInt>(n));
        if (status != 0 || n == 0) break;
    }
    std::fclose(f);
    crc = value;
    std::printf("file %s crc %lx\n", path.c_str(), crc);
    return status;
}

namespace {

std::string entryName(const std::string& path) {
    std::size_t pos = path.find_last_of('\\');
    if (pos == std::string::npos) pos = path.find_last_of('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// The traditional zip encryption ("ZipCrypto"). Debian's minizip has it too, but its
// copy reads zlib's CRC table through the wrong element type on 64-bit systems, so the
// archives it encrypts there open nowhere else; the cipher is therefore done here and
// minizip writes the already encrypted bytes.
class ZipCrypto {
public:
    explicit ZipCrypto(const char* password) : _table(get_crc_table()) {
        for (const char* p = password; *p; ++p) update(static_cast<unsigned char>(*p));
    }
    unsigned char encrypt(unsigned char plain) {
        const unsigned temp = (_keys[2] & 0xFFFFu) | 2u;
        const auto mask = static_cast<unsigned char>(((temp * (temp ^ 1u)) >> 8) & 0xFFu);
        update(plain);
        return plain ^ mask;
    }
    void encrypt(unsigned char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) bytes[i] = encrypt(bytes[i]);
    }

private:
    std::uint32_t crcStep(std::uint32_t c, unsigned char b) const {
        return static_cast<std::uint32_t>(_table[(c ^ b) & 0xFFu]) ^ (c >> 8);
    }
    void update(unsigned char c) {
        _keys[0] = crcStep(_keys[0], c);
        _keys[1] = (_keys[1] + (_keys[0] & 0xFFu)) * 134775813u + 1u;
        _keys[2] = crcStep(_keys[2], static_cast<unsigned char>(_keys[1] >> 24));
    }
    const z_crc_t* _table;
    std::uint32_t _keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Deflate at level 9 in pieces of a fixed size, several at a time. Level 9 takes zlib
// about a second for every 6 MB of G-code on one processor, and the person waits for it
// after every slice; libdeflate's level 9 packs G-code smaller in less than half the
// time. Each piece is a stream of its own (libdeflate keeps no dictionary between
// calls); every piece but the last is then opened at its end (see continueStream), so
// the pieces in order are one deflate stream. The pieces are fixed, not the number of
// processors: the same file gives the same archive on every machine. They are small
// enough that the last round of a batch leaves few processors idle for long (the pieces
// of a batch go side by side, the batches one after another).
constexpr std::size_t kDeflatePiece = 128 * 1024;
constexpr std::size_t kPiecesAtOnce = 64;
// continueStream adds at most one byte to finish an empty block's header and four of its
// length.
constexpr std::size_t kStreamJoinBytes = 5;

struct DeflatedPiece {
    std::unique_ptr<unsigned char[]> bytes;  // not cleared first: only what is copied in is read
    std::size_t size = 0;
    uLong crc = 0;  // of the piece's source bytes
    bool ok = false;
};

// Turns a whole deflate stream into the head of a longer one: clears the final-block bit
// of its last block and ends it on a byte boundary with an empty stored block (what a
// sync flush writes), so that the next stream's first block follows. The last block's
// header is found by inflating the piece block by block; every block boundary tells how
// many bits of its byte are still unread. False when the piece is not one whole stream.
bool continueStream(DeflatedPiece& piece) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
    thread_local std::unique_ptr<unsigned char[]> scratch(new unsigned char[kDeflatePiece]);
    unsigned char* const bytes = piece.bytes.get();
    zs.next_in = bytes;
    zs.avail_in = static_cast<uInt>(piece.size);
    std::size_t headerByte = 0;  // where the block being read began
    int headerBit = 0;
    int unread = -1;  // bits of the last byte after the final block; -1 until it has ended
    bool ended = false;
    for (;;) {
        zs.next_out = scratch.get();
        zs.avail_out = static_cast<uInt>(kDeflatePiece);
        const int rc = inflate(&zs, Z_BLOCK);
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (rc != Z_OK) break;
        if ((zs.data_type & 128) == 0) continue;  // the output was full, not a block's end
        // At the end of a block: 64 says it was the final one. The first unread bit is
        // where the next block's header starts, or the padding of the last byte.
        const int bits = zs.data_type & 7;
        if ((zs.data_type & 64) != 0) {
            unread = bits;
            continue;
        }
        const auto taken = static_cast<std::size_t>(zs.next_in - bytes);
        headerByte = bits != 0 ? taken - 1 : taken;
        headerBit = bits != 0 ? 8 - bits : 0;
    }
    const bool whole = ended && unread >= 0 && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!whole || headerByte >= piece.size) return false;
    bytes[headerByte] &= static_cast<unsigned char>(~(1u << headerBit));
    if (unread != 0) {
        // The unread bits are the padding of the last byte: they become the empty stored
        // block's three header bits (all zero) when there is room, else the next byte holds
        // the rest; then its length 0 and the length's complement.
        bytes[piece.size - 1] &= static_cast<unsigned char>((1u << (8 - unread)) - 1);
        if (unread < 3) bytes[piece.size++] = 0x00;
        for (const unsigned char b : {0x00, 0x00, 0xFF, 0xFF}) bytes[piece.size++] = b;
    }
    return true;
}

// Reads the source's bytes [from, from + length), takes their CRC and deflates them as
// one piece; every piece but the last is left open. The pieces of a batch run side by
// side, each on its own thread, so the reading and the CRC go side by side too. A file
// shorter than it was when the zip began fails the piece.
void deflatePiece(int fd, std::uint64_t from, std::size_t length, bool last, DeflatedPiece& out) {
    out.ok = false;
    // A compressor holds about half a megabyte of match tables; it and the piece buffers
    // are kept for the thread, so the pieces after its first touch no fresh pages.
    thread_local std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(9), libdeflate_free_compressor);
    if (!compressor) return;
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), kDeflatePiece);
    thread_local std::unique_ptr<unsigned char[]> source(new (std::nothrow) unsigned char[kDeflatePiece]);
    thread_local std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[bound]);
    if (!source || !packed || length > kDeflatePiece) return;
    for (std::size_t got = 0; got < length;) {
        const ssize_t n = ::pread(fd, source.get() + got, length - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
    }
    out.crc = crc32(crc32(0L, Z_NULL, 0), source.get(), static_cast<uInt>(length));
    const std::size_t size = libdeflate_deflate_compress(compressor.get(), source.get(), length, packed.get(), bound);
    if (size == 0) return;
    out.bytes.reset(new (std::nothrow) unsigned char[size + kStreamJoinBytes]);
    if (!out.bytes) return;
    std::memcpy(out.bytes.get(), packed.get(), size);
    out.size = size;
    out.ok = last || continueStream(out);
}

// Writes the source into the open raw entry: deflated here (and encrypted with a
// password), then closed with its size and CRC. Returns 1 when the entry is closed, a
// negative result otherwise. With a password crc is the source's CRC, computed before
// (the encryption header needs it); it must match what is packed.
int writeEntry(zipFile zf, int fd, const char* password, unsigned long crc) {
    std::optional<ZipCrypto> crypto;
    if (password) {
        crypto.emplace(password);
        // Encryption header: ten random bytes, then the two high bytes of the CRC, by which
        // readers tell a wrong password.
        unsigned char header[12];
        std::random_device rd;
        for (int i = 0; i < 10; ++i) header[i] = static_cast<unsigned char>(rd() & 0xFFu);
        header[10] = static_cast<unsigned char>((crc >> 16) & 0xFFu);
        header[11] = static_cast<unsigned char>((crc >> 24) & 0xFFu);
        crypto->encrypt(header, sizeof header);
        if (zipWriteInFileInZip(zf, header, sizeof header) != ZIP_OK) return -1;
    }
    // The file's size when the zip begins decides the pieces; a file that is shorter or
    // longer by the end fails (a piece cannot be read whole, or a byte is left after it).
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const auto total = static_cast<std::uint64_t>(st.st_size);
    if (total > 0xFFFFFFFFull) return -1;  // too big for a plain zip entry
    const std::uint64_t pieceCount = std::max<std::uint64_t>(1, (total + kDeflatePiece - 1) / kDeflatePiece);
    std::vector<DeflatedPiece> pieces(static_cast<std::size_t>(std::min<std::uint64_t>(pieceCount, kPiecesAtOnce)));
    uLong runningCrc = crc32(0L, Z_NULL, 0);
    for (std::uint64_t first = 0; first < pieceCount; first += kPiecesAtOnce) {
        // A batch: up to kPiecesAtOnce pieces side by side, written in order.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kPiecesAtOnce, pieceCount - first));
        try {
            forEachIndex(count, [&](std::size_t k) {
                const std::uint64_t from = (first + k) * kDeflatePiece;
                const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kDeflatePiece, total - from));
                deflatePiece(fd, from, length, first + k + 1 == pieceCount, pieces[k]);
            });
        } catch (const std::exception&) {
            return -1;
        }
        for (std::size_t k = 0; k < count; ++k) {
            DeflatedPiece& piece = pieces[k];
            if (!piece.ok) return -1;
            const std::uint64_t from = (first + k) * kDeflatePiece;
            const auto length = static_cast<z_off_t>(std::min<std::uint64_t>(kDeflatePiece, total - from));
            runningCrc = crc32_combine(runningCrc, piece.crc, length);
            if (crypto) crypto->encrypt(piece.bytes.get(), piece.size);
            if (piece.size > 0 && zipWriteInFileInZip(zf, piece.bytes.get(), static_cast<unsigned>(piece.size)) != ZIP_OK)
                return -1;
            piece.bytes.reset();
        }
    }
    unsigned char after = 0;
    if (::pread(fd, &after, 1, static_cast<off_t>(total)) != 0) return -1;
    // The CRC in the header must describe what was packed.
    if (password && runningCrc != crc) return -1;
    return zipCloseFileInZipRaw(zf, static_cast<uLong>(total), runningCrc) == ZIP_OK ? 1 : -1;
}

}  // namespace

bool zipSingleFile(const std::string& sourcePath, const std::string& zipPath, const char* password) {
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(kFileWorkBufferSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (zipPath.empty()) return false;

    // The archive is built under a temporary name next to the target.
    removeLeftoverTemporaries(zipPath);
    std::string tmpPath = zipPath + ".tmpXXXXXX";
    const int fd = ::mkstemp(tmpPath.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);  // an ordinary file for the user, not mkstemp's private 0600
    // minizip writes through a name of its own; this descriptor only holds the file's lock
    // (see lockTemporary) until the archive is in place or given up.
    lockTemporary(fd);
    struct Held {
        int fd;
        ~Held() { ::close(fd); }
    } held{fd};

    zipFile zf = zipOpen(tmpPath.c_str(), APPEND_STATUS_CREATE);
    if (!zf) {
        ::unlink(tmpPath.c_str());
        return false;
    }
    zip_fileinfo info{};  // date, time and attributes all zero

    unsigned long crc = 0;
    if (password) fileCrc32(sourcePath, buffer, crc);

    const std::string name = entryName(sourcePath);
    // The entry is raw (deflated, and with a password encrypted, by writeEntry); with a
    // password it is marked encrypted through the flag bits; minizip still sets the
    // level-9 bits.
    int result = password ? zipOpenNewFileInZip4(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                                 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1)
                          : zipOpenNewFileInZip3(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                                 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0);
    if (result != ZIP_OK) {
        zipClose(zf, nullptr);
        ::unlink(tmpPath.c_str());
        return false;
    }

    const int src = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0) {
        zipCloseFileInZip(zf);
        zipClose(zf, nullptr);
        ::unlink(tmpPath.c_str());
        return false;
    }
    result = writeEntry(zf, src, password, crc);
    ::close(src);

    if (result < 0) {
        zipCloseFileInZip(zf);
        result = -1;
    } else {
        result = ZIP_OK;  // closed by writeEntry
    }
    // An archive whose central directory could not be written is no archive.
    if (zipClose(zf, nullptr) != ZIP_OK && result >= 0) result = -1;

    if (result < 0 || std::rename(tmpPath.c_str(), zipPath.c_str()) != 0) {
        ::unlink(tmpPath.c_str());
        return false;
    }
    return true;
}

}  // namespace qv
