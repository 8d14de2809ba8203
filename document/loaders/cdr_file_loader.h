#pragma once
// Reads a CorelDRAW (".cdr") or CMX drawing: libcdr renders its pages through librevenge's
// SVG generator, the pages are written into one XHTML page file, "tmp.svg" in the
// program's writable directory, and that file is read back as an SVG page.

#include <string>
#include <vector>

#include "document/loaders/svg_loader.h"

namespace qv {

// The page file's text for the SVG pages in generator order.
std::string svgPageFileText(const std::vector<std::string>& pages);

class CdrFileLoader : public SvgLoader {
public:
    // False when the file is neither a CorelDRAW nor a CMX drawing, libcdr cannot parse it,
    // or the page file cannot be written or read back.
    bool load(std::string path) override;
    // Builds the letters from the groups read; replaces the contour list. Always true.
    bool getOutlines(OutlineSet& out) override;

    // Where load writes the page file.
    static std::string pageFilePath();
};

}  // namespace qv
