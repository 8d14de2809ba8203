#include "document/file_access.h"

#include <cstdio>

#include "platform/file_utils.h"

namespace qv {

std::string resolveDocumentPath(const std::string& fileNameUtf8) {
    FileUtils* fu = FileUtils::getInstance();
    const std::string full = fu->isAbsolutePath(fileNameUtf8) ? fileNameUtf8 : fu->getWritablePath() + fileNameUtf8;
    return fu->getSuitableFOpen(full);
}

bool readDocumentFile(const std::string& path, std::vector<unsigned char>& out) {
    out.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char buf[65536];
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        out.insert(out.end(), buf, buf + n);
        if (n < sizeof buf) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    return ok;
}

bool writeDocumentFile(const std::string& path, const std::vector<unsigned char>& bytes, bool durable) {
    return writeFileAtomically(path, bytes.data(), bytes.size(), durable);
}

bool writeDocumentFile(const std::string& path, const std::string& text, bool durable) {
    return writeFileAtomically(path, text.data(), text.size(), durable);
}

}  // namespace qv
