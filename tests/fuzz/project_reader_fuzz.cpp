// Fuzz target: the project file reader. The input is a file's bytes.
//
// Whatever the input, every item the reader keeps has faces whose corners name its
// vertices and rebuilt links. A file the reader accepts is written again; reading that
// and writing once more must give the same bytes (the format holds everything it reads).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/design.h"
#include "document/project_file.h"
#include "platform/log.h"

namespace {

void checkKeptItems(const qv::Design& doc) {
    for (const qv::ModelItem& item : doc.models) {
        const qv::BodyMesh& main = item.mainMesh;
        if (main.faces.empty() || main.edges.empty()) std::abort();
        for (const qv::MeshFace& f : main.faces)
            for (std::int32_t c : f.vertices)
                if (c < 0 || static_cast<std::size_t>(c) >= main.vertices.size()) std::abort();
        if (!item.supportMesh.faces.empty() && item.supportMesh.edges.empty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Rejections are expected by the million here; keep them off the terminal.
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    static qv::Design doc;
    doc.models.clear();
    const bool ok = qv::readProjectData(data, size, doc);
    checkKeptItems(doc);
    if (!ok) return 0;

    const std::vector<unsigned char> once = qv::writeProjectData(doc, 1.0f);
    doc.models.clear();
    if (!qv::readProjectData(once.data(), once.size(), doc)) std::abort();
    checkKeptItems(doc);
    const std::vector<unsigned char> twice = qv::writeProjectData(doc, 1.0f);
    if (twice != once) std::abort();
    return 0;
}
