#pragma once
// How the document's readers and writers find and touch their files. A name that the file
// utilities report as absolute is used as it is; any other is taken relative to the
// writable directory. Writers build the whole file in memory and hand it over in one
// atomic write (temporary file beside the target, renamed over it only when every byte
// was written), so a failed save never destroys the previous file.

#include <string>
#include <vector>

namespace qv {

// The path to open for a UTF-8 file name, in the form the runtime's fopen accepts.
std::string resolveDocumentPath(const std::string& fileNameUtf8);

// Reads the whole file; false when it cannot be opened or read.
bool readDocumentFile(const std::string& path, std::vector<unsigned char>& out);

// Writes bytes to path atomically. durable: synced to disk before the rename (files that
// hold the user's work); intermediate files skip the sync.
bool writeDocumentFile(const std::string& path, const std::vector<unsigned char>& bytes, bool durable);
bool writeDocumentFile(const std::string& path, const std::string& text, bool durable);

}  // namespace qv
