#pragma once
// File helpers shared by the whole program: removal and renaming through the file
// utilities, opening a binary input stream on a UTF-8 path, CRC-32 of a file and packing
// one file into a new zip archive (optionally with a password). Safe from any thread.

#include <fstream>
#include <string>
#include <vector>

namespace qv {

// Size of the work buffer that fileCrc32 reads through.
inline constexpr std::size_t kFileWorkBufferSize = 16384;

// Removes the file that the file utilities resolve the name to; true when it was removed.
bool removeFile(const std::string& name);
// Renames between two full paths; true on success.
bool renameFile(const std::string& oldFullPath, const std::string& newFullPath);

// Closes the stream when it is open, then opens path for binary reading; returns whether
// the stream is open.
bool openFileStream(std::ifstream& stream, const std::string& path);

// CRC-32 (zlib) of the file's bytes, read through buffer in pieces of up to 16384 bytes
// (the buffer is enlarged to that size when smaller). Returns 0, or -1 when the file
// cannot be opened (crc then 0) or a read fails. Prints the outcome to standard output.
int fileCrc32(const std::string& path, std::vector<unsigned char>& buffer, unsigned long& crc);

// Packs the file at sourcePath as the only entry of a new zip archive at zipPath: deflate
// level 9 (libdeflate's, in pieces of 128 KiB compressed side by side on the machine's
// processors and joined into one stream: the same bytes on any machine), entry named
// after the last '\' or '/' of the source path. With a password
// (not null) the entry uses the traditional zip encryption (what `unzip -P` opens); the
// password is never logged. The archive is written under
// a temporary name in the same folder and renamed into place only when complete, so a
// failure never leaves a damaged file at zipPath or destroys an older one.
bool zipSingleFile(const std::string& sourcePath, const std::string& zipPath, const char* password);

}  // namespace qv
