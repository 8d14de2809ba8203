/*
 * Implements the file layer under the slicer configuration and the writer that fills it.
 * VirtualFile owns a ZKStreamBuf bound to itself, and that buffer passes every read, write and
 * seek to the file's virtual methods. A std::ostream on streamBuf therefore writes straight into
 * whichever subclass is behind it, and DiskFile backs those methods with a stdio FILE.
 * writeSlicerConfig refuses out-of-range typed values, clamps a copy, opens the file for writing
 * and writes the key table section by section.
 */
#include "slicing/slicer_config_file.h"

#include <unistd.h>

#include <locale>
#include <ostream>
#include <stdexcept>

namespace qv::slicerConfig {

// The buffer is owned and deleted in the destructor, which is why copying is deleted.
VirtualFile::VirtualFile() : buf_(new ZKStreamBuf(*this)) {}

VirtualFile::~VirtualFile() { delete buf_; }

std::streambuf* VirtualFile::streamBuf() { return buf_; }

DiskFile::~DiskFile() { close(); }

void DiskFile::open(bool forWriting) {
    // Any previous handle is closed first, so a second open does not leak the earlier FILE.
    close();
    file_ = std::fopen(path_.c_str(), forWriting ? "wb" : "rb");
    if (!file_) throw std::runtime_error("fail to open file " + path_);
}

void DiskFile::close() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void DiskFile::flush() {
    if (file_) std::fflush(file_);
}

bool DiskFile::flushWritten() {
    if (!file_) return false;
    // fflush can succeed after an earlier write failed, so the stream's error flag is checked as
    // well.
    return std::fflush(file_) == 0 && std::ferror(file_) == 0;
}

std::int64_t DiskFile::read(char* buffer, std::int64_t count) {
    // A negative count is refused before the cast to size_t, which would turn it into a huge size.
    if (!file_ || count < 0) return -1;
    return static_cast<std::int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), file_));
}

std::int64_t DiskFile::write(const char* bytes, std::int64_t count) {
    if (!file_ || count < 0) return -1;
    return static_cast<std::int64_t>(std::fwrite(bytes, 1, static_cast<std::size_t>(count), file_));
}

int DiskFile::seek(std::int64_t offset, int origin) {
    if (!file_) return -1;
    // Every origin is turned into an absolute target and checked, so a seek before the start
    // fails: at position 100, origin 1 with offset -150 gives -50 and returns -1.
    off_t target = 0;
    switch (origin) {
        case 0:
            target = static_cast<off_t>(offset);
            break;
        case 1:
            target = ftello(file_) + static_cast<off_t>(offset);
            break;
        case 2:
            // Origin 2 first moves to the end to learn the size, so when the target then proves
            // negative the file is left at its end.
            if (fseeko(file_, 0, SEEK_END) != 0) return -1;
            target = ftello(file_) + static_cast<off_t>(offset);
            break;
        default:
            return -1;
    }
    if (target < 0) return -1;
    return fseeko(file_, target, SEEK_SET);
}

ZKStreamBuf::int_type ZKStreamBuf::overflow(int_type ch) {
    // EOF passed in asks for nothing to be written, and the not-EOF value reports success.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return file_.write(&c, 1) == 1 ? ch : traits_type::eof();
}

ZKStreamBuf::int_type ZKStreamBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Each refill reads up to 4096 bytes in one call; a result of 0 or -1 from the file ends the
    // stream.
    const std::int64_t n = file_.read(get_, sizeof get_);
    if (n <= 0) return traits_type::eof();
    setg(get_, get_, get_ + n);
    return traits_type::to_int_type(*gptr());
}

std::streamsize ZKStreamBuf::xsputn(const char* bytes, std::streamsize count) {
    const std::int64_t n = file_.write(bytes, count);
    // A failed write (-1) is reported as zero bytes written, which the stream treats as a failure.
    return n < 0 ? 0 : static_cast<std::streamsize>(n);
}

ZKStreamBuf::pos_type ZKStreamBuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                           std::ios_base::openmode) {
    // The get area is emptied so bytes buffered before the seek are not read after it.
    setg(get_, get_, get_);
    const int origin = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? 1 : 2;
    if (file_.seek(offset, origin) != 0) return pos_type(off_type(-1));
    return pos_type(offset);
}

ZKStreamBuf::pos_type ZKStreamBuf::seekpos(pos_type position, std::ios_base::openmode mode) {
    return seekoff(off_type(position), std::ios_base::beg, mode);
}

void writeSlicerConfig(const std::shared_ptr<IVirtualFile>& file, const SlicerSettings& settings) {
    // A typed value outside its range is the caller's to refuse and say; written in its
    // range's stead, the print would differ from the settings unsaid.
    if (std::string outside = typedSettingOutsideRange(settings); !outside.empty())
        throw std::invalid_argument("the print setting " + outside);
    // Clamping works on a copy, so the caller's settings keep their typed values.
    SlicerSettings copy = settings;
    clampSlicerSettings(copy);
    initSlicerEnumNames();
    file->open(true);
    std::ostream out(file->streamBuf());
    out.imbue(std::locale::classic());
    // With exceptions enabled, a failed write throws instead of silently leaving a short file.
    out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    out << std::boolalpha;
    const char* section = "";
    for (const SlicerKeyInfo& info : slicerSettingKeys()) {
        // Sections are compared by name text, so each section's keys must be contiguous in the
        // table or its header is written again. Keys with an empty section come first and form the
        // top block without a header.
        if (std::string(info.section) != section) {
            section = info.section;
            out << std::endl << '[' << section << ']' << std::endl;
        }
        out << info.key << " = ";
        void* field = info.field(copy);
        switch (info.type) {
            // The table's type tag decides how the untyped field pointer is read, so it must match
            // the field's real type.
            case SlicerKeyType::Float: out << *static_cast<float*>(field); break;
            case SlicerKeyType::Int: out << *static_cast<int*>(field); break;
            case SlicerKeyType::Bool: out << *static_cast<bool*>(field); break;
            case SlicerKeyType::Enum: out << slicerEnumName(info.enumTable, *static_cast<int*>(field)); break;
        }
        out << std::endl;
    }
}

}  // namespace qv::slicerConfig
