#include "shell/file_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <random>

#include "platform/file_utils.h"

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

// Writes the source into the open entry. Without password minizip deflates; with one the
// entry is raw and gets deflated and encrypted here. Returns 0 or a negative result.
int writeEntry(zipFile zf, FILE* src, std::vector<unsigned char>& buffer, const char* password, unsigned long crc) {
    int result = ZIP_OK;
    if (!password) {
        for (;;) {
            const std::size_t n = std::fread(buffer.data(), 1, kFileWorkBufferSize, src);
            if (n < kFileWorkBufferSize && !std::feof(src)) result = -1;
            if (n > 0) {
                const int w = zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(n));
                if (result == ZIP_OK) result = w;
            }
            if (result != ZIP_OK || n == 0) break;
        }
        return result;
    }

    ZipCrypto crypto(password);
    // Encryption header: ten random bytes, then the two high bytes of the CRC, by which
    // readers tell a wrong password.
    unsigned char header[12];
    std::random_device rd;
    for (int i = 0; i < 10; ++i) header[i] = static_cast<unsigned char>(rd() & 0xFFu);
    header[10] = static_cast<unsigned char>((crc >> 16) & 0xFFu);
    header[11] = static_cast<unsigned char>((crc >> 24) & 0xFFu);
    crypto.encrypt(header, sizeof header);
    result = zipWriteInFileInZip(zf, header, sizeof header);
    if (result != ZIP_OK) return -1;

    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
    std::vector<unsigned char> out(kFileWorkBufferSize);
    uLong runningCrc = crc32(0L, Z_NULL, 0);
    std::uint64_t total = 0;
    bool finished = false;
    while (result == ZIP_OK && !finished) {
        const std::size_t n = std::fread(buffer.data(), 1, kFileWorkBufferSize, src);
        if (n < kFileWorkBufferSize && !std::feof(src)) {
            result = -1;
            break;
        }
        runningCrc = crc32(runningCrc, buffer.data(), static_cast<uInt>(n));
        total += n;
        const int flush = (n == 0) ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = buffer.data();
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            const int rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) {
                result = -1;
                break;
            }
            const std::size_t produced = out.size() - zs.avail_out;
            if (produced > 0) {
                crypto.encrypt(out.data(), produced);
                if (zipWriteInFileInZip(zf, out.data(), static_cast<unsigned>(produced)) != ZIP_OK) {
                    result = -1;
                    break;
                }
            }
            if (rc == Z_STREAM_END) finished = true;
        } while (zs.avail_out == 0 && !finished);
    }
    deflateEnd(&zs);
    // The CRC in the header must describe what was packed; a file that changed in
    // between, or that is too big for a plain zip entry, fails.
    if (result == ZIP_OK && (runningCrc != crc || total > 0xFFFFFFFFull)) result = -1;
    if (result == ZIP_OK) result = zipCloseFileInZipRaw(zf, static_cast<uLong>(total), crc);
    return result < 0 ? -1 : 1;  // 1: the entry is closed already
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
    // With a password the entry is raw (deflated and encrypted by writeEntry) and marked
    // encrypted through the flag bits; minizip still sets the level-9 bits.
    int result = password ? zipOpenNewFileInZip4(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                                 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1)
                          : zipOpenNewFileInZip3(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                                 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0);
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
    result = writeEntry(zf, src, buffer, password, crc);
    std::fclose(src);

    if (result < 0) {
        zipCloseFileInZip(zf);
        result = -1;
    } else if (result == ZIP_OK) {
        result = zipCloseFileInZip(zf);
    } else {
        result = ZIP_OK;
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
