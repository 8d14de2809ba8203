/*
 * Picks a loader from the path's extension and runs it in two steps: load reads the file, then
 * getOutlines builds the letters. The caller's outlines and contours change only when that result
 * holds at least one point.
 */
#include "document/loaders/outline_importer.h"

#include "document/loaders/cdr_file_loader.h"
#include "document/loaders/dxf_file_loader.h"
#include "document/loaders/nc_file_loader.h"
#include "platform/file_utils.h"

namespace qv {

OutlineImporter::OutlineImporter(std::string p) : path(std::move(p)) {
    const std::string ext = FileUtils::getInstance()->getFileExtension(path);
    if (ext == ".cdr")
        loader = std::make_unique<CdrFileLoader>();
    else if (ext == ".nc")
        loader = std::make_unique<NCFileLoader>();
    else if (ext == ".dxf")
        loader = std::make_unique<DxfFileLoader>();
}

OutlineImporter::~OutlineImporter() = default;

OutlineRead readOutlines(const std::string& path, OutlineSet& outlines, std::vector<Contour>& contours,
                         const std::atomic<bool>* cancel) {
    OutlineImporter importer(path);
    if (!importer.loader) return OutlineRead::Unreadable;
    if (!importer.loader->load(importer.path)) return OutlineRead::Unreadable;
    // Cancellation is checked once, after loading and before the letters are made.
    if (cancel && cancel->load()) return OutlineRead::Unreadable;
    OutlineSet fresh;
    importer.loader->getOutlines(fresh);
    // The return value of getOutlines is not used; an empty result decides failure, and heldText
    // tells a text-only drawing from one with nothing.
    if (outlinePointCount(fresh) == 0) return importer.loader->heldText ? OutlineRead::OnlyText : OutlineRead::NoOutlines;
    outlines = std::move(fresh);
    contours = importer.loader->contours;
    return OutlineRead::Read;
}

bool importOutlines(const std::string& path, OutlineSet& outlines, std::vector<Contour>& contours) {
    return readOutlines(path, outlines, contours) == OutlineRead::Read;
}

}  // namespace qv
