#pragma once
// The slicer's configuration file "config-fdm.cfg" and the small file layer it is written
// through: an abstract file, a disk file, and a stream buffer that lets a std::ostream write
// straight through the file (no put area, so nothing is held back in memory).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <streambuf>
#include <string>

#include "slicing/slicer_settings.h"

namespace qv::slicerConfig {

class ZKStreamBuf;

class IVirtualFile {
public:
    virtual ~IVirtualFile() = default;
    virtual void open(bool forWriting) = 0;
    virtual void close() = 0;
    virtual void flush() = 0;
    virtual std::streambuf* streamBuf() = 0;
};

class VirtualFile : public IVirtualFile {
public:
    VirtualFile();
    ~VirtualFile() override;
    VirtualFile(const VirtualFile&) = delete;
    VirtualFile& operator=(const VirtualFile&) = delete;

    std::streambuf* streamBuf() override;
    // Count read, or -1.
    virtual std::int64_t read(char* buffer, std::int64_t count) = 0;
    // Count written, or -1.
    virtual std::int64_t write(const char* bytes, std::int64_t count) = 0;
    // origin 0 start, 1 current, 2 end; 0 on success.
    virtual int seek(std::int64_t offset, int origin) = 0;

private:
    ZKStreamBuf* buf_;
};

class DiskFile : public VirtualFile {
public:
    explicit DiskFile(std::string path) : path_(std::move(path)) {}
    ~DiskFile() override;

    // "wb" for writing, "rb" for reading; throws std::runtime_error("fail to open file " + path).
    void open(bool forWriting) override;
    void close() override;
    void flush() override;
    std::int64_t read(char* buffer, std::int64_t count) override;
    std::int64_t write(const char* bytes, std::int64_t count) override;
    int seek(std::int64_t offset, int origin) override;

    // Hands what is buffered to the system; false when a write failed or nothing is open.
    bool flushWritten();

private:
    std::string path_;
    std::FILE* file_ = nullptr;
};

class ZKStreamBuf : public std::streambuf {
public:
    explicit ZKStreamBuf(VirtualFile& file) : file_(file) { setg(get_, get_, get_); }

protected:
    int_type overflow(int_type ch) override;
    int_type underflow() override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;

private:
    VirtualFile& file_;
    char get_[4096];
};

// Writes the whole file: a clamped copy of the settings (the caller's record is not
// changed), the top block's keys, then each section after a blank line and "[name]", one
// "key = value" line each, "\n" line ends, numbers in the "C" locale. Throws on a file that
// cannot be opened or written, std::out_of_range for an enumeration value without a name,
// and std::invalid_argument (before anything is written) for a typed value outside its
// range (typedSettingOutsideRange), which is never clamped.
void writeSlicerConfig(const std::shared_ptr<IVirtualFile>& file, const SlicerSettings& settings);

}  // namespace qv::slicerConfig
