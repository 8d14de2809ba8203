/*
 * Thin wrappers that turn the document's file names into paths fopen accepts and pass whole-file
 * reads and writes on to the platform file utilities.
 */
#include "document/file_access.h"

#include "platform/file_utils.h"

namespace qv {

std::string resolveDocumentPath(const std::string& fileNameUtf8) {
    FileUtils* fu = FileUtils::getInstance();
    const std::string full = fu->isAbsolutePath(fileNameUtf8) ? fileNameUtf8 : fu->getWritablePath() + fileNameUtf8;
    return fu->getSuitableFOpen(full);
}

bool readDocumentFile(const std::string& path, std::vector<unsigned char>& out) { return readWholeFile(path, out); }

bool writeDocumentFile(const std::string& path, const std::vector<unsigned char>& bytes, bool durable) {
    return writeFileAtomically(path, bytes.data(), bytes.size(), durable);
}

// The text overload writes the string's bytes as they are, with no terminator added.
bool writeDocumentFile(const std::string& path, const std::string& text, bool durable) {
    return writeFileAtomically(path, text.data(), text.size(), durable);
}

}  // namespace qv
