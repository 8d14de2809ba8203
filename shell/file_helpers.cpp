#include "shell/file_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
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

// Deflate at level 9 in pieces of a fixed size, several at a time: each piece is
// compressed on its own with the 32 KiB before it as its dictionary and ends on a byte
// boundary (a sync flush), only the last one finishes the stream, so the pieces in order
// are one deflate stream, within a few bytes per piece of the one-piece stream. Level 9
// takes about a second for every 6 MB of G-code on one processor, the person waits for
// it after every slice. The pieces are fixed, not the number of processors: the same
// file gives the same archive on every machine. They are small enough that the last
// round of a batch leaves few processors idle for long (the pieces of a batch go side by
// side, the batches one after another).
constexpr std::size_t kDeflatePiece = 128 * 1024;
constexpr std::size_t kDeflateWindow = 32 * 1024;
constexpr std::size_t kPiecesAtOnce = 64;

struct DeflatedPiece {
    std::unique_ptr<unsigned char[]> bytes;  // not cleared first: only what deflate writes is read
    std::size_t size = 0;
    bool ok = false;
};

// Compresses data[from, to) as one piece; dictionary: the window before it.
void deflatePiece(const unsigned char* data, std::size_t from, std::size_t to, std::size_t dictionaryFrom, bool last,
                  DeflatedPiece& out) {
    out.ok = false;
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    bool ok = true;
    if (from > dictionaryFrom)
        ok = deflateSetDictionary(&zs, data + dictionaryFrom, static_cast<uInt>(from - dictionaryFrom)) == Z_OK;
    const std::size_t room = deflateBound(&zs, static_cast<uLong>(to - from)) + 16;
    out.bytes.reset(new (std::nothrow) unsigned char[room]);
    if (!out.bytes) ok = false;
    if (ok) {
        zs.next_in = const_cast<unsigned char*>(data + from);
        zs.avail_in = static_cast<uInt>(to - from);
        zs.next_out = out.bytes.get();
        zs.avail_out = static_cast<uInt>(room);
        const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? rc == Z_STREAM_END : rc == Z_OK) && zs.avail_in == 0 && zs.avail_out > 0;
        out.size = room - zs.avail_out;
    }
    deflateEnd(&zs);
    out.ok = ok;
}

// Writes the source into the open raw entry: deflated here (and encrypted with a
// password), then closed with its size and CRC. Returns 1 when the entry is closed, a
// negative result otherwise. With a password crc is the source's CRC, computed before
// (the encryption header needs it); it must match what is packed.
int writeEntry(zipFile zf, FILE* src, const char* password, unsigned long crc) {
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
    // The buffer holds the window carried over from the batch before, then the batch: no
    // larger than the file, never cleared first.
    struct stat st {};
    const std::size_t fileBytes = ::fstat(fileno(src), &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    const std::size_t room =
        std::clamp<std::size_t>((fileBytes + kDeflatePiece - 1) / kDeflatePiece, 1, kPiecesAtOnce) * kDeflatePiece;
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[kDeflateWindow + room]);
    std::vector<DeflatedPiece> pieces(room / kDeflatePiece);
    if (!data) return -1;
    uLong runningCrc = crc32(0L, Z_NULL, 0);
    std::uint64_t total = 0;
    std::size_t carried = 0;  // window bytes at the buffer's start
    bool finished = false;
    while (!finished) {
        // A batch: up to kPiecesAtOnce whole pieces; fewer bytes mean the file has ended.
        std::size_t got = 0;
        while (got < room) {
            const std::size_t n = std::fread(data.get() + carried + got, 1, room - got, src);
            got += n;
            if (n == 0) break;
        }
        if (std::ferror(src)) return -1;
        bool atEnd = got < room;
        if (!atEnd) {
            // Exactly a whole batch left: the end shows only by looking.
            const int next = std::fgetc(src);
            if (next == EOF) {
                if (std::ferror(src)) return -1;
                atEnd = true;
            } else {
                std::ungetc(next, src);
            }
        }
        runningCrc = crc32(runningCrc, data.get() + carried, static_cast<uInt>(got));
        total += got;
        const std::size_t count = std::max<std::size_t>(1, (got + kDeflatePiece - 1) / kDeflatePiece);
        try {
            forEachIndex(count, [&](std::size_t k) {
                const std::size_t from = carried + k * kDeflatePiece;
                const std::size_t to = std::min(carried + got, from + kDeflatePiece);
                const std::size_t dictionaryFrom = from >= kDeflateWindow ? from - kDeflateWindow : 0;
                deflatePiece(data.get(), from, to, dictionaryFrom, atEnd && k + 1 == count, pieces[k]);
            });
        } catch (const std::exception&) {
            return -1;
        }
        for (std::size_t k = 0; k < count; ++k) {
            DeflatedPiece& piece = pieces[k];
            if (!piece.ok) return -1;
            if (crypto) crypto->encrypt(piece.bytes.get(), piece.size);
            if (piece.size > 0 && zipWriteInFileInZip(zf, piece.bytes.get(), static_cast<unsigned>(piece.size)) != ZIP_OK)
                return -1;
            piece.bytes.reset();
        }
        finished = atEnd;
        if (!finished) {
            // The last window of this batch is the dictionary of the next one's first piece.
            std::memmove(data.get(), data.get() + carried + got - kDeflateWindow, kDeflateWindow);
            carried = kDeflateWindow;
        }
    }
    // The CRC in the header must describe what was packed; a file that changed in
    // between, or that is too big for a plain zip entry, fails.
    if ((password && runningCrc != crc) || total > 0xFFFFFFFFull) return -1;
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

    FILE* src = std::fopen(sourcePath.c_str(), "rb");
    if (!src) {
        zipCloseFileInZip(zf);
        zipClose(zf, nullptr);
        ::unlink(tmpPath.c_str());
        return false;
    }
    result = writeEntry(zf, src, password, crc);
    std::fclose(src);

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
